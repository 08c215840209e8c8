// Atomic replacement of a file: a temporary dot-file beside the target, synced and renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {
namespace detail {

namespace {
std::vector<std::string>& Temps() {
  static std::vector<std::string> temps;
  return temps;
}
}  // namespace

void RegisterTemp(const std::string& host) { Temps().push_back(host); }

void UnregisterTemp(const std::string& host) {
  auto& t = Temps();
  auto it = std::find(t.begin(), t.end(), host);
  if (it != t.end()) t.erase(it);
}

void RemoveTemps() {
  for (const auto& host : Temps()) ::unlink(host.c_str());
  Temps().clear();
}

}  // namespace detail

namespace {

// Syncs a directory so that a rename in it survives a crash. Failures are not errors: some file systems
// cannot sync directories.
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int WriteErrorCode(int e) {
  if (e == ENOSPC || e == EDQUOT || e == EFBIG) return kDiskWriteError;
  return ErrorFromErrno(e, Operation::Write);
}

}  // namespace

Replacement::~Replacement() { Abandon(*this); }

int BeginReplace(const std::string& dos_path, Replacement& r) {
  Abandon(r);
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  // A symbolic link keeps pointing where it did: the file it names is the one replaced.
  if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(host.c_str(), nullptr);
    if (real) {
      host = real;
      ::free(real);
    }
  }
  bool exists = ::stat(host.c_str(), &st) == 0;
  if (exists && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) return kAccessDenied;
  std::string dir = detail::HostDirName(host);
  std::string base = detail::HostBaseName(host);
  static unsigned counter = 0;
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    char tag[64];
    std::snprintf(tag, sizeof tag, ".%ld.%u.%lx", static_cast<long>(::getpid()), ++counter,
                  static_cast<unsigned long>(now.tv_nsec));
    temp = (dir == "/" ? "/" : dir + "/") + "." + base.substr(0, 200) + tag;
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) {
      int e = errno;
      return e == ENOSPC || e == EDQUOT ? kAccessDenied : ErrorFromErrno(e, Operation::Create, e != ENOENT);
    }
  }
  if (fd < 0) return kAccessDenied;
  // The new file keeps the permissions of the one it replaces.
  if (exists) ::fchmod(fd, st.st_mode & 07777);
  r.file.handle = fd;
  r.file.name = dos_path;
  r.temp_host = temp;
  r.target_host = host;
  r.failed = false;
  detail::RegisterTemp(temp);
  return kOk;
}

int Write(Replacement& r, const void* buffer, size_t n) {
  if (r.failed) return kDiskWriteError;
  if (!r.file.IsOpen()) return kInvalidHandle;
  const char* p = static_cast<const char*>(buffer);
  size_t put = 0;
  while (put < n) {
    ssize_t w = ::write(r.file.handle, p + put, n - put);
    if (w < 0) {
      if (errno == EINTR) continue;
      r.failed = true;
      return WriteErrorCode(errno);
    }
    if (w == 0) {
      r.failed = true;
      return kDiskWriteError;
    }
    put += static_cast<size_t>(w);
  }
  return kOk;
}

int Write(Replacement& r, const std::string& bytes) { return Write(r, bytes.data(), bytes.size()); }

int Commit(Replacement& r) {
  if (!r.file.IsOpen()) return kInvalidHandle;
  if (r.failed) {
    Abandon(r);
    return kDiskWriteError;
  }
  if (::fsync(r.file.handle) != 0) {
    int e = errno;
    if (e != EINVAL && e != EROFS) {  // EINVAL: a file that cannot be synced (not on a disk)
      Abandon(r);
      return WriteErrorCode(e);
    }
  }
  int fd = r.file.handle;
  r.file.handle = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    int e = errno;
    Abandon(r);
    return WriteErrorCode(e);
  }
  if (::rename(r.temp_host.c_str(), r.target_host.c_str()) != 0) {
    int e = errno;
    Abandon(r);
    return e == EISDIR ? kAccessDenied : ErrorFromErrno(e, Operation::Rename);
  }
  detail::UnregisterTemp(r.temp_host);
  SyncDirectory(detail::HostDirName(r.target_host));
  r.temp_host.clear();
  r.target_host.clear();
  return kOk;
}

void Abandon(Replacement& r) {
  if (r.file.handle >= 0) {
    ::close(r.file.handle);
    r.file.handle = -1;
  }
  if (!r.temp_host.empty()) {
    ::unlink(r.temp_host.c_str());
    detail::UnregisterTemp(r.temp_host);
    r.temp_host.clear();
  }
  r.target_host.clear();
  r.failed = false;
}

int ReplaceWholeFile(const std::string& dos_path, const std::string& bytes) {
  Replacement r;
  int rc = BeginReplace(dos_path, r);
  if (rc != kOk) return rc;
  rc = Write(r, bytes);
  if (rc != kOk) {
    Abandon(r);
    return rc;
  }
  return Commit(r);
}

}  // namespace dos
