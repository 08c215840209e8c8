// Atomic replacement of a file: a temporary dot-file beside the target (or a file without a name in its
// directory, for a new name), synced and renamed over it (or given its name).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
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
  for (const auto& host : Temps()) {
    Host().unlink(host.c_str());
    NoteRemoved(host);
  }
  Temps().clear();
}

}  // namespace detail

namespace {

int WriteErrorCode(int e) {
  if (e == ENOSPC || e == EDQUOT || e == EFBIG) {
    detail::NoteHostError(kDiskWriteError, e);
    return kDiskWriteError;
  }
  return ErrorFromErrno(e, Operation::Write);
}

// The result of an fsync that gave the errno value e (0: done), where a descriptor that cannot be synced
// (a pipe, a file system without sync) is no failure.
int SyncResult(int e) { return e == 0 || e == EINVAL || e == EROFS || e == ENOTSUP ? kOk : WriteErrorCode(e); }

int SyncDescriptor(int fd) { return SyncResult(Host().fsync(fd) == 0 ? 0 : errno); }

// Syncs a host directory so that the names created, renamed or removed in it survive a crash.
int SyncHostDirectory(const std::string& dir) {
  int fd = Host().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return ErrorFromErrno(errno, Operation::Open);
  int rc = SyncDescriptor(fd);
  Host().close(fd);
  return rc;
}

// The tail BeginReplace gives a temporary name: ".<pid>.<counter>.<hex>". Sets pid when `name` is
// "." + something + that tail.
bool IsTemporaryName(const std::string& name, long& pid) {
  if (name.size() < 8 || name[0] != '.') return false;
  size_t hex = name.rfind('.');
  if (hex == 0 || hex + 1 >= name.size()) return false;
  for (size_t i = hex + 1; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
      return false;
  size_t counter = name.rfind('.', hex - 1);
  if (counter == std::string::npos || counter == 0 || counter + 1 == hex) return false;
  for (size_t i = counter + 1; i < hex; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  size_t at = name.rfind('.', counter - 1);
  if (at == std::string::npos || at == 0 || at + 1 == counter) return false;
  for (size_t i = at + 1; i < counter; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  if (counter - at - 1 > 9) return false;
  pid = std::atol(name.substr(at + 1, counter - at - 1).c_str());
  return pid > 0;
}

// True when the process has ended: there is none of that number, or it only waits to be reaped (its
// parent died with it, and the first process of this host may be slow or never reap it at all).
bool HasEnded(long pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  int fd = Host().open(stat.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char buffer[512];
  ssize_t n = Host().read(fd, buffer, sizeof buffer - 1);
  Host().close(fd);
  if (n <= 0) return false;
  buffer[n] = '\0';
  // "pid (name) state ...": the name may hold anything, the state follows its last parenthesis.
  const char* name_end = std::strrchr(buffer, ')');
  return name_end && name_end[1] == ' ' && name_end[2] == 'Z';
}

}  // namespace

int SyncFile(File& file) {
  if (!file.IsOpen()) return kInvalidHandle;
  return SyncDescriptor(file.handle);
}

namespace {

// A share of the descriptors that one thread syncs: every `stride`-th from `first`, each result an errno
// value.
struct SyncShare {
  const std::vector<int>* fds = nullptr;
  std::vector<int>* results = nullptr;
  size_t first = 0;
  size_t stride = 1;
};

void* SyncShareOf(void* arg) {
  const SyncShare& share = *static_cast<SyncShare*>(arg);
  for (size_t i = share.first; i < share.fds->size(); i += share.stride)
    (*share.results)[i] = Host().fsync((*share.fds)[i]) == 0 ? 0 : errno;
  return nullptr;
}

// Syncs the descriptors side by side: the file system and the disk then serve them with a few journal
// commits and flushes between them, where one after the other each waits for a flush of its own. Gives
// each one's errno value (0: synced).
//
// The threads only wait in the host's sync call, so each gets a small stack: the C library keeps the
// stacks of ended threads for the next ones, which it does for seven of these but not for seven of the
// default 8 MB. A stack given back to the host costs a flush of the address translations on every
// processor the program's threads ran on, at each sync.
std::vector<int> SyncSideBySide(const std::vector<int>& fds) {
  constexpr size_t kThreads = 8;
  constexpr size_t kStack = 256 * 1024;
  const size_t threads = std::min(kThreads, fds.size());
  std::vector<int> results(fds.size(), 0);
  std::vector<SyncShare> shares(threads);
  std::vector<pthread_t> started(threads);
  std::vector<bool> running(threads, false);
  pthread_attr_t attributes;
  const bool small = ::pthread_attr_init(&attributes) == 0;
  if (small) ::pthread_attr_setstacksize(&attributes, kStack);
  for (size_t t = 0; t < threads; ++t) {
    shares[t] = SyncShare{&fds, &results, t, threads};
    // The first share is the calling thread's own, and so is any share a thread could not be had for.
    running[t] =
        t > 0 && ::pthread_create(&started[t], small ? &attributes : nullptr, SyncShareOf, &shares[t]) == 0;
  }
  if (small) ::pthread_attr_destroy(&attributes);
  for (size_t t = 0; t < threads; ++t)
    if (!running[t]) SyncShareOf(&shares[t]);
  for (size_t t = 0; t < threads; ++t)
    if (running[t]) ::pthread_join(started[t], nullptr);
  return results;
}

void AddHostDirectory(SyncGroup& group, const std::string& host_dir) {
  if (std::find(group.host_dirs.begin(), group.host_dirs.end(), host_dir) == group.host_dirs.end())
    group.host_dirs.push_back(host_dir);
}

}  // namespace

int SyncFiles(std::vector<File>& files, const std::string& dos_dir) {
  SyncGroup group;
  group.files = std::move(files);
  files.clear();
  int rc = AddDirectory(group, dos_dir);
  int synced = SyncTogether(group);
  return rc != kOk ? rc : synced;
}

int AddFile(SyncGroup& group, const std::string& dos_path) {
  File file;
  int rc = Open(dos_path, Access::Read, file);
  if (rc == kOk) group.files.push_back(std::move(file));
  return rc;
}

int AddDirectory(SyncGroup& group, const std::string& dos_dir) {
  std::string host;
  int rc = ToHostPath(dos_dir, host);
  if (rc == kOk) AddHostDirectory(group, host);
  return rc;
}

int SyncTogether(SyncGroup& group) {
  int rc = kOk;
  std::vector<int> fds;
  for (const File& f : group.files) fds.push_back(f.handle);
  std::vector<int> dir_fds;
  for (const std::string& dir : group.host_dirs) {
    int fd = Host().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0 && rc == kOk) rc = ErrorFromErrno(errno, Operation::Open);
    if (fd >= 0) dir_fds.push_back(fd);
  }
  // The names are all in place already, so the directories are synced alongside the files.
  fds.insert(fds.end(), dir_fds.begin(), dir_fds.end());
  std::vector<int> results = SyncSideBySide(fds);
  for (size_t i = 0; i < group.files.size(); ++i) {
    int synced = group.files[i].IsOpen() ? SyncResult(results[i]) : kInvalidHandle;
    int closed = Close(group.files[i]);
    if (rc == kOk) rc = synced != kOk ? synced : closed;
  }
  for (size_t i = 0; i < dir_fds.size(); ++i) {
    if (rc == kOk) rc = SyncResult(results[group.files.size() + i]);
    Host().close(dir_fds[i]);
  }
  group.files.clear();
  group.host_dirs.clear();
  return rc;
}

int SyncFile(const std::string& dos_path) {
  File file;
  int rc = Open(dos_path, Access::Read, file);
  if (rc != kOk) return rc;
  rc = SyncFile(file);
  int close_rc = Close(file);
  return rc != kOk ? rc : close_rc;
}

int SyncDirectory(const std::string& dos_dir) {
  std::string host;
  int rc = ToHostPath(dos_dir, host);
  if (rc != kOk) return rc;
  return SyncHostDirectory(host);
}

int SyncFileSystem(const std::string& dos_dir) {
  std::string host;
  int rc = ToHostPath(dos_dir, host);
  if (rc != kOk) return rc;
  int fd = Host().open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return ErrorFromErrno(errno, Operation::Open);
  rc = Host().syncfs(fd) == 0 ? kOk : WriteErrorCode(errno);
  Host().close(fd);
  return rc;
}

int RemoveStaleTemporaries(const std::string& dos_dir) {
  std::string host;
  if (ToHostPath(dos_dir, host) != kOk) return 0;
  std::vector<std::string> stale;
  if (DIR* d = detail::HostOpendir(host)) {
    while (dirent* e = detail::HostReaddir(d, host)) {
      long pid = 0;
      // Only a temporary of a program that has ended: a live one may still commit it.
      if (IsTemporaryName(e->d_name, pid) && HasEnded(pid))
        stale.push_back(e->d_name);
    }
    Host().closedir(d);
  }
  int removed = 0;
  for (const std::string& name : stale) {
    struct stat st;
    std::string path = detail::JoinHost(host, name);
    if (detail::HostLstat(path, st) && S_ISREG(st.st_mode) && Host().unlink(path.c_str()) == 0) {
      detail::NoteRemoved(path);
      ++removed;
    }
  }
  return removed;
}

Replacement::~Replacement() { Abandon(*this); }

namespace {

// A fresh temporary name beside `host`: "." + its name + ".<pid>.<counter>.<hex>".
std::string TemporaryName(const std::string& host) {
  static unsigned counter = 0;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  char tag[64];
  std::snprintf(tag, sizeof tag, ".%ld.%u.%lx", static_cast<long>(::getpid()), ++counter,
                static_cast<unsigned long>(now.tv_nsec));
  return detail::JoinHost(detail::HostDirName(host), "." + detail::HostBaseName(host).substr(0, 200) + tag);
}

int CreateErrorCode(int e) {
  if (e != ENOSPC && e != EDQUOT) return ErrorFromErrno(e, Operation::Create, e != ENOENT);
  detail::NoteHostError(kAccessDenied, e);
  return kAccessDenied;
}

// A file without a name is given one through its entry in /proc/self/fd: true when that is there.
bool CanNameUnnamedFiles() {
  static const int usable = Host().access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  return usable == 1;
}

// Gives the unnamed file open on fd the name `host`; when something has taken that name meanwhile, it
// is replaced (as a rename would replace it). 0 or an errno value.
int NameUnnamed(int fd, const std::string& host) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (Host().linkat(AT_FDCWD, self, AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return errno;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(host);
    if (Host().linkat(AT_FDCWD, self, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (Host().rename(temp.c_str(), host.c_str()) == 0) return 0;
    int e = errno;
    Host().unlink(temp.c_str());
    return e;
  }
  return EEXIST;
}

}  // namespace

int BeginReplace(const std::string& dos_path, Replacement& r, bool owner_only) {
  Abandon(r);
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  bool exists = detail::HostLstat(host, st);
  // A symbolic link keeps pointing where it did: the file it names is the one replaced.
  if (exists && S_ISLNK(st.st_mode)) {
    char* real = Host().realpath(host.c_str(), nullptr);
    if (real) {
      host = real;
      ::free(real);
    }
    exists = detail::HostStat(host, st);
  }
  if (exists && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) return kAccessDenied;
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(host);
    fd = Host().open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, owner_only ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return CreateErrorCode(errno);
  }
  if (fd < 0) return kAccessDenied;
  detail::NoteCreated(temp);
  // The new file keeps the permissions of the one it replaces.
  if (exists && !owner_only) Host().fchmod(fd, st.st_mode & 07777);
  r.file.handle = fd;
  r.file.name = dos_path;
  r.temp_host = temp;
  r.target_host = host;
  r.failed = false;
  r.unnamed = false;
  detail::RegisterTemp(temp);
  return kOk;
}

int BeginCreate(const std::string& dos_path, Replacement& r, bool owner_only) {
  Abandon(r);
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  // Something of that name (a link among them) is replaced as BeginReplace replaces it.
  if (!CanNameUnnamedFiles() || (!detail::ListedAbsent(host) && detail::HostLstat(host, st)))
    return BeginReplace(dos_path, r, owner_only);
  int fd = Host().open(detail::HostDirName(host).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, owner_only ? 0600 : 0666);
  if (fd < 0) {
    // A file system without unnamed files takes the temporary name.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return BeginReplace(dos_path, r, owner_only);
    return CreateErrorCode(errno);
  }
  r.file.handle = fd;
  r.file.name = dos_path;
  r.temp_host.clear();
  r.target_host = host;
  r.failed = false;
  r.unnamed = true;
  return kOk;
}

int WriteReplacement(Replacement& r, const void* buffer, size_t n) {
  if (r.failed) return kDiskWriteError;
  if (!r.file.IsOpen()) return kInvalidHandle;
  const char* p = static_cast<const char*>(buffer);
  size_t put = 0;
  while (put < n) {
    ssize_t w = Host().write(r.file.handle, p + put, n - put);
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

int WriteReplacement(Replacement& r, const std::string& bytes) {
  return WriteReplacement(r, bytes.data(), bytes.size());
}

int Commit(Replacement& r, File* unsynced) {
  if (!r.file.IsOpen()) return kInvalidHandle;
  if (r.failed) {
    Abandon(r);
    return kDiskWriteError;
  }
  const bool sync = unsynced == nullptr;
  // The contents reach the disk before the name does: a crash after the rename never shows an empty or
  // partial file under the target's name.
  if (int rc = sync ? SyncDescriptor(r.file.handle) : kOk; rc != kOk) {
    Abandon(r);
    return rc;
  }
  int fd = r.file.handle;
  if (r.unnamed) {
    // Named while still open: the descriptor is what names it.
    if (int e = NameUnnamed(fd, r.target_host); e != 0) {
      Abandon(r);
      return e == EEXIST || e == EISDIR ? kAccessDenied : e == ENOSPC || e == EDQUOT ? WriteErrorCode(e)
                                                                                        : ErrorFromErrno(e, Operation::Rename);
    }
  }
  r.file.handle = -1;
  if (sync) {
    if (Host().close(fd) != 0 && errno != EINTR) {
      int e = errno;
      if (r.unnamed) {
        // Named already: the name goes again, the target stays as it was (there was none).
        Host().unlink(r.target_host.c_str());
        r.unnamed = false;
      }
      Abandon(r);
      return WriteErrorCode(e);
    }
  }
  if (!r.unnamed && Host().rename(r.temp_host.c_str(), r.target_host.c_str()) != 0) {
    int e = errno;
    if (!sync) Host().close(fd);
    Abandon(r);
    return e == EISDIR ? kAccessDenied : ErrorFromErrno(e, Operation::Rename);
  }
  if (!r.unnamed) {
    detail::UnregisterTemp(r.temp_host);
    detail::NoteRemoved(r.temp_host);
  }
  detail::NoteCreated(r.target_host);
  if (sync) {
    // The rename itself is made durable; the target is replaced by now, so a directory that cannot be
    // synced is not reported as a failed replacement.
    SyncHostDirectory(detail::HostDirName(r.target_host));
  } else {
    File kept;
    kept.handle = fd;
    kept.name = r.file.name;
    *unsynced = std::move(kept);
  }
  r.temp_host.clear();
  r.target_host.clear();
  r.unnamed = false;
  return kOk;
}

int Commit(Replacement& r, SyncGroup& later) {
  std::string dir = detail::HostDirName(r.target_host);
  File file;
  int rc = Commit(r, &file);
  if (rc != kOk) return rc;
  // A group never holds many descriptors: a full one is synced before it takes more.
  constexpr size_t kMostHeld = 64;
  if (later.files.size() >= kMostHeld && (rc = SyncTogether(later)) != kOk) return rc;
  later.files.push_back(std::move(file));
  AddHostDirectory(later, dir);
  return kOk;
}

int CommitAll(const std::vector<Replacement*>& rs, size_t& renamed) {
  renamed = 0;
  auto abandon_from = [&](size_t first) {
    for (size_t i = first; i < rs.size(); ++i) Abandon(*rs[i]);
  };
  int rc = kOk;
  for (Replacement* r : rs) {
    if (!r->file.IsOpen()) rc = kInvalidHandle;
    else if (r->failed) rc = kDiskWriteError;
    if (rc != kOk) break;
  }
  // All contents in flight before the first wait, then the syncs side by side.
  if (rc == kOk) {
    std::vector<int> fds;
    for (Replacement* r : rs) {
      StartWriteBack(r->file);
      fds.push_back(r->file.handle);
    }
    const std::vector<int> results = SyncSideBySide(fds);
    for (size_t i = 0; rc == kOk && i < results.size(); ++i) rc = SyncResult(results[i]);
  }
  for (size_t i = 0; rc == kOk && i < rs.size(); ++i) {
    int fd = rs[i]->file.handle;
    rs[i]->file.handle = -1;
    if (Host().close(fd) != 0 && errno != EINTR) rc = WriteErrorCode(errno);
  }
  if (rc != kOk) {
    abandon_from(0);
    return rc;
  }
  std::vector<std::string> dirs;
  for (; renamed < rs.size(); ++renamed) {
    Replacement& r = *rs[renamed];
    if (Host().rename(r.temp_host.c_str(), r.target_host.c_str()) != 0) {
      int e = errno;
      rc = e == EISDIR ? kAccessDenied : ErrorFromErrno(e, Operation::Rename);
      break;
    }
    detail::UnregisterTemp(r.temp_host);
    detail::NoteRemoved(r.temp_host);
    detail::NoteCreated(r.target_host);
    std::string dir = detail::HostDirName(r.target_host);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    r.temp_host.clear();
    r.target_host.clear();
  }
  abandon_from(renamed);
  for (const std::string& dir : dirs) SyncHostDirectory(dir);
  return rc;
}

void StartWriteBack(File& file) {
  // A hint to the host that changes nothing a reader sees: not a call of the host-call table.
  if (file.IsOpen()) ::sync_file_range(file.handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void Abandon(Replacement& r) {
  if (r.file.handle >= 0) {
    Host().close(r.file.handle);
    r.file.handle = -1;
  }
  if (!r.temp_host.empty()) {
    Host().unlink(r.temp_host.c_str());
    detail::NoteRemoved(r.temp_host);
    detail::UnregisterTemp(r.temp_host);
    r.temp_host.clear();
  }
  r.target_host.clear();
  r.failed = false;
  r.unnamed = false;
}

namespace {

int ReplaceWholeFile(const std::string& dos_path, const std::string& bytes, SyncGroup* later) {
  Replacement r;
  int rc = BeginReplace(dos_path, r);
  if (rc != kOk) return rc;
  rc = WriteReplacement(r, bytes);
  if (rc != kOk) {
    Abandon(r);
    return rc;
  }
  return later ? Commit(r, *later) : Commit(r);
}

}  // namespace

int ReplaceWholeFile(const std::string& dos_path, const std::string& bytes) {
  return ReplaceWholeFile(dos_path, bytes, nullptr);
}

int ReplaceWholeFile(const std::string& dos_path, const std::string& bytes, SyncGroup& later) {
  return ReplaceWholeFile(dos_path, bytes, &later);
}

}  // namespace dos
