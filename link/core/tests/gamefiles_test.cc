// Game file names, ages, the change list, the packet counter and the configuration merge, in process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "link/core/gamefiles.h"
#include "link/core/merge.h"
#include "link/transport/log.h"
#include "link/transport/settings.h"
#include "station.h"
#include "testkit.h"

namespace {


// A game directory made current, with the link's directory names pointing into it and a log file.
struct GameDirFixture : ::testing::Test {
  testkit::CurrentTempDir dir{"corefiles"};
  transport::LinkContext link;
  // Declared after link because its constructor takes link.Config, and members are built in
  // declaration order.
  transport::ActivityLog log{link.Config};
  void SetUp() override {
    transport::SetWorkDirNames(link);
    // The trailing backslash matters: the tests append file names straight to GameDir, as in
    // GameDir + "ORB.CFG".
    link.Dirs.GameDir = dir.Dos() + "\\";
    link.Config.LogFile = "TEST.LOG";
    testkit::MakeDirs(dir / "INFILES");
  }
  std::vector<std::string> Log() const { return testkit::SplitCrLf(testkit::ReadFile(dir / "TEST.LOG")); }
};

// Two digits is a minimum, not a fixed width: 7 is padded to "07", while 123 keeps its three
// digits.
TEST(GameNames, NumbersTakeAtLeastTwoDigits) {
  EXPECT_EQ(core::GameNumberText(0), "00");
  EXPECT_EQ(core::GameNumberText(7), "07");
  EXPECT_EQ(core::GameNumberText(42), "42");
  EXPECT_EQ(core::GameNumberText(123), "123");
  EXPECT_EQ(core::GameFileName("ORB", 7, ".DAT"), "ORB07.DAT");
  EXPECT_EQ(core::GameFileName("NEW", 123, ".MSG"), "NEW123.MSG");
  EXPECT_EQ(core::GameFileName("SCORE", 42, ".ORB"), "SCORE42.ORB");
}

using Ages = GameDirFixture;

TEST_F(Ages, LineOneHundredThirtyFourOrOneHundred) {
  struct Case {
    const char* what;
    std::string bytes;  // empty name: no file
    // Decides whether the file is written. The bytes can't tell, since a missing file (age 0) and
    // an empty one (age 100) both leave them empty.
    bool present;
    uint16_t age;
  };
  // Puts line134 in place only when count reaches 134, so lines(133, "") has no such line at all,
  // while lines(134, "") has an empty one: age 100 against age 0.
  auto lines = [](int count, const std::string& line134) {
    std::vector<std::string> text;
    for (int n = 1; n <= count; ++n) text.push_back(n == 134 ? line134 : "x");
    return testkit::CrLf(text);
  };
  const Case cases[] = {
      {"no file", "", false, 0},
      {"empty file", "", true, 100},
      {"133 lines", lines(133, ""), true, 100},
      {"134 lines, small value", lines(134, "57"), true, 57},
      {"blanks, digits, word", lines(140, "  57 days"), true, 57},
      {"a letter first", lines(140, "x57"), true, 0},
      {"empty line 134", lines(134, ""), true, 0},
      {"negative", lines(140, "-5"), true, 0},
      {"too large", lines(140, "70000"), true, 0},
      {"largest", lines(140, "65535"), true, 65535},
      {"lone LF line ends", std::string(133, '\n') + "41\n", true, 41},
      {"Ctrl-Z before line 134", std::string(100, '\n') + "\x1a" + std::string(50, '\n') + "9\n", true, 100},
      {"binary", std::string("\0\xff\x01\r", 4) + std::string(200, '\x80'), true, 100},
      {"one huge line", std::string(1 << 20, 'a'), true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "ORB07.DAT").c_str());
    if (c.present) testkit::WriteFile(dir / "ORB07.DAT", c.bytes);
    EXPECT_EQ(core::GameAge(link.Dirs.GameDir, 7), c.age);
  }
  // ORB07.DAT in the game directory still holds the last case, whose age is 100, so getting 12
  // shows that the directory argument picks the file.
  testkit::WriteFile(dir / "INFILES/ORB07.DAT", lines(134, "12"));
  EXPECT_EQ(core::GameAge("INFILES\\", 7), 12);
}

using Counter = GameDirFixture;

// The counter file holds the last number given as a single byte. The next number is that byte plus
// one, and 255 is followed by 1, so 0 is not given out.
TEST_F(Counter, AdvancesAndWraps) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    int next;
  };
  const Case cases[] = {
      {"no counter", false, "", 1},
      {"empty counter", true, "", 1},
      {"holding 0", true, std::string(1, '\0'), 1},
      {"holding 7", true, "\x07", 8},
      {"holding 255", true, "\xff", 1},
      {"more than one byte", true, "\x05\x09junk", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "LYNTER.DAT").c_str());
    if (c.present) testkit::WriteFile(dir / "LYNTER.DAT", c.bytes);
    EXPECT_EQ(core::NextPacketNumber(link.Dirs), c.next);
    // The number just returned is stored as the whole file, so the six bytes of the last case
    // shrink to one.
    EXPECT_EQ(testkit::ReadFile(dir / "LYNTER.DAT"), std::string(1, static_cast<char>(c.next)));
  }
  // The loop left 6 in the file, so a further call continues from there without any setup.
  EXPECT_EQ(core::NextPacketNumber(link.Dirs), 7);
}

using ChangeLists = GameDirFixture;

// A game that opened its change list before the run claimed it and writes its record a moment later:
// the record is taken with the claim instead of going with the claimed list when that is deleted.
TEST_F(ChangeLists, ARecordWrittenThroughAHandleOpenedBeforeTheClaimIsTaken) {
  testkit::WriteFile(dir / "LYNTER.$$$", testkit::CrLf({"U", "3"}));
  // The pipe orders the two processes: the child reports that its handle is open before the parent
  // starts the claim.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child plays the game. It leaves through _exit, so neither the fixture's destructors nor
  // the rest of the test run happen twice.
  pid_t game = ::fork();
  if (game == 0) {
    int fd = ::open((dir / "LYNTER.$$$").c_str(), O_WRONLY | O_APPEND);
    (void)!::write(ready[1], "r", 1);
    ::usleep(300 * 1000);
    // Written 300 ms after the parent was told to go on, so that the record arrives while the
    // claim is under way. O_APPEND puts it behind the record for game 3.
    const std::string record = testkit::CrLf({"U", "9"});
    (void)!::write(fd, record.data(), record.size());
    ::close(fd);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has opened the list; claiming earlier could leave the child no file to
  // open.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  core::Claim claim;
  EXPECT_TRUE(core::ClaimChanges(link.Dirs, true, claim));
  ::waitpid(game, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  std::vector<int> games;
  for (const core::ClaimEntry& e : claim.entries) games.push_back(e.game);
  // Game 3 was in the list beforehand and game 9 came through the old handle; the entries keep the
  // order of the file.
  EXPECT_EQ(games, (std::vector<int>{3, 9}));
  EXPECT_FALSE(testkit::Exists(dir / "LYNTER.CL$"));
}

// N and U are recognised by the first letter of a line and take the next non-blank line as their
// number. That line is used up even when it is no number: in "N 7", "S" the S is lost, so scores
// stays false. Ctrl-Z ends the list, and unprintable bytes are logged as "?".
TEST_F(ChangeLists, RecordsAndBadNumbers) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> new_games, updated_games;
    bool scores;
    std::vector<std::string> log;  // after "Processing LYNTER.$$$"
  };
  const Case cases[] = {
      {"the seven lines", testkit::CrLf({"U", "5", "S", "N", "12", "U", "5"}), {12}, {5}, true, {}},
      {"number on the record line is skipped with the line", testkit::CrLf({"N 7", "S"}), {}, {}, false,
       {" Skipping N record of LYNTER.$$$: \"S\" is not a game number from 0 to 255"}},
      {"blanks and empty lines before the number", testkit::CrLf({"Ugly", "", "   9 trailing", "S"}), {}, {9}, true, {}},
      {"out of range", testkit::CrLf({"N", "256", "U", "-1", "U", "255"}), {}, {255}, false,
       {" Skipping N record of LYNTER.$$$: \"256\" is not a game number from 0 to 255",
        " Skipping U record of LYNTER.$$$: \"-1\" is not a game number from 0 to 255"}},
      {"no number at the end", testkit::CrLf({"U", "3", "N"}), {}, {3}, false,
       {" Skipping N record of LYNTER.$$$: no game number follows it"}},
      {"lower case and other lines ignored", testkit::CrLf({"n", "4", "s", "x", "u"}), {}, {}, false, {}},
      {"game 0 is read", testkit::CrLf({"U", "0"}), {}, {0}, false, {}},
      {"lone LF and a Ctrl-Z", "U\n6\nS\n\x1aN\n7\n", {}, {6}, true, {}},
      {"binary word", std::string("U\r\n\x01\xfe\r\nS\r\n"), {}, {}, true,
       {" Skipping U record of LYNTER.$$$: \"??\" is not a game number from 0 to 255"}},
      {"empty file", "", {}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is compared whole below, so lines from the previous case must go first.
    std::remove((dir / "TEST.LOG").c_str());
    testkit::WriteFile(dir / "LYNTER.$$$", c.text);
    core::ChangeListResult r = core::ReadChangeListFile(link.Dirs.GameDir + "LYNTER.$$$");
    // Holds for the empty list too: found tells whether the file exists, not whether it has
    // records.
    EXPECT_TRUE(r.found);
    // Sets drop repeats, so the two U records for game 5 in the first case count as one.
    core::GameSet want_new, want_updated;
    for (int n : c.new_games) want_new.set(n);
    for (int n : c.updated_games) want_updated.set(n);
    EXPECT_EQ(r.list.NewGames, want_new);
    EXPECT_EQ(r.list.UpdatedGames, want_updated);
    EXPECT_EQ(r.list.ScoresChanged, c.scores);
    std::vector<std::string> want_log = {"Processing LYNTER.$$$"};
    want_log.insert(want_log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(Log(), want_log);
  }
}

// A missing list is no event: not even the "Processing" line is written, so the log file isn't
// created.
TEST_F(ChangeLists, MissingListLogsNothing) {
  core::ChangeListResult r = core::ReadChangeListFile(link.Dirs.GameDir + "LYNTER.$$$");
  EXPECT_FALSE(r.found);
  EXPECT_FALSE(testkit::Exists(dir / "TEST.LOG"));
}

TEST_F(ChangeLists, OversizedListIsReadWhole) {
  std::string text;
  // Some 757,000 bytes in total. The numbers run through 0 to 255 again and again, so the count of
  // 256 is reached early; it is the S at the very end that proves the list was read to its end.
  for (int i = 0; i < 100000; ++i) text += "U\r\n" + std::to_string(i % 256) + "\r\n";
  text += "S\r\n";
  testkit::WriteFile(dir / "LYNTER.$$$", text);
  core::ChangeListResult r = core::ReadChangeListFile(link.Dirs.GameDir + "LYNTER.$$$");
  EXPECT_EQ(r.list.UpdatedGames.count(), 256u);
  EXPECT_TRUE(r.list.ScoresChanged);
}

using Merge = GameDirFixture;

// Counts from 1, so the number in the text is the line number that the merge rules use.
std::vector<std::string> Numbered(const std::string& tag, int count) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(tag + std::to_string(n));
  return lines;
}

TEST_F(Merge, SharedLinesComeFromTheHub) {
  struct Case {
    const char* what;
    int node_lines, hub_lines;
  };
  const Case cases[] = {
      {"same length", 63, 63}, {"shorter hub file", 63, 20}, {"longer hub file", 40, 63},
      {"node file past 255 lines", 300, 300}, {"empty hub file", 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir / "TEST.LOG").c_str());
    testkit::WriteLines(dir / "ORB.CFG", Numbered("node", c.node_lines));
    testkit::WriteLines(dir / "INFILES/ORB.CFG", Numbered("hub", c.hub_lines));
    core::MergeConfigFile(core::OrbCfgHubLines(), "INFILES\\ORB.CFG", link.Dirs.GameDir + "ORB.CFG");
    std::vector<std::string> want;
    for (int n = 1; n <= c.node_lines; ++n) {
      bool shared = n == 3 || n == 4 || n == 7 || (n >= 10 && n <= 12) || n == 15 || (n >= 17 && n <= 30) ||
                    (n >= 33 && n <= 35) || n == 39 || (n >= 53 && n <= 61) || n == 63;
      want.push_back(!shared ? "node" + std::to_string(n) : n <= c.hub_lines ? "hub" + std::to_string(n) : "");
    }
    EXPECT_EQ(testkit::ReadFile(dir / "ORB.CFG"), testkit::CrLf(want));
    std::string local = link.Dirs.GameDir + "ORB.CFG";
    EXPECT_EQ(Log(), (std::vector<std::string>{"Updating " + local, "Finished updating " + local}));
    // The merge reads the hub's copy but leaves it in INFILES.
    EXPECT_TRUE(testkit::Exists(dir / "INFILES/ORB.CFG"));
  }
}

TEST_F(Merge, LinkSettingsKeepTheNodesOwnLines) {
  testkit::WriteLines(dir / "IBBS.CFG", {"HUB", "NODE1", "C:\\IN\\", "old", "NODE.LOG", "ME"});
  testkit::WriteLines(dir / "INFILES/IBBS.CFG", {"NEWHUB", "HUBPKT", "C:\\HUBIN\\", "new pass", "HUB.LOG", "HUBADDR"});
  core::MergeConfigFile(core::IbbsCfgHubLines(), "INFILES\\IBBS.CFG", link.Dirs.GameDir + "IBBS.CFG");
  EXPECT_EQ(testkit::ReadFile(dir / "IBBS.CFG"),
            testkit::CrLf({"NEWHUB", "NODE1", "C:\\IN\\", "new pass", "NODE.LOG", "ME"}));
}

TEST_F(Merge, IdenticalCopyIsRewrittenAndLongLinesCut) {
  std::vector<std::string> lines = Numbered("same", 63);
  lines[2] = std::string(300, 'h');  // line 3, shared
  lines[0] = std::string(300, 'n');  // line 1, own
  testkit::WriteLines(dir / "ORB.CFG", lines);
  testkit::WriteLines(dir / "INFILES/ORB.CFG", lines);
  core::MergeConfigFile(core::OrbCfgHubLines(), "INFILES\\ORB.CFG", link.Dirs.GameDir + "ORB.CFG");
  lines[0].resize(255);
  lines[2].resize(255);
  EXPECT_EQ(testkit::ReadFile(dir / "ORB.CFG"), testkit::CrLf(lines));
  // The start and finish lines show that the merge ran although both files were equal.
  EXPECT_EQ(Log().size(), 2u);
}

// Both files must exist. Without a local file the hub's copy is not installed in its place, and
// without a hub file the local one keeps its shared lines instead of having them emptied.
TEST_F(Merge, MissingFileChangesNothing) {
  testkit::WriteLines(dir / "INFILES/ORB.CFG", {"hub"});
  core::MergeConfigFile(core::OrbCfgHubLines(), "INFILES\\ORB.CFG", link.Dirs.GameDir + "ORB.CFG");
  EXPECT_FALSE(testkit::Exists(dir / "ORB.CFG"));
  testkit::WriteLines(dir / "ORB.CFG", {"node"});
  core::MergeConfigFile(core::OrbCfgHubLines(), "INFILES\\NONE.CFG", link.Dirs.GameDir + "ORB.CFG");
  EXPECT_EQ(testkit::ReadFile(dir / "ORB.CFG"), testkit::CrLf({"node"}));
  // Checked after both calls, so neither of them may log anything.
  EXPECT_FALSE(testkit::Exists(dir / "TEST.LOG"));
}

}  // namespace
