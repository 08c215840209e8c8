// Console output, the speaker and pauses.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "dos/dos.h"

namespace dos {

namespace {

// Gathers standard output in one pending string and hands it to descriptor 1 in order. Error
// lines, pauses and the tone flush that string first, so what was written before them also appears
// before them. Beep and PauseAtTerminal wait through Sleep, so a function given to SetSleep takes
// over their waits too.
std::string& Pending() {
  static std::string pending;
  return pending;
}

std::function<void(int)>& Sleeper() {
  static std::function<void(int)> sleeper;
  return sleeper;
}

void WriteFd(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // Any other failure drops the rest without a report; a short write goes round again with what
    // remains.
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

struct FlushAtExit {
  FlushAtExit() { std::atexit([] { ConsoleFlush(); }); }
};

}  // namespace

void ConsoleWrite(const std::string& text) {
  static FlushAtExit flush_at_exit;
  std::string& p = Pending();
  p += text;
  // Whole lines go out at once; a prompt without a line end goes out when a terminal shows it.
  if (p.size() >= 4096 || text.find('\n') != std::string::npos || StdoutIsTerminal()) ConsoleFlush();
}

void ConsoleWriteLine(const std::string& text) { ConsoleWrite(text + "\n"); }

void ErrorWriteLine(const std::string& text) {
  ConsoleFlush();
  std::string line = text + "\n";
  WriteFd(2, line.data(), line.size());
}

void ConsoleFlush() {
  std::string& p = Pending();
  if (p.empty()) return;
  std::string out;
  // Emptied before writing, so bytes that fail to go out are not sent again by a later flush.
  out.swap(p);
  WriteFd(1, out.data(), out.size());
}

bool StdoutIsTerminal() { return ::isatty(1) == 1; }

bool HasControllingTerminal() {
  // Opening /dev/tty fails without a controlling terminal, so the open itself is the test, even
  // when standard output is redirected.
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void Sleep(int milliseconds) {
  ConsoleFlush();
  // The replacement gets every value, zero and negative ones included.
  if (Sleeper()) {
    Sleeper()(milliseconds);
    return;
  }
  if (milliseconds <= 0) return;
  struct timespec t;
  t.tv_sec = milliseconds / 1000;
  t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // When a signal interrupts it, nanosleep puts the time left into t, so the wait goes on instead
  // of starting over.
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void SetSleep(std::function<void(int)> sleeper) { Sleeper() = std::move(sleeper); }

void Beep() {
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;  // no controlling terminal: no tone and no wait
  ConsoleFlush();
  WriteFd(fd, "\a", 1);
  ::close(fd);
  Sleep(500);
}

void PauseAtTerminal(int milliseconds) {
  if (StdoutIsTerminal()) Sleep(milliseconds);
}

}  // namespace dos
