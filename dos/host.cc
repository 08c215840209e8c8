// The table of host calls and the fault injection over it.
#include "dos/host.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace dos {

namespace {

// Holds the table through which host calls are made, and can put a counting layer over it that
// makes one chosen call fail or kills the process there. Normally g_host is a copy of kReal.
// ArmFaults keeps the table in use as g_below and installs kFaulty, whose functions first report
// their classes to Fault and then either fail or pass the call down to g_below. The plan, the
// counters and the flag for a fault already injected are shared by the whole process; Fault
// updates the counters under a lock, while arming and installing tables take none.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealStat(const char* path, struct stat* st) { return ::stat(path, st); }
int RealLstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int RealFstat(int fd, struct stat* st) { return ::fstat(fd, st); }
// AT_FDCWD on both sides makes relative paths start at the current directory, as with plain
// rename.
int RealRenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
// The signal is chosen before the lease is taken, so a break can never arrive as SIGIO, whose
// default action ends the process. If choosing it fails, no lease is taken.
int RealLease(int fd, int type) {
  // A lease is broken by a signal to its holder, SIGIO unless set: one that is ignored unless handled.
  if (type != F_UNLCK && ::fcntl(fd, F_SETSIG, SIGURG) != 0) return -1;
  return ::fcntl(fd, F_SETLEASE, type);
}
int RealSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
              const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  return ::posix_spawn(pid, path, actions, attributes, argv, envp);
}

// The entries are matched by position, so their order must be that of the fields in HostCalls.
// Several neighbours have the same type, such as stat and lstat, and swapping those would still
// compile.
constexpr HostCalls kReal = {
    RealOpen,   ::read,    ::write,     ::lseek,  ::fsync,    ::close,     ::ftruncate, RealFstat,
    ::fchmod,   ::flock,   RealStat,    RealLstat, ::access,  ::chmod,     ::utimensat, ::rename,
    RealRenameNoReplace,   ::unlink,    ::mkdir,  ::rmdir,    ::opendir,   ::readdir,   ::closedir,
    ::getcwd,   ::fchdir,  ::realpath,  RealSpawn, ::waitpid, ::syncfs,   RealLease, ::linkat,
    ::futimens,
};

HostCalls g_host = kReal;

// ---------------------------------------------------------------------------------------------
// Fault injection.

HostCalls g_below = kReal;  // the table the counting wraps
FaultPlan g_plan;
FaultCounts g_counts;
// Once set, Fault only counts and injects nothing more, until ArmFaults clears it.
bool g_injected = false;
// Defined before the constant that reads the environment at start-up, so the string exists when
// ArmFaultsFromEnvironment assigns to it.
std::string g_count_file;

// The values are bits. A change includes the data bit (3), so testing for one needs all its bits:
// a close passes 5, and 5 & 3 is 1, not 3. kLook has no bits and can only be compared for
// equality.
enum Class { kLook = 0, kData = 1, kChange = 2 | kData, kSpace = 4 };

// Counts one call of the given classes; true when this call is to fail with g_plan.error (errno is set
// for the calling thread). A crash plan kills the process here.
bool Fault(int classes) {
  // Calls may come from several threads at once (syncs side by side): each is still one point.
  static std::mutex counting;
  std::lock_guard<std::mutex> one_at_a_time(counting);
  // The counters go up before they are compared with the plan, so calls are numbered from 1 and a
  // plan with at = 0 never strikes.
  ++g_counts.all;
  if ((classes & kChange) == kChange) ++g_counts.changes;
  if (classes & kSpace) ++g_counts.space;
  if (classes & kData) ++g_counts.data;
  if (classes == kLook) ++g_counts.looks;
  if (g_injected) return false;
  if (g_plan.kind == FaultKind::Crash) {
    if ((classes & kChange) == kChange && g_counts.changes == g_plan.at) {
      g_injected = true;
      // The parent has to go first, since nothing runs here after the process has killed itself.
      if (g_plan.with_parent) ::kill(::getppid(), SIGKILL);
      ::kill(::getpid(), SIGKILL);
      ::_exit(137);
    }
    return false;
  }
  if (g_plan.kind != FaultKind::Error) return false;
  // ENOSPC looks only at the full-disk class and ignores the two among flags. With ENOSPC and at =
  // 2, a create is number 1, a read does not count, and the following write is number 2 and fails.
  bool hit = g_plan.error == ENOSPC ? (classes & kSpace) && g_counts.space == g_plan.at
             : g_plan.among_all   ? g_counts.all == g_plan.at
             : g_plan.among_looks ? classes == kLook && g_counts.looks == g_plan.at
                                  : (classes & kData) && g_counts.data == g_plan.at;
  if (!hit) return false;
  g_injected = true;
  errno = g_plan.error;
  return true;
}

int OpenClasses(int flags) {
  // A file without a name (O_TMPFILE) is a create as well.
  if ((flags & (O_CREAT | O_TRUNC)) || (flags & O_TMPFILE) == O_TMPFILE) return kChange | kSpace;
  return kData;
}

// The pattern of the wrappers: when Fault says so, the call below is not made and errno already
// holds the planned error.
int FOpen(const char* path, int flags, mode_t mode) {
  return Fault(OpenClasses(flags)) ? -1 : g_below.open(path, flags, mode);
}
ssize_t FRead(int fd, void* buffer, size_t n) { return Fault(kData) ? -1 : g_below.read(fd, buffer, n); }
ssize_t FWrite(int fd, const void* buffer, size_t n) {
  return Fault(kChange | kSpace) ? -1 : g_below.write(fd, buffer, n);
}
off_t FLseek(int fd, off_t offset, int whence) { return Fault(kLook) ? -1 : g_below.lseek(fd, offset, whence); }
int FFsync(int fd) { return Fault(kChange | kSpace) ? -1 : g_below.fsync(fd); }
int FSyncfs(int fd) { return Fault(kChange | kSpace) ? -1 : g_below.syncfs(fd); }
int FClose(int fd) {
  if (!Fault(kData | kSpace)) return g_below.close(fd);
  // The real close may change errno, so the planned error is put back after it.
  int e = errno;
  g_below.close(fd);  // the descriptor is gone whatever close reports
  errno = e;
  return -1;
}
int FFtruncate(int fd, off_t size) { return Fault(kChange) ? -1 : g_below.ftruncate(fd, size); }
int FFstat(int fd, struct stat* st) { return Fault(kLook) ? -1 : g_below.fstat(fd, st); }
int FFchmod(int fd, mode_t mode) { return Fault(kChange) ? -1 : g_below.fchmod(fd, mode); }
int FFlock(int fd, int operation) { return Fault(kLook) ? -1 : g_below.flock(fd, operation); }
int FStat(const char* path, struct stat* st) { return Fault(kLook) ? -1 : g_below.stat(path, st); }
int FLstat(const char* path, struct stat* st) { return Fault(kLook) ? -1 : g_below.lstat(path, st); }
int FAccess(const char* path, int mode) { return Fault(kLook) ? -1 : g_below.access(path, mode); }
int FChmod(const char* path, mode_t mode) { return Fault(kChange) ? -1 : g_below.chmod(path, mode); }
int FUtimensat(int dir_fd, const char* path, const struct timespec times[2], int flags) {
  return Fault(kChange) ? -1 : g_below.utimensat(dir_fd, path, times, flags);
}
int FRename(const char* from, const char* to) { return Fault(kChange | kSpace) ? -1 : g_below.rename(from, to); }
int FRenameNoReplace(const char* from, const char* to) {
  return Fault(kChange | kSpace) ? -1 : g_below.rename_noreplace(from, to);
}
int FLinkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return Fault(kChange | kSpace) ? -1 : g_below.linkat(from_dir, from, to_dir, to, flags);
}
int FFutimens(int fd, const struct timespec times[2]) { return Fault(kChange) ? -1 : g_below.futimens(fd, times); }
int FUnlink(const char* path) { return Fault(kChange) ? -1 : g_below.unlink(path); }
int FMkdir(const char* path, mode_t mode) { return Fault(kChange | kSpace) ? -1 : g_below.mkdir(path, mode); }
int FRmdir(const char* path) { return Fault(kChange) ? -1 : g_below.rmdir(path); }
// A directory stream that has not been read yet: its first read is a point, the reads of the
// following entries are not (an I/O error there is the same fault as at the first).
DIR* g_unread_dir = nullptr;

DIR* FOpendir(const char* path) {
  if (Fault(kLook)) return nullptr;
  g_unread_dir = g_below.opendir(path);
  return g_unread_dir;
}
struct dirent* FReaddir(DIR* dir) {
  // Entries after the first, and streams that are not the remembered one, are read without being
  // counted.
  if (dir != g_unread_dir) return g_below.readdir(dir);
  // Cleared before the count, so this stream is counted once even if its first read is made to
  // fail. Callers tell such a null from the end of the directory by errno.
  g_unread_dir = nullptr;
  return Fault(kLook) ? nullptr : g_below.readdir(dir);
}
// The stream is released even when the call reports a failure, as with FClose.
int FClosedir(DIR* dir) {
  if (!Fault(kLook)) return g_below.closedir(dir);
  int e = errno;
  g_below.closedir(dir);
  errno = e;
  return -1;
}
char* FGetcwd(char* buffer, size_t size) { return Fault(kLook) ? nullptr : g_below.getcwd(buffer, size); }
int FFchdir(int fd) { return Fault(kLook) ? -1 : g_below.fchdir(fd); }
int FLease(int fd, int type) { return Fault(kLook) ? -1 : g_below.lease(fd, type); }
char* FRealpath(const char* path, char* resolved) { return Fault(kLook) ? nullptr : g_below.realpath(path, resolved); }
// Follows posix_spawn in returning the error number itself, here the one that Fault has put in
// errno.
int FSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  // A program started changes the disk in its own way: a crash point before it, and an error start.
  if (Fault(kChange)) return errno;
  return g_below.spawn(pid, path, actions, attributes, argv, envp);
}

// Matched by position like kReal: a new field in HostCalls needs its entry at the same place in
// both tables.
constexpr HostCalls kFaulty = {
    FOpen,   FRead,  FWrite,  FLseek,    FFsync,  FClose,    FFtruncate, FFstat,  FFchmod,  FFlock,
    FStat,   FLstat, FAccess, FChmod,    FUtimensat, FRename, FRenameNoReplace,   FUnlink, FMkdir,
    FRmdir,  FOpendir, FReaddir, FClosedir, FGetcwd, FFchdir, FRealpath, FSpawn,
    // Waiting for a program that was started is no point of its own.
    ::waitpid,
    FSyncfs, FLease, FLinkat, FFutimens,
};

void WriteCountsAtExit() {
  if (g_count_file.empty()) return;
  // Uses the real calls directly, so writing the counts is neither counted nor made to fail.
  // O_APPEND lets several programs add their lines to one file.
  int fd = kReal.open(g_count_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[96];
  int n = std::snprintf(line, sizeof line, "%ld %ld %ld %ld %ld\n", g_counts.changes, g_counts.space, g_counts.data,
                        g_counts.all, g_counts.looks);
  if (n > 0) (void)!kReal.write(fd, line, static_cast<size_t>(n));
  kReal.close(fd);
}

// Read once when the program starts.
[[maybe_unused]] const bool g_armed_from_environment = (ArmFaultsFromEnvironment(), true);

}  // namespace

const HostCalls& RealHostCalls() { return kReal; }
const HostCalls& Host() { return g_host; }
// Replaces the whole table, so after ArmFaults it also takes the counting layer out of use.
void SetHostCalls(const HostCalls& calls) { g_host = calls; }

void ArmFaults(const FaultPlan& plan) {
  // When the counting table is already in use, g_below must stay as it is: copying g_host would
  // make the wrappers call themselves without end.
  if (g_host.open != FOpen) g_below = g_host;
  g_plan = plan;
  g_counts = FaultCounts{};
  g_injected = false;
  g_host = kFaulty;
}

FaultCounts CountedCalls() { return g_counts; }
bool FaultInjected() { return g_injected; }

void ArmFaultsFromEnvironment() {
  const char* value = std::getenv("ORB_FAULTS");
  if (!value || !*value) return;
  // Copied first, because the text that getenv returned may not outlive the removal of the
  // variable.
  std::string setting = value;
  ::unsetenv("ORB_FAULTS");
  FaultPlan plan;
  if (setting.rfind("count:", 0) == 0) {
    g_count_file = setting.substr(6);
    // Registered after g_count_file was constructed, so the handler runs before that string is
    // destroyed. The plan keeps kind None, which counts without injecting.
    std::atexit(WriteCountsAtExit);
  } else if (setting.rfind("crash:", 0) == 0) {
    plan.kind = FaultKind::Crash;
    // atol stops at the first character that is no digit, so "crash:12:parent" gives 12.
    plan.at = std::atol(setting.c_str() + 6);
    plan.with_parent = setting.size() > 7 && setting.compare(setting.size() - 7, 7, ":parent") == 0;
  } else if (setting.rfind("error:", 0) == 0) {
    plan.kind = FaultKind::Error;
    plan.at = std::atol(setting.c_str() + 6);
    plan.among_all = setting.size() > 4 && setting.compare(setting.size() - 4, 4, ":all") == 0;
    plan.among_looks = setting.size() > 5 && setting.compare(setting.size() - 5, 5, ":look") == 0;
    // The suffix is cut off so that the error name is the last part again: "error:5:EIO:all"
    // becomes "error:5:EIO", and the text after the last colon is "EIO".
    if (plan.among_all) setting.resize(setting.size() - 4);
    if (plan.among_looks) setting.resize(setting.size() - 5);
    std::string name = setting.substr(setting.rfind(':') + 1);
    // Any name other than ENOSPC and EDQUOT, or none at all, gives EIO.
    plan.error = name == "ENOSPC" ? ENOSPC : name == "EDQUOT" ? EDQUOT : EIO;
  } else {
    // A setting with an unknown prefix arms nothing, though the variable has been removed by then.
    return;
  }
  ArmFaults(plan);
}

}  // namespace dos
