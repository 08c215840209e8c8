#include <gtest/gtest.h>

#include "fixture.h"
#include "link/transport/log.h"

namespace {


class ActivityLog : public transport_test::GameDir {};

TEST_F(ActivityLog, WithoutLogFileLinesGoToTheScreen) {
  testing::internal::CaptureStdout();
  transport::LogLine(" Making Key in outfiles dir");
  transport::LogError("  Error code 3 copying file.");
  dos::ConsoleFlush();
  EXPECT_EQ(" Making Key in outfiles dir\n  Error code 3 copying file.\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(std::vector<std::string>({"INFILES", "INZIP", "OUTFILES", "OUTZIP", "bin"}), testkit::ListDir(dir.path));
}

TEST_F(ActivityLog, FirstLineCreatesLaterLinesAppend) {
  transport::SetLogFile("LOGS\\LYNTER.LOG");
  testkit::MakeDirs(dir / "LOGS");
  transport::LogLine("LYNTER OUT started Sun Jan 5, 1997 3:07 pm");
  transport::LogError("   Error zipping files.");
  transport::LogLine("");
  EXPECT_EQ("LYNTER OUT started Sun Jan 5, 1997 3:07 pm\r\n   Error zipping files.\r\n\r\n",
            testkit::ReadFile(dir / "LOGS/LYNTER.LOG"));
  transport::LogLine(std::string(300, 'x'));
  // A line quoting a long host path is written whole.
  EXPECT_EQ(testkit::SplitCrLf(testkit::ReadFile(dir / "LOGS/LYNTER.LOG")).back(), std::string(300, 'x'));
}

TEST_F(ActivityLog, EndOfFileMarkIsReplaced) {
  transport::SetLogFile("LYNTER.LOG");
  const std::string filler(200, '.');
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"mark as last byte", "old\r\n\x1A", "old\r\nnew\r\n"},
      {"mark with bytes behind it", "old\r\n\x1A\x1A junk", "old\r\nnew\r\n"},
      {"mark far from the end stays", "a\x1A" + filler + "\r\n", "a\x1A" + filler + "\r\nnew\r\n"},
      {"no mark", "old\r\n", "old\r\nnew\r\n"},
      {"empty file", "", "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::WriteFile(dir / "LYNTER.LOG", c.before);
    transport::LogLine("new");
    EXPECT_EQ(c.after, LogText());
  }
}

TEST_F(ActivityLog, LogThatIsADirectoryEndsTheProgram) {
  testkit::MakeDirs(dir / "LOGDIR");
  transport::SetLogFile("LOGDIR\\");
  EXPECT_EXIT(transport::LogLine("x"), testing::ExitedWithCode(5), "run-time error 5");
}

TEST_F(ActivityLog, LogInMissingDirectoryEndsTheProgram) {
  transport::SetLogFile("NODIR\\LYNTER.LOG");
  EXPECT_EXIT(transport::LogLine("x"), testing::ExitedWithCode(3), "run-time error 3");
}

TEST_F(ActivityLog, UnwritableLogIsNeverEmptied) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  testkit::WriteFile(dir / "LYNTER.LOG", "kept\r\n", 0444);
  transport::SetLogFile("LYNTER.LOG");
  EXPECT_EXIT(transport::LogLine("x"), testing::ExitedWithCode(5), "");
  EXPECT_EQ("kept\r\n", LogText());
}

}  // namespace
