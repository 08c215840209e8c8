// The installer in a real terminal: a detached tmux pane of 80 x 25 (and a narrower one), keys sent
// with send-keys, the screen read back with capture-pane, and the terminal's state checked after the
// program has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string RightTrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

int g_sessions = 0;

struct Tmux {
  std::string socket = "orbinst" + std::to_string(getpid()) + "-" + std::to_string(++g_sessions);
  std::string Command(const std::string& args) const { return "tmux -L " + socket + " -f /dev/null " + args; }
  ~Tmux() { Shell(Command("kill-server") + " 2>/dev/null"); }

  void Start(int width, int height, const std::string& script) const {
    Shell(Command("new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) +
                  " " + Quote("sh " + script)));
  }
  void Keys(const std::string& keys) const { Shell(Command("send-keys -t t " + keys) + " 2>&1"); }
  std::vector<std::string> Rows(bool escapes = false) const {
    std::istringstream in(Shell(Command(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t t 2>/dev/null")));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(RightTrim(line));
    return rows;
  }
  // Waits until some row holds the text; false after a few seconds.
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      for (const std::string& row : Rows())
        if (row.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The title's box as the terminal shows it.
const std::string kBoxTop = "\u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557";
const std::string kBoxMiddle = "\u2551 ORBALON\u2551";
const std::string kBoxBottom = "\u255A\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255D";

// An INI file whose title is a box drawn in code page 437 characters and colours.
void WriteIni(const testkit::TempDir& dir) {
  testkit::WriteLines(dir / "INSTALL.INI",
                      {
                          "!GAME.QUB",
                          ":TITLE",
                          "|14\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
                          "\xBA|12 ORBALON|14\xBA",
                          "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC|07",
                          ":WELCOME",
                          "Welcome aboard.",
                          ":Help",
                          "|15Commands: |07help, read, quit",
                          ":Goodbye",
                          "Goodbye!",
                      });
}

// The program under the shell of the pane; afterwards the exit code and the terminal's settings.
std::string WriteScript(const testkit::TempDir& dir, const std::string& environment = "") {
  std::string script = dir / "run.sh";
  // The shell keeps going after an interrupt (a trap, not an ignore, so the program gets the default).
  testkit::WriteFile(script, "trap true INT\ncd " + Quote(dir.path) + "\nstty -a > before.txt\nLANG=C.UTF-8 " +
                                 environment + " " +
                                 Quote(testkit::BinDir() + "/install") +
                                 "\necho \"EXIT=$?\"\nstty -a > after.txt\nsleep 30\n");
  return script;
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (!testkit::ReadFile(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

// True when a row captured with its escapes sets a colour (SGR 30-38, 40-48, 90-97, 100-107); bold,
// reverse video and the defaults (39, 49) are no colour.
bool SetsAColour(const std::string& row) {
  for (size_t at = row.find("\x1b["); at != std::string::npos; at = row.find("\x1b[", at + 1)) {
    size_t end = row.find('m', at);
    if (end == std::string::npos) break;
    std::istringstream params(row.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(params, p, ';');) {
      int n = std::atoi(p.c_str());
      if ((n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107)) return true;
    }
  }
  return false;
}

TEST(InstallerTerminal, DrawsTheScreenTakesKeysAndGivesTheTerminalBack) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testkit::TempDir dir("term");
  WriteIni(dir);
  Tmux tmux;
  tmux.Start(80, 25, WriteScript(dir));
  ASSERT_TRUE(tmux.WaitFor("Welcome aboard.")) << testkit::ReadFile(dir / "before.txt");

  // An arrow key in the edit line gives its scan code as a letter (Left is K); Escape clears the field.
  tmux.Keys("x y z Left");
  ASSERT_TRUE(tmux.WaitFor("> xyzK"));
  Pause();
  tmux.Keys("Escape");
  Pause();
  tmux.Keys("h e l p Enter");
  ASSERT_TRUE(tmux.WaitFor("Commands:"));
  std::vector<std::string> rows = tmux.Rows();
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[0], kBoxTop);
  EXPECT_EQ(rows[1], kBoxMiddle);
  EXPECT_EQ(rows[2], kBoxBottom);
  for (int r = 3; r < 9; ++r) EXPECT_EQ(rows[r], "") << "row " << r + 1;
  EXPECT_EQ(rows[9], "Welcome aboard.");
  EXPECT_EQ(rows[10], "> help");
  EXPECT_EQ(rows[11], "Commands: help, read, quit");
  EXPECT_EQ(rows[12], ">");
  // The colours reach the terminal: the box is drawn in a colour, not in the default rendition.
  std::vector<std::string> coloured = tmux.Rows(true);
  ASSERT_FALSE(coloured.empty());
  EXPECT_TRUE(SetsAColour(coloured[0])) << coloured[0];

  tmux.Keys("q Enter");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0"));
  ASSERT_TRUE(WaitForFile(dir / "after.txt"));
  // The terminal settings are what they were, and the full screen is gone (the shell's screen is back).
  EXPECT_EQ(testkit::ReadFile(dir / "after.txt"), testkit::ReadFile(dir / "before.txt"));
  // The last words of the scroll area stay on the terminal's own screen.
  rows = tmux.Rows();
  for (const std::string& row : rows) EXPECT_EQ(row.find("ORBALON"), std::string::npos) << row;
  auto goodbye = std::find(rows.begin(), rows.end(), "Goodbye!");
  ASSERT_NE(goodbye, rows.end());
  ASSERT_NE(goodbye + 1, rows.end());
  EXPECT_EQ(goodbye[1], "EXIT=0");
}

// A terminal of 24 rows, one fewer than the PC's screen: the view follows the cursor, so the prompt on
// row 25 and what is typed there stay in sight (row 1 of the title is then out of view), and the whole
// title is back once the cursor is higher up again.
TEST(InstallerTerminal, TwentyFourRowsKeepThePromptInView) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testkit::TempDir dir("rows24");
  WriteIni(dir);
  Tmux tmux;
  tmux.Start(80, 24, WriteScript(dir));
  ASSERT_TRUE(tmux.WaitFor("Welcome aboard."));
  for (int i = 0; i < 8; ++i) {  // the scroll area fills up: the prompt ends on row 25
    tmux.Keys("h e l p Enter");
    Pause();
  }
  tmux.Keys("a b c");
  ASSERT_TRUE(tmux.WaitFor("> abc"));
  std::vector<std::string> rows = tmux.Rows();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[23], "> abc");
  EXPECT_EQ(rows[22], "Commands: help, read, quit");
  EXPECT_EQ(rows[0], kBoxMiddle);  // the title's second row
  tmux.Keys("BSpace BSpace BSpace c l s Enter");
  ASSERT_TRUE(tmux.WaitFor("\u2554\u2550"));
  rows = tmux.Rows();
  EXPECT_EQ(rows[0], kBoxTop);
  EXPECT_EQ(rows[9], ">");
  tmux.Keys("q Enter");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0"));
}

// A terminal without cursor movement: line mode, as in a pipe, with what is typed shown once.
TEST(InstallerTerminal, DumbTerminalRunsInLineMode) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testkit::TempDir dir("dumb");
  WriteIni(dir);
  Tmux tmux;
  tmux.Start(80, 25, WriteScript(dir, "TERM=dumb"));
  ASSERT_TRUE(tmux.WaitFor("Welcome aboard."));
  tmux.Keys("h e l p Enter");
  ASSERT_TRUE(tmux.WaitFor("Commands:"));
  tmux.Keys("q Enter");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0"));
  ASSERT_TRUE(WaitForFile(dir / "after.txt"));
  EXPECT_EQ(testkit::ReadFile(dir / "after.txt"), testkit::ReadFile(dir / "before.txt"));
  std::vector<std::string> rows = tmux.Rows();
  const std::vector<std::string> expected = {
      kBoxTop, kBoxMiddle,
      kBoxBottom, "Welcome aboard.", "> help",
      "Commands: help, read, quit", "> q", "Goodbye!", "EXIT=0"};
  ASSERT_GE(rows.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + expected.size()), expected);
}

// With NO_COLOR set the screen is monochrome: the coloured title is drawn without a colour, its bright
// text in bold.
TEST(InstallerTerminal, NoColorDrawsInMonochrome) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testkit::TempDir dir("mono");
  WriteIni(dir);
  Tmux tmux;
  tmux.Start(80, 25, WriteScript(dir, "NO_COLOR=1"));
  ASSERT_TRUE(tmux.WaitFor("Welcome aboard."));
  std::vector<std::string> coloured = tmux.Rows(true);
  ASSERT_FALSE(coloured.empty());
  for (const std::string& row : coloured) EXPECT_FALSE(SetsAColour(row)) << row;
  EXPECT_NE(coloured[0].find("\x1b[1m"), std::string::npos) << coloured[0];
  tmux.Keys("q Enter");
  ASSERT_TRUE(tmux.WaitFor("EXIT=0"));
}

TEST(InstallerTerminal, StartUpMessagesStayOnTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testkit::TempDir dir("nofile");  // no INSTALL.INI: why, the usage line, then the end
  Tmux tmux;
  tmux.Start(80, 25, WriteScript(dir));
  ASSERT_TRUE(tmux.WaitFor("EXIT=1"));
  const std::vector<std::string> rows = tmux.Rows();
  auto usage = std::find(rows.begin(), rows.end(), "usage:   install <inifile>");
  ASSERT_NE(usage, rows.begin());
  ASSERT_NE(usage, rows.end());
  ASSERT_NE(usage + 1, rows.end());
  EXPECT_EQ(usage[-1], "Couldn't open INSTALL.INI (file not found)");
  EXPECT_EQ(usage[1], "EXIT=1");
}

TEST(InstallerTerminal, NarrowTerminalAndInterruptLeaveTheTerminalSane) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  testkit::TempDir dir("narrow");
  WriteIni(dir);
  Tmux tmux;
  tmux.Start(40, 12, WriteScript(dir));
  ASSERT_TRUE(tmux.WaitFor("Welcome aboard.")) << testkit::ReadFile(dir / "before.txt");
  std::vector<std::string> rows = tmux.Rows();
  ASSERT_GE(rows.size(), 10u);
  EXPECT_EQ(rows[1], kBoxMiddle);  // the part of the 80 x 25 screen that fits is shown
  tmux.Keys("h e l p Enter");
  ASSERT_TRUE(tmux.WaitFor("> help"));
  tmux.Keys("C-c");  // an interrupt ends the program; the terminal is given back first
  ASSERT_TRUE(tmux.WaitFor("EXIT=130"));
  ASSERT_TRUE(WaitForFile(dir / "after.txt"));
  EXPECT_EQ(testkit::ReadFile(dir / "after.txt"), testkit::ReadFile(dir / "before.txt"));
}

}  // namespace
