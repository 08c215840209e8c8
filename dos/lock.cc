// One run at a time: an advisory lock on a lock file, held until the program ends (the kernel releases
// it when the process dies, however it dies).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {

namespace {

constexpr int kPollMilliseconds = 250;
constexpr int kWriterPollMilliseconds = 10;

// The variable through which a run tells the programs it starts that it holds the lock.
constexpr const char* kHolderVariable = "ORB_LOCK_HOLDER";

}  // namespace

RunLock::~RunLock() { ReleaseRunLock(*this); }

bool WaitUntilNoWriter(const std::string& dos_path, int wait_ms) {
  std::string host;
  if (ToHostPath(dos_path, host) != kOk) return false;
  int fd = Host().open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  bool none = false;
  for (int waited = 0;; waited += kWriterPollMilliseconds) {
    // A read lease is granted only while no descriptor of the file is open for writing.
    if (Host().lease(fd, F_RDLCK) == 0) {
      Host().lease(fd, F_UNLCK);
      none = true;
      break;
    }
    if (errno != EAGAIN || waited >= wait_ms) break;
    Sleep(kWriterPollMilliseconds);
  }
  Host().close(fd);
  return none;
}

void ReleaseRunLock(RunLock& lock) {
  if (lock.handle >= 0) Host().close(lock.handle);
  lock.handle = -1;
}

int TakeRunLock(const std::string& dos_path, int wait_ms, RunLock& lock) {
  ReleaseRunLock(lock);
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kPathNotFound);
  if (rc != kOk) return rc;
  int fd = Host().open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd >= 0) detail::NoteCreated(host);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A lock file another user made (a first run as root) locks as well read-only. A directory where it
    // cannot even be created is one where the run cannot change anything either: it runs unlocked.
    fd = Host().open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0);
    if (fd < 0) return errno == ENOENT || errno == EACCES ? kOk : ErrorFromErrno(errno, Operation::Open);
  }
  if (fd < 0) return ErrorFromErrno(errno, Operation::Create, errno != ENOENT);
  for (int waited = 0;; waited += kPollMilliseconds) {
    if (Host().flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // What this program saw of the directories before it held the lock is not to be trusted: the run
      // it waited for may have changed anything.
      detail::NoteChildRun();
      ::setenv(kHolderVariable, std::to_string(static_cast<long>(::getpid())).c_str(), 1);
      lock.handle = fd;
      // A run that held the lock until now may have changed any directory (the activity log made,
      // packets taken in): what the listings made before say is checked again.
      detail::NoteChildRun();
      return kOk;
    }
    int e = errno;
    if (e != EWOULDBLOCK && e != EINTR) {
      Host().close(fd);
      return ErrorFromErrno(e, Operation::Open);
    }
    // A program that a run starts (the Hall of Fame utility) works under its parent's lock.
    const char* holder = std::getenv(kHolderVariable);
    if (holder && std::atol(holder) == static_cast<long>(::getppid())) {
      lock.handle = fd;
      return kOk;
    }
    if (waited >= wait_ms) break;
    Sleep(kPollMilliseconds);
  }
  Host().close(fd);
  return kAccessDenied;
}

}  // namespace dos
