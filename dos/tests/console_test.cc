// Console output order, the speaker and pauses: only at a terminal, through the replaceable sleep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dos/dos.h"
#include "fixture.h"
#include "testkit.h"

namespace {

// Runs fn in a child whose standard output is `out_fd`, in a session of its own (no controlling
// terminal unless fn opens one); gives the child's exit code.
int InChild(const std::function<int()>& fn, int out_fd = -1) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    if (out_fd >= 0) ::dup2(out_fd, 1);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t r;
  while ((r = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(r));
  return out;
}

int total_sleep = 0;

TEST(Console, OutputStaysInOrderAroundChildren) {
  testkit::TempDir dir("con");
  testkit::WriteScript(dir / "child", "printf 'child\\n'\n");
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  int rc = InChild(
      [&] {
        ::setenv("PATH", dir.path.c_str(), 1);
        dos::ConsoleWrite("before ");
        int code = 0;
        dos::Exec("CHILD.EXE", "", code);
        dos::ConsoleWriteLine("after");
        dos::ConsoleWrite("\x07tail");  // BEL inside a message is written as part of it
        dos::Exit(7);
        return 0;
      },
      p[1]);
  ::close(p[1]);
  EXPECT_EQ(rc, 7);
  EXPECT_EQ(Drain(p[0]), "before child\nafter\n\x07tail");
  ::close(p[0]);
}

TEST(Console, NoBeepAndNoPauseWithoutATerminal) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  int rc = InChild(
      [] {
        total_sleep = 0;
        dos::SetSleep([](int ms) { total_sleep += ms; });
        if (dos::HasControllingTerminal() || dos::StdoutIsTerminal()) return 1;
        dos::Beep();
        dos::PauseAtTerminal(5000);
        return total_sleep == 0 ? 0 : 2;
      },
      p[1]);
  ::close(p[1]);
  ::close(p[0]);
  EXPECT_EQ(rc, 0);
}

TEST(Console, BeepAndPauseAtATerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminals here";
  std::string slave = ::ptsname(master);
  int rc = InChild([&] {
    int fd = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal of the new session
    if (fd < 0) return 3;
    ::dup2(fd, 1);
    total_sleep = 0;
    dos::SetSleep([](int ms) { total_sleep += ms; });
    if (!dos::HasControllingTerminal() || !dos::StdoutIsTerminal()) return 1;
    dos::Beep();
    dos::PauseAtTerminal(5000);
    return total_sleep == 5500 ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
  char buf[16] = {};
  ssize_t n = ::read(master, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "\a");
  ::close(master);
}

TEST(Console, RealSleepWaits) {
  dos::SetSleep({});
  struct timespec a, b;
  ::clock_gettime(CLOCK_MONOTONIC, &a);
  dos::Sleep(30);
  ::clock_gettime(CLOCK_MONOTONIC, &b);
  EXPECT_GE((b.tv_sec - a.tv_sec) * 1000 + (b.tv_nsec - a.tv_nsec) / 1000000, 29);
}

}  // namespace
