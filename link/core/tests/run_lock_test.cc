// One run at a time: a run that finds the game directory locked waits, then gives up without changing
// anything; once the holder is gone (however it ended) the next run goes ahead.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/dos.h"
#include "link/core/startup.h"
#include "station.h"

namespace {

TEST(RunLock, ASecondRunGivesUpAfterTheWaitAndChangesNothing) {
  station::Station s("lock", "HUB", "NODE1", "Secret7");
  testkit::WriteFile(s.At("ORB01.DAT"), station::GameDat(5));
  testkit::WriteLines(s.At("ORB01.LOG"), {"log"});
  testkit::WriteLines(s.At("ORB01.MSG"), {"messages"});
  testkit::WriteLines(s.At("LYNTER.$$$"), {"U", "1"});

  testkit::RunLockHolder holder(s.path);
  ASSERT_TRUE(holder.holding);

  // The waiting run, started inside this test so that its waits take no time.
  pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    if (::chdir(s.path.c_str()) != 0) ::_exit(99);
    dos::SetSleep([](int) {});
    const char* argv[] = {"lynter", "OUT", nullptr};
    ::_exit(core::LynterMain(2, argv));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), dos::kAccessDenied);
  EXPECT_TRUE(station::Contains(
      s.Log(), "Another LYNTER run is still working in this directory: gave up after waiting 10 minutes."));
  EXPECT_TRUE(testkit::Exists(s.At("LYNTER.$$$")));
  for (const char* dir : {"OUTFILES", "INFILES", "OUTZIP", "INZIP"}) EXPECT_FALSE(testkit::Exists(s.At(dir))) << dir;

  // The holder is killed: the kernel frees the lock and the next run sends the change.
  holder.Kill();
  testkit::RunResult r = s.Lynter({"OUT"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(testkit::Exists(s.At("LYNTER.$$$")));
  EXPECT_EQ(s.Moved().size(), 1u);
}

}  // namespace
