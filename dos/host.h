// The host calls of the layer: every system call that dos/ makes on files, directories and programs goes
// through one table of function pointers. The real table is in use unless a test installs another one
// (to inject a full disk, an I/O error or a crash at a chosen call), in the manner of a file-system
// shim. Only dos/ and tests include this header.
//
// The console and the installer's terminal (standard output, standard error, /dev/tty) are not in the
// table: they hold no state of the game directory.
#pragma once

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace dos {

struct HostCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t n);
  ssize_t (*write)(int fd, const void* buffer, size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*ftruncate)(int fd, off_t size);
  int (*fstat)(int fd, struct stat* st);
  int (*fchmod)(int fd, mode_t mode);
  int (*flock)(int fd, int operation);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*access)(const char* path, int mode);
  int (*chmod)(const char* path, mode_t mode);
  int (*utimensat)(int dir_fd, const char* path, const struct timespec times[2], int flags);
  // rename(2): replaces an existing target.
  int (*rename)(const char* from, const char* to);
  // renameat2(2) with RENAME_NOREPLACE: fails with EEXIST when the target exists.
  int (*rename_noreplace)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  char* (*getcwd)(char* buffer, size_t size);
  int (*fchdir)(int fd);
  char* (*realpath)(const char* path, char* resolved);
  // posix_spawn(3): 0 or an errno value (not -1).
  int (*spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
               const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  // syncfs(2): everything written to the file system that holds fd reaches the disk.
  int (*syncfs)(int fd);
  // fcntl(2) F_SETLEASE: takes (F_RDLCK) or gives up (F_UNLCK) a lease on an open file; a break of the
  // lease is signalled by SIGURG, which the programs here leave ignored.
  int (*lease)(int fd, int type);
  // linkat(2): gives a file a (further) name; fails with EEXIST when the new name exists.
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
  // futimens(2): sets an open file's times.
  int (*futimens)(int fd, const struct timespec times[2]);
};

// The host's own calls.
const HostCalls& RealHostCalls();

// The table in use.
const HostCalls& Host();

// Installs a table (a copy is kept); RealHostCalls() puts the host back.
void SetHostCalls(const HostCalls& calls);

// ---------------------------------------------------------------------------------------------
// Fault injection over the table in use (a test hook).
//
// Every call through the table is counted in four classes: changes to what is on disk (create or
// truncate, write, sync, rename, link, unlink, mkdir, rmdir, chmod, times, starting a program); calls that can
// meet a full disk (create, write, sync, close, rename, link, mkdir); calls that move data or change the disk
// (the changes, and opening, reading and closing files); and all calls (the look-ups of names and
// attributes and the directory reads too). Of the reads of a directory stream only the first counts: an error at a
// later entry is the same fault. A fault plan picks one call by its number in its class (from 1):
//   Crash   the process is killed (SIGKILL) just before the N-th change, as a power cut would leave it;
//   Error   the N-th call of the class fails with the errno, without touching the disk (a close still
//           closes). The class is the full-disk one for ENOSPC, else the data one, or all calls.
enum class FaultKind { None, Crash, Error };

struct FaultPlan {
  FaultKind kind = FaultKind::None;
  long at = 0;
  int error = 0;
  bool among_all = false;  // an Error plan other than ENOSPC counts every call, not only the data ones
  bool among_looks = false;  // an Error plan other than ENOSPC counts only the look-ups (stat, directory reads, ...)
  bool with_parent = false;  // a Crash plan kills the program that started this one too, as a power cut would
};

struct FaultCounts {
  long changes = 0;
  long space = 0;
  long data = 0;
  long all = 0;
  long looks = 0;  // the calls that neither move data nor change the disk
};

// Wraps the table in use with counting and the plan; counts start from 0.
void ArmFaults(const FaultPlan& plan);
// The calls counted since ArmFaults.
FaultCounts CountedCalls();
// True once the plan's fault has been injected (for an Error plan).
bool FaultInjected();

// The same from the environment, read when a program starts (for scripts that sweep the real
// programs): ORB_FAULTS=crash:N, crash:N:parent, error:N:ENOSPC, error:N:EIO, error:N:EIO:all, error:N:EIO:look, or
// count:FILE (the counts are added to FILE at exit as a line "changes space data all looks"). The variable is removed at
// once, so the programs that this one starts run without faults.
void ArmFaultsFromEnvironment();

}  // namespace dos
