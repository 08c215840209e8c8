/*
 * Runs the ORB.CFG reader against files written into a temporary current directory and compares
 * its exit code, kept values and exact console text. Most tests start from one correct set of 63
 * lines, change a few by number, and pass them through a helper that writes the file, runs the
 * start-up step and captures the output. Expected reports are assembled from the same block layout
 * the reader prints. The last test calls the single reading steps directly, on one open file whose
 * position moves with each call.
 */
#include "link/gamecfg/gamecfg.h"

#include <gtest/gtest.h>

#include "link/dosutil/tests/fixture.h"

using dosutil_test::InTempDir;

namespace gamecfg {
namespace {

// A correct ORB.CFG: the example's, with values at the edges of what their lines accept and in the
// other forms the lines allow.
std::vector<std::string> GoodLines() {
  return testkit::OrbCfgLines({{7, "50"},
                               {11, "255"},
                               {13, "255"},
                               {15, "7"},
                               {17, "1"},
                               {29, "13"},
                               {testkit::kScoreFloorLine, "-100"},
                               {33, "1"},
                               {34, "34"},
                               {testkit::kWinningScoreLine, "6000"},
                               {37, "N"},
                               {41, "2F8, 3 COM2"},
                               {42, "3E8,4"},
                               {43, "2E8,3"},
                               {44, "0,0"},
                               {45, "0,0"},
                               {46, "0,0"},
                               {47, "0,0"},
                               {48, "EDIT c:\\ed.exe"},
                               {49, "VIEW C:\\UTIL\\V.EXE"},
                               {50, "NONE"},
                               {51, ""},
                               {52, "X y"},
                               {53, "0"},
                               {58, "255"},
                               {60, "P"},
                               {61, "3.75"},
                               {62, "Player default t"}});
}

// The code starts at -1, which the loader does not return, so a result that was never filled in
// passes neither as success (0) nor as failure (1).
struct Loaded {
  int code = -1;
  std::string out;
  GameConfig config;
};

// Writes the lines as the given file and runs the start-up step on it with the given arguments.
Loaded Load(InTempDir& t, const std::vector<std::string>& lines, const std::vector<std::string>& args = {},
            const std::string& file = "ORB.CFG") {
  // The directory is also the current one, so the reader finds the file by its bare name. A file
  // name other than ORB.CFG needs a matching /N in args.
  testkit::WriteLines(t / file, lines);
  Loaded r;
  testing::internal::CaptureStdout();
  r.code = LoadGameConfig(args, r.config);
  // Flushed before the capture is taken, so that text still held by the console ends up in this
  // result.
  dos::ConsoleFlush();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// Mirrors ReportConfigError byte for byte. The empty lines before and after belong to the block,
// so the blocks of several bad lines can simply be joined.
std::string Block(const std::string& file, int line, const std::string& expected, const std::string& read) {
  return "\nError in " + file + " on line " + std::to_string(line) + "\a\a\a\nExpected: " + expected +
         "\nRead    : " + read + "\n\n";
}

// CheckRange adds the value as read in parentheses, in %.10g form: 1e3 is shown as (1000).
const std::string kRange = "Value too big or too small";

TEST(GameConfig, GoodFileIsSilentAndKeepsTheValuesInUse) {
  InTempDir t;
  Loaded r = Load(t, GoodLines());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  const GameConfig& c = r.config;
  EXPECT_EQ(c.ConfigFileName, "ORB.CFG");
  EXPECT_EQ(c.SwitchPath, "");
  EXPECT_EQ(c.ScoreFloor, -100);
  EXPECT_EQ(c.WinningScore, 6000);
}

// One line changed: the value kept, or the exact report block followed by the final line and code 1.
TEST(GameConfig, EachLineValue) {
  struct Case {
    int line;
    std::string value;
    std::string expected, read;  // empty: accepted
  } cases[] = {
      {3, "0", "", ""},
      {3, "255", "", ""},
      {3, "254.9", "", ""},
      {3, "12 monsters", "", ""},
      {3, "-1", "0-255", kRange + " (-1)"},
      {3, "256", "0-255", kRange + " (256)"},
      {3, "300", "0-255", kRange + " (300)"},
      {3, "255.5", "0-255", kRange + " (255.5)"},
      {3, "1e3", "0-255", kRange + " (1000)"},
      {3, "1e999", "0-255", kRange + " (inf)"},
      {3, "12x", "0-255", "Not a number: 12x"},
      {3, "$10", "0-255", "Not a number: $10"},
      {5, "-", "0-255", "Not a number: -"},
      {8, "yes", "", ""},
      {8, "x", "YN", "X"},
      {8, "", "YN", "(empty line)"},
      {9, "q", "ADFU", "Q"},
      {10, "-1", "", ""},
      {10, "255", "", ""},
      {10, "-2", "-1 - 255", kRange + " (-2)"},
      {10, "256", "-1 - 255", kRange + " (256)"},
      {11, "99", "", ""},
      {12, "43", "0-42", kRange + " (43)"},
      {14, "d", "", ""},
      {14, "C", "BD", "C"},
      {15, "6", "7-255", kRange + " (6)"},
      {17, "-1", "0-255", kRange + " (-1)"},
      {29, "256", "0-255", kRange + " (256)"},
      {30, "-32768", "", ""},
      {30, "32768", "-32768 to 32767", kRange + " (32768)"},
      {33, "2", "YN1", "2"},
      {35, "5", "6-65535", kRange + " (5)"},
      {35, "65535", "", ""},
      {35, "65536", "6-65535", kRange + " (65536)"},
      {35, "many", "6-65535", "Not a number: many"},
      {37, "\xe4", "ANP", "\xe4"},
      {54, "300", "0-255", kRange + " (300)"},
      {60, "z", "ANP", "Z"},
      {58, "256", "0-255", kRange + " (256)"},
      {61, "abc", "a number", "Not a number: abc"},
      {61, "-1e999", "", ""},  // any number, however large
      {63, "n", "", ""},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so no file is left over from the case before.
    InTempDir t;
    std::vector<std::string> lines = GoodLines();
    // Line numbers count from 1, the vector from 0.
    lines[c.line - 1] = c.value;
    Loaded r = Load(t, lines);
    if (c.expected.empty()) {
      EXPECT_EQ(r.code, 0) << "line " << c.line << " [" << c.value << "]";
      EXPECT_EQ(r.out, "") << "line " << c.line << " [" << c.value << "]";
    } else {
      EXPECT_EQ(r.code, 1) << "line " << c.line << " [" << c.value << "]";
      // The final line gives no reason in parentheses, because the file did open and OpenError is
      // 0.
      EXPECT_EQ(r.out, Block("ORB.CFG", c.line, c.expected, c.read) + "\aError reading ORB.CFG\n")
          << "line " << c.line << " [" << c.value << "]";
    }
  }
}

// A checked number is compared as read and kept cut towards zero.
TEST(GameConfig, KeptValuesAreCutTowardsZero) {
  // Cutting differs from rounding down for negative numbers: -99.9 is kept as -99, not -100.
  // Exponents are worked out first, so 7.5e1 is kept as 75.
  struct Case {
    std::string floor, winning;
    int32_t kept_floor, kept_winning;
  } cases[] = {
      {"-99.9", "6000.9", -99, 6000},
      {"12 monsters", "65535", 12, 65535},
      {"-32768", "6", -32768, 6},
      {"1e2", "7.5e1", 100, 75},
  };
  for (const Case& c : cases) {
    InTempDir t;
    std::vector<std::string> lines = GoodLines();
    lines[30 - 1] = c.floor;
    lines[35 - 1] = c.winning;
    Loaded r = Load(t, lines);
    // Stops here on failure, since the kept values mean nothing if the load was refused.
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.config.ScoreFloor, c.kept_floor) << c.floor;
    EXPECT_EQ(r.config.WinningScore, c.kept_winning) << c.winning;
  }
}

// The unchecked lines are whole lines, whatever they hold: an empty one shifts nothing after it, and
// the number lines that follow are still checked on their own lines.
TEST(GameConfig, UncheckedLinesAreOneLineEach) {
  InTempDir t;
  std::vector<std::string> lines = GoodLines();
  lines[1 - 1] = "";
  lines[2 - 1] = "300";
  // Empties the whole unchecked stretch first; the assignments below then fill some of these lines
  // again, so they must come after the loop.
  for (int n = 39; n <= 52; ++n) lines[n - 1] = "";
  lines[40 - 1] = "   5   x12    7  ";
  lines[41 - 1] = "2F8,1FF";
  lines[44 - 1] = "40000";
  lines[48 - 1] = "EDIT notepad";
  // The one bad value, placed after the empty lines. If the reader skipped an empty line or took
  // two as one, the report would name a line other than 54.
  lines[54 - 1] = "300";
  lines[62 - 1] = "A text longer than seventeen";
  Loaded r = Load(t, lines);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, Block("ORB.CFG", 54, "0-255", kRange + " (300)") + "\aError reading ORB.CFG\n");
  lines[54 - 1] = "3";
  r = Load(t, lines);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.config.WinningScore, 6000);
}

TEST(GameConfig, EveryBadLineIsReportedBeforeTheEnd) {
  InTempDir t;
  std::vector<std::string> lines = GoodLines();
  lines[3 - 1] = "300";
  lines[9 - 1] = "q";
  lines[35 - 1] = "5";
  lines[56 - 1] = "oops";
  // IN and PKT.ZIP are no switches and are passed over. The reports must name TEST.CFG, the file
  // given by /N.
  Loaded r = Load(t, lines, {"IN", "PKT.ZIP", "/N", "TEST.CFG"}, "TEST.CFG");
  EXPECT_EQ(r.code, 1);
  // The whole output is compared, so the blocks must come in file order and no further line may be
  // reported.
  EXPECT_EQ(r.out, Block("TEST.CFG", 3, "0-255", kRange + " (300)") + Block("TEST.CFG", 9, "ADFU", "Q") +
                       Block("TEST.CFG", 35, "6-65535", kRange + " (5)") +
                       Block("TEST.CFG", 56, "0-255", "Not a number: oops") + "\aError reading TEST.CFG\n");
}

TEST(GameConfig, MissingFile) {
  InTempDir t;
  for (const auto& [args, name] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "ORB.CFG"}, {{"OUT", "/n", "GONE.CFG"}, "GONE.CFG"}}) {
    GameConfig config;
    testing::internal::CaptureStdout();
    int code = LoadGameConfig(args, config);
    dos::ConsoleFlush();
    EXPECT_EQ(code, 1);
    // No report block appears, because reading ends before the first line when the open fails. The
    // reason in parentheses comes from the DOS error kept in OpenError.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\aError reading " + name + " (file not found)\n");
  }
}

TEST(GameConfig, ShortAndOddFiles) {
  // An empty file: every number is 0 and every letter line empty; lines 15 and 35 refuse 0.
  InTempDir t;
  Loaded r = Load(t, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(Block("ORB.CFG", 15, "7-255", kRange + " (0)")), std::string::npos);
  EXPECT_NE(r.out.find(Block("ORB.CFG", 35, "6-65535", kRange + " (0)")), std::string::npos);
  EXPECT_EQ(r.out.find("on line 3\a"), std::string::npos);  // 0 is a good value for line 3

  // A Ctrl-Z ends the file: what follows is not read.
  std::vector<std::string> lines = GoodLines();
  lines[34] = "\x1a" "6000";
  r = Load(t, lines);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(Block("ORB.CFG", 35, "6-65535", kRange + " (0)")), std::string::npos);

  // Lines ended by LF alone read the same as CR LF.
  std::string lf;
  for (const std::string& l : GoodLines()) lf += l + "\n";
  testkit::WriteFile(t / "LF.CFG", lf);
  // The lines passed here go to CR.CFG, but /N selects LF.CFG, so the file written just above is
  // the one read.
  r = Load(t, GoodLines(), {"/N", "LF.CFG"}, "CR.CFG");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.config.WinningScore, 6000);

  // Binary bytes: read, reported, no crash.
  std::string junk;
  // The bytes run from 1 to 251. 26 is replaced by z because it is Ctrl-Z, which would end the
  // file near its start and leave the rest unread.
  for (int i = 0; i < 200000; ++i) junk += static_cast<char>(i % 251 + 1 == 26 ? 'z' : i % 251 + 1);
  testkit::WriteFile(t / "ORB.CFG", junk);
  GameConfig config;
  testing::internal::CaptureStdout();
  EXPECT_EQ(LoadGameConfig(std::vector<std::string>{}, config), 1);
  dos::ConsoleFlush();
  // Looks for the closing line alone, as the reports before it depend on how the bytes happen to
  // fall into lines.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("\aError reading ORB.CFG\n"), std::string::npos);
}

TEST(GameConfig, Switches) {
  struct Case {
    std::vector<std::string> args;
    std::string name, path;
  } cases[] = {
      {{}, "ORB.CFG", ""},
      {{"IN", "PKT.ZIP", "/N", "TEST.CFG"}, "TEST.CFG", ""},
      {{"/n", "VERYLONGNAME.CFG"}, "VERYLONGNAME.CFG", ""},  // a host path, never cut
      {{"OUT", "/A", "C:\\GAME"}, "ORB.CFG", "C:\\GAME\\"},
      {{"OUT", "/a", "C:\\GAME\\"}, "ORB.CFG", "C:\\GAME\\"},
      {{"/A", "/srv/game"}, "ORB.CFG", "C:\\srv\\game\\"},  // host form
      {{"/N", "sub/x.cfg"}, "sub\\x.cfg", ""},
      {{"/N", "A.CFG", "/N", "B.CFG"}, "B.CFG", ""},          // the later one wins
      {{"/N", "A.CFG", "/N"}, "A.CFG", ""},                    // no value: ignored
      {{"/A"}, "ORB.CFG", ""},
      {{"/A", std::string(300, 'D')}, "ORB.CFG", std::string(300, 'D') + "\\"},
      {{"-N", "X.CFG", "/NX", "Y", "/ N", "Z"}, "ORB.CFG", ""},  // other spellings are no switches
  };
  for (const Case& c : cases) {
    GameConfig config;
    ReadSwitches(c.args, config);
    EXPECT_EQ(config.ConfigFileName, c.name) << testing::PrintToString(c.args);
    EXPECT_EQ(config.SwitchPath, c.path) << testing::PrintToString(c.args);
  }
  // argc/argv as main has them.
  const char* argv[] = {"lynter", "IN", "PKT.ZIP", "/N", "TEST.CFG", "/A", "C:\\GAME"};
  GameConfig config;
  // The count of 7 includes the program name, which this overload skips by starting at index 1.
  ReadSwitches(7, argv, config);
  EXPECT_EQ(config.ConfigFileName, "TEST.CFG");
  EXPECT_EQ(config.SwitchPath, "C:\\GAME\\");
}

// ---- The line steps -------------------------------------------------------------------------

TEST(GameConfigSteps, NumberAndLetterItems) {
  InTempDir t;
  // Number items pass over empty lines, letter items use one up; the text mixes both to show the
  // difference. The last line has no line end.
  testkit::WriteFile(t / "T.CFG", "\r\n  12 monsters\r\n\r\n\t7\r\ny and more\r\n\r\nlast");
  ConfigFile f;
  ASSERT_EQ(OpenConfigFile("T.CFG", f), 0);
  // Also takes the rest of the line, so " monsters" is gone before the next read.
  NumberItem a = ReadNumberItem(f);  // an empty line before the number is passed over
  EXPECT_TRUE(a.is_number);
  EXPECT_EQ(a.value, 12);
  EXPECT_EQ(ReadNumberItem(f).value, 7);
  EXPECT_EQ(ReadLetterItem(f), 'Y');
  EXPECT_EQ(ReadLetterItem(f), 0);  // an empty line
  // An unended last line is still returned whole.
  EXPECT_EQ(ReadTextLine(f), "last");
  NumberItem end = ReadNumberItem(f);  // past the end: 0, no error
  EXPECT_TRUE(end.is_number);
  EXPECT_EQ(end.value, 0);
  // Past the end a letter item gives the same 0 as for an empty line.
  EXPECT_EQ(ReadLetterItem(f), 0);
  // The mark is set by reports, and the plain reading steps make none, even at the end of the
  // file.
  EXPECT_FALSE(f.failed);
}

}  // namespace
}  // namespace gamecfg
