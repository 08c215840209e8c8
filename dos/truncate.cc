// Cutting an open file short (the activity log drops a DOS end-of-file mark this way).
#include <cerrno>
#include <unistd.h>

#include "dos/dos.h"
#include "dos/host.h"

namespace dos {

int Truncate(File& file, int64_t size) {
  if (!file.IsOpen()) return kInvalidHandle;
  if (size < 0) return kGeneralFailure;
  if (Host().ftruncate(file.handle, static_cast<off_t>(size)) != 0) return ErrorFromErrno(errno, Operation::Write);
  return kOk;
}

}  // namespace dos
