#include <gtest/gtest.h>

#include <cstdio>

#include "dos/host.h"
#include "fixture.h"
#include "link/dosutil/runner.h"
#include "link/transport/log.h"

namespace {

class ActivityLog : public transport_test::GameDir {
 protected:
  void TearDown() override {
    dos::SetHostCalls(dos::RealHostCalls());
    transport_test::GameDir::TearDown();
  }
  // A program of the run: a batch file in the game directory that runs one shell line.
  void RunChild(const std::string& shell_line) {
    testkit::WriteFile(dir / "CHILD.BAT", shell_line + "\n", 0755);
    uint8_t exit_code = 0;
    ASSERT_EQ(0, dosutil::RunCommand("CHILD.BAT", exit_code));
    ASSERT_EQ(0, exit_code);
  }
};

TEST_F(ActivityLog, WithoutLogFileLinesGoToTheScreen) {
  testing::internal::CaptureStdout();
  transport::LogLine(" Making Key in outfiles dir");
  transport::LogError("  Error code 3 copying file.");
  dos::ConsoleFlush();
  EXPECT_EQ(" Making Key in outfiles dir\n  Error code 3 copying file.\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(std::vector<std::string>({"INFILES", "INZIP", "OUTFILES", "OUTZIP", "bin"}), testkit::ListDir(dir.path));
}

TEST_F(ActivityLog, FirstLineCreatesLaterLinesAppend) {
  link.Config.LogFile = "LOGS\\LYNTER.LOG";
  testkit::MakeDirs(dir / "LOGS");
  transport::LogLine("LYNTER OUT started Sun Jan 5, 1997 3:07 pm");
  // Each line is in the file as soon as it is logged.
  EXPECT_EQ("LYNTER OUT started Sun Jan 5, 1997 3:07 pm\r\n", testkit::ReadFile(dir / "LOGS/LYNTER.LOG"));
  transport::LogError("   Error zipping files.");
  transport::LogLine("");
  EXPECT_EQ("LYNTER OUT started Sun Jan 5, 1997 3:07 pm\r\n   Error zipping files.\r\n\r\n",
            testkit::ReadFile(dir / "LOGS/LYNTER.LOG"));
  transport::LogLine(std::string(300, 'x'));
  // A line quoting a long host path is written whole.
  EXPECT_EQ(testkit::SplitCrLf(testkit::ReadFile(dir / "LOGS/LYNTER.LOG")).back(), std::string(300, 'x'));
}

TEST_F(ActivityLog, EndOfFileMarkIsReplaced) {
  const std::string filler(200, '.');
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"mark as last byte", "old\r\n\x1A", "old\r\nnew\r\nnext\r\n"},
      {"mark with bytes behind it", "old\r\n\x1A\x1A junk", "old\r\nnew\r\nnext\r\n"},
      {"mark far from the end stays", "a\x1A" + filler + "\r\n", "a\x1A" + filler + "\r\nnew\r\nnext\r\n"},
      {"no mark", "old\r\n", "old\r\nnew\r\nnext\r\n"},
      {"empty file", "", "new\r\nnext\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::WriteFile(dir / "LYNTER.LOG", c.before);
    transport::LinkConfigRecord settings;
    settings.LogFile = "LYNTER.LOG";
    transport::ActivityLog run(settings);  // each case a run of its own
    transport::LogLine("new");
    transport::LogLine("next");
    EXPECT_EQ(c.after, LogText());
  }
}

// The log is opened once for the whole run. A program of the run that wrote to it, with a DOS end-of-file
// mark of its own, is followed by the next line in place of the mark.
TEST_F(ActivityLog, OpenedOnceAndItsMarkCutAfterAProgramRan) {
  link.Config.LogFile = "LYNTER.LOG";
  static int opens = 0;
  opens = 0;
  dos::HostCalls counting = dos::RealHostCalls();
  counting.open = [](const char* path, int flags, mode_t mode) {
    if (std::string(path).find("LYNTER.LOG") != std::string::npos) ++opens;
    return dos::RealHostCalls().open(path, flags, mode);
  };
  dos::SetHostCalls(counting);
  for (int i = 0; i < 50; ++i) transport::LogLine("line " + std::to_string(i));
  RunChild("printf 'LAU wrote this\\r\\n\\032' >>LYNTER.LOG");
  transport::LogLine("after");
  EXPECT_EQ(1, opens);
  std::vector<std::string> lines = Log();
  ASSERT_EQ(52u, lines.size());
  EXPECT_EQ("line 49", lines[49]);
  EXPECT_EQ("LAU wrote this", lines[50]);
  EXPECT_EQ("after", lines[51]);
  EXPECT_EQ(std::string::npos, LogText().find('\x1A'));
}

// The log's name is what counts: moved away by a log rotation or deleted during a run, the next line goes
// to a new file of that name; replaced by another file, the next line is appended to that one.
TEST_F(ActivityLog, NextLineGoesToTheFileOfTheLogsName) {
  link.Config.LogFile = "LYNTER.LOG";
  transport::LogLine("one");
  ASSERT_EQ(0, rename((dir / "LYNTER.LOG").c_str(), (dir / "LYNTER.LOG.1").c_str()));
  transport::LogLine("two");
  EXPECT_EQ("one\r\n", testkit::ReadFile(dir / "LYNTER.LOG.1"));
  EXPECT_EQ("two\r\n", LogText());
  ASSERT_EQ(0, unlink((dir / "LYNTER.LOG").c_str()));
  transport::LogLine("three");
  EXPECT_EQ("three\r\n", LogText());
  testkit::WriteFile(dir / "NEW.LOG", "viewer\r\n\x1A");
  ASSERT_EQ(0, rename((dir / "NEW.LOG").c_str(), (dir / "LYNTER.LOG").c_str()));
  transport::LogLine("four");
  EXPECT_EQ("viewer\r\nfour\r\n", LogText());
}

TEST_F(ActivityLog, LogThatIsADirectoryEndsTheProgram) {
  testkit::MakeDirs(dir / "LOGDIR");
  link.Config.LogFile = "LOGDIR\\";
  EXPECT_EXIT(transport::LogLine("x"), testing::ExitedWithCode(5), "run-time error 5");
}

TEST_F(ActivityLog, LogInMissingDirectoryEndsTheProgram) {
  link.Config.LogFile = "NODIR\\LYNTER.LOG";
  EXPECT_EXIT(transport::LogLine("x"), testing::ExitedWithCode(3), "run-time error 3");
}

TEST_F(ActivityLog, UnwritableLogIsNeverEmptied) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  testkit::WriteFile(dir / "LYNTER.LOG", "kept\r\n", 0444);
  link.Config.LogFile = "LYNTER.LOG";
  EXPECT_EXIT(transport::LogLine("x"), testing::ExitedWithCode(5), "");
  EXPECT_EQ("kept\r\n", LogText());
}

}  // namespace
