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

// The process that holds the lock, as its lock file records it; 0 when unknown.
long RecordedHolder(int fd) {
  char text[32] = {};
  if (Host().lseek(fd, 0, SEEK_SET) < 0) return 0;
  ssize_t got = Host().read(fd, text, sizeof text - 1);
  if (got <= 0) return 0;
  return std::atol(text);
}

void RecordHolder(int fd) {
  std::string text = std::to_string(static_cast<long>(::getpid())) + "\n";
  if (Host().ftruncate(fd, 0) != 0) return;
  if (Host().lseek(fd, 0, SEEK_SET) < 0) return;
  (void)!Host().write(fd, text.data(), text.size());
}

}  // namespace

RunLock::~RunLock() { ReleaseRunLock(*this); }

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
  bool writable = fd >= 0;
  if (writable) detail::NoteCreated(host);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A lock file another user made (a first run as root) locks as well read-only. A directory where it
    // cannot even be created is one where the run cannot change anything either: it runs unlocked.
    fd = Host().open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0);
    if (fd < 0) return errno == ENOENT || errno == EACCES ? kOk : ErrorFromErrno(errno, Operation::Open);
  }
  if (fd < 0) return ErrorFromErrno(errno, Operation::Create, errno != ENOENT);
  for (int waited = 0;; waited += kPollMilliseconds) {
    if (Host().flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (writable) RecordHolder(fd);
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
    long holder = RecordedHolder(fd);
    if (holder > 0 && holder == static_cast<long>(::getppid())) {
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
