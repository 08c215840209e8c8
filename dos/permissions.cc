// Who may use a file: files that must not be readable by others, files that must never be run, and
// what this user may do with a file or directory, looked at without opening it.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {

int CreatePrivate(const std::string& dos_path, File& file) {
  std::string host;
  int rc = ToHostPath(dos_path, host);
  if (rc != kOk) return rc;
  int fd = Host().open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    int e = errno;
    if (e == ELOOP) return kAccessDenied;  // a symbolic link planted in place of the file
    return ErrorFromErrno(e, Operation::Create, e != ENOENT);
  }
  detail::NoteCreated(host);
  // An existing file keeps its mode through O_TRUNC: narrow it before anything is written.
  if (Host().fchmod(fd, 0600) != 0) {
    int e = errno;
    Host().close(fd);
    return ErrorFromErrno(e, Operation::Create);
  }
  File opened;
  opened.handle = fd;
  opened.name = dos_path;
  file = std::move(opened);
  return kOk;
}

int MakeOwnerOnly(const std::string& dos_path, bool& narrowed) {
  narrowed = false;
  std::string host;
  int rc = ToHostPath(dos_path, host);
  if (rc != kOk) return rc;
  struct stat st;
  if (Host().lstat(host.c_str(), &st) != 0) return ErrorFromErrno(errno, Operation::Other);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return kAccessDenied;
  mode_t mode = st.st_mode & 07777 & ~(S_IRWXG | S_IRWXO);
  if (mode == (st.st_mode & 07777)) return kOk;
  if (Host().chmod(host.c_str(), mode) != 0) return ErrorFromErrno(errno, Operation::Other);
  narrowed = true;
  return kOk;
}

int ClearExecute(const std::string& dos_path) {
  std::string host;
  int rc = ToHostPath(dos_path, host);
  if (rc != kOk) return rc;
  struct stat st;
  if (Host().lstat(host.c_str(), &st) != 0) return ErrorFromErrno(errno, Operation::Other);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  mode_t mode = st.st_mode & 07777 & ~(S_IXUSR | S_IXGRP | S_IXOTH | S_ISUID | S_ISGID);
  if (mode == (st.st_mode & 07777)) return kOk;
  if (Host().chmod(host.c_str(), mode) != 0) return ErrorFromErrno(errno, Operation::Other);
  return kOk;
}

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
