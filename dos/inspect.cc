// Looking at a file or directory as this user sees it, without opening it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {

int Inspect(const std::string& dos_path, PathFacts& facts) {
  facts = PathFacts{};
  std::string host;
  int rc = ToHostPath(dos_path, host);
  if (rc != kOk) return rc;
  struct stat st;
  if (Host().stat(host.c_str(), &st) != 0) return ErrorFromErrno(errno, Operation::Open);  // ToHostPath found the parent
  facts.exists = true;
  facts.directory = S_ISDIR(st.st_mode);
  int search = facts.directory ? X_OK : 0;
  facts.readable = Host().access(host.c_str(), R_OK | search) == 0;
  facts.writable = Host().access(host.c_str(), W_OK | search) == 0;
  facts.others_may_read = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
  facts.size = static_cast<int64_t>(st.st_size);
  facts.time = detail::FromHostTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  facts.host_path = host;
  return kOk;
}

}  // namespace dos
