// The test support itself: running programs with captured output, stdin, environment and timeouts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testkit.h"

namespace {


using testkit::RunOptions;

// The shell finishes all of stdout before it starts on stderr. A runner that read stderr to its
// end first would wait forever, with the child stuck on a full stdout pipe.
TEST(Testkit, CapturesLargeOutputOnBothStreamsWithoutDeadlock) {
  // 4 MB on each stream, more than any pipe holds.
  auto r = testkit::Run("/bin/sh", {"-c", "head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2; exit 4"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out.size(), 4000000u);
  EXPECT_EQ(r.err.size(), 4000000u);
}

TEST(Testkit, FeedsStdinSetsAndRemovesEnvironmentAndDirectory) {
  testkit::TempDir dir("kit");
  RunOptions o;
  o.cwd = dir.path;
  // 300000 bytes plus the three of END make the 300003 that wc reports; the END shows that the
  // tail arrives too.
  o.stdin_data = std::string(300000, 'x') + "END";
  o.env = {{"ORB_KIT_VALUE", "v 1"}};
  o.unset = {"HOME"};
  // ${HOME-unset} gives the word only if HOME does not exist; an empty HOME would print nothing,
  // so removing and emptying are told apart.
  auto r = testkit::Run("/bin/sh", {"-c", "wc -c; echo \"$ORB_KIT_VALUE|${HOME-unset}|$(pwd)\""}, o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "300003\nv 1|unset|" + dir.path + "\n");
}

TEST(Testkit, BinDirComesFirstOnPath) {
  auto r = testkit::Run("/bin/sh", {"-c", "echo \"$PATH\""});
  // The colon is part of the comparison, so a longer directory name that merely begins the same
  // way does not pass.
  EXPECT_EQ(r.out.substr(0, testkit::BinDir().size() + 1), testkit::BinDir() + ":");
}

// The shell kills itself with signal 15, giving 143. The sleeping one is ended with signal 9 after
// one second, giving 137.
TEST(Testkit, SignalAndTimeoutGive128PlusSignal) {
  EXPECT_EQ(testkit::Run("/bin/sh", {"-c", "kill -TERM $$"}).exit_code, 128 + 15);
  RunOptions o;
  o.timeout_seconds = 1;
  EXPECT_EQ(testkit::Run("/bin/sh", {"-c", "sleep 30"}, o).exit_code, 128 + 9);
}

TEST(Testkit, ChildHasNoControllingTerminal) {
  // Opening /dev/tty fails without a controlling terminal. The subshell confines the failed
  // redirection, and the outer 2>/dev/null swallows its message.
  auto r = testkit::Run("/bin/sh", {"-c", "if (true >/dev/tty) 2>/dev/null; then echo tty; else echo none; fi"});
  EXPECT_EQ(r.out, "none\n");
}

TEST(Testkit, LogLinesFollowsLineFiveOfTheLinkSettings) {
  testkit::TempDir dir("kit");
  // The fifth entry names the log in capitals while the file on disk is lower case, so the lookup
  // must ignore case.
  testkit::WriteLines(dir / "IBBS.CFG", {"1:1/1", "NODE1", "C:\\IN\\", "pw", "LYNTER.LOG", "1:1/2"});
  testkit::WriteFile(dir / "lynter.log", "first\r\n second\r\n\r\n");
  EXPECT_EQ(testkit::LogLines(dir.path), (std::vector<std::string>{"first", " second", ""}));
  EXPECT_TRUE(testkit::LogLines(dir / "missing").empty());
}

// The round trip is exact only for text that ends in CR LF: an unfinished last line is accepted
// and gains a line end from CrLf. SplitLf cuts at LF alone and leaves the CR in place.
TEST(Testkit, SplitCrLfAndCrLfAreInverse) {
  EXPECT_EQ(testkit::SplitCrLf("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(testkit::SplitCrLf("a\r\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(testkit::CrLf({"a", ""}), "a\r\n\r\n");
  EXPECT_EQ(testkit::SplitLf("a\r\n\nb"), (std::vector<std::string>{"a\r", "", "b"}));
}

// Guards nested in a test leave the directory and the environment as they found them, also a variable
// set twice and one that was not there before.
TEST(Testkit, ScopedDirectoryAndEnvironmentChangesAreUndone) {
  const std::string before = testkit::CurrentHostDir();
  const char* home = std::getenv("HOME");
  // The value is copied because the pointer from getenv may not survive later changes to the
  // environment; afterwards home is only compared with null.
  const std::string saved_home = home ? home : "";
  ASSERT_EQ(std::getenv("ORB_KIT_NEW"), nullptr);
  std::string inner;
  {
    testkit::CurrentTempDir outer("kit");
    testkit::EnvGuard env;
    env.Set("ORB_KIT_NEW", "1");
    // The second Set must not make "1" the value to restore; the variable has to be gone after the
    // block.
    env.Set("ORB_KIT_NEW", "2");
    env.Set("HOME", std::nullopt);
    EXPECT_EQ(testkit::CurrentHostDir(), outer.path);
    testkit::MakeDirs(outer / "sub");
    {
      testkit::CurrentDir sub(outer / "sub");
      inner = testkit::CurrentHostDir();
    }
    EXPECT_EQ(testkit::CurrentHostDir(), outer.path);
    EXPECT_STREQ(std::getenv("ORB_KIT_NEW"), "2");
    EXPECT_EQ(std::getenv("HOME"), nullptr);
  }
  EXPECT_EQ(inner.substr(inner.rfind('/')), "/sub");
  EXPECT_EQ(testkit::CurrentHostDir(), before);
  EXPECT_EQ(std::getenv("ORB_KIT_NEW"), nullptr);
  const char* home_after = std::getenv("HOME");
  EXPECT_EQ(home_after ? std::string(home_after) : "", saved_home);
  // An unset and an empty HOME both compare as "" above, so this check tells them apart.
  EXPECT_EQ(home_after != nullptr, home != nullptr);
}

// The game configuration every test starts from is the example file itself, changed only where asked.
TEST(Testkit, OrbCfgLinesAreTheExampleWithTheEditsAsked) {
  const std::string example = testkit::ReadFile(testkit::SourceDir() + "/examples/ORB.CFG");
  EXPECT_EQ(testkit::CrLf(testkit::OrbCfgLines()), example);
  // Edits are keyed by line number counted from 1: key 1 changes expected[0], and the winning
  // score line is expected[34], the 35th.
  std::vector<std::string> edited = testkit::OrbCfgLines({{1, "title"}, {testkit::kWinningScoreLine, "77"}});
  std::vector<std::string> expected = testkit::SplitCrLf(example);
  expected[0] = "title";
  expected[34] = "77";
  EXPECT_EQ(edited, expected);
}

}  // namespace
