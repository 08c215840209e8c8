// The installer driven through line mode: commands on standard input, the shown text on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit.h"

namespace {

const std::vector<std::string> kBaseIni = {
    "!GAME.QUB",
    ":TITLE",
    "|14Title line",
    ":WELCOME",
    "Welcome |12there",
    ":Help",
    "help text",
    ":About",
    "about text",
    ":Goodbye",
    "Bye now",
};
const std::string kStart = "Title line\nWelcome there\n";
const std::string kEnd = "Bye now\n";

struct InstallerRun {
  testkit::TempDir dir{"inst"};

  void Ini(const std::vector<std::string>& lines, const std::string& name = "INSTALL.INI") {
    testkit::WriteLines(dir / name, lines);
  }
  testkit::RunResult Run(const std::string& input, const std::vector<std::string>& args = {}) {
    testkit::RunOptions options;
    options.cwd = dir.path;
    options.stdin_data = input;
    options.timeout_seconds = 20;
    return testkit::Run("install", args, options);
  }
};

std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST(InstallerLineMode, CommandsShowSectionsAndQuitSaysGoodbye) {
  InstallerRun r;
  r.Ini(kBaseIni);
  testkit::RunResult result = r.Run("help\nabout\n\n   \nq\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kStart + "> help\nhelp text\n> about\nabout text\n> \n>    \n> q\n" + kEnd);
}

TEST(InstallerLineMode, KeysFromStandardInput) {
  InstallerRun r;
  r.Ini(kBaseIni);
  // CR LF is one Enter, a lone CR is Enter, DEL is Backspace, Ctrl-Y clears the line. Text that was
  // shown and then changed is shown again on a line of its own.
  EXPECT_EQ(r.Run("helx\x7fp\r\nabout\rjunk\x19q\r\n").out,
            kStart + "> helx\n> help\nhelp text\n> about\nabout text\n> junk\n> q\n" + kEnd);
  // What was erased and not typed over is shown as it finally stood.
  EXPECT_EQ(r.Run("abcx\bd\b\b\r\b\x1b\rq\n").out,
            kStart + "> abcx\n> abcd\n> ab\nab not a valid command!\n> \n> q\n" + kEnd);
}

TEST(InstallerLineMode, IniFileFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {{"SETUP"}, "SETUP.INI"}, {{"SETUP.CFG"}, "SETUP.CFG"}, {{"A", "B"}, "INSTALL.INI"}, {{}, "INSTALL.INI"},
  };
  for (const Case& c : cases) {
    InstallerRun r;
    for (const char* name : {"SETUP.INI", "SETUP.CFG", "INSTALL.INI", "A.INI"})
      r.Ini({"!X.QUB", ":WELCOME", std::string("from ") + name}, name);
    testkit::RunResult result = r.Run("q\n", c.args);
    // No TITLE and no Goodbye section in these files.
    EXPECT_EQ(result.out, "File to display not found\nfrom " + c.file + "\n> q\nFile to display not found\n")
        << c.file;
  }
}

TEST(InstallerLineMode, StartUpEndsWithoutIniFileOrArchiveLine) {
  InstallerRun r;
  // Each end says which file and why, and the exit code says that the installer could not start.
  testkit::RunResult result = r.Run("q\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "Couldn't open INSTALL.INI (file not found)\nusage:   install <inifile>\n");

  r.Ini({":WELCOME", "hello", "!", ":Help"}, "EMPTY.INI");  // "!" alone names an empty archive
  r.Ini({":WELCOME", "hello"}, "NOQUB.INI");
  result = r.Run("q\n", {"NOQUB"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "\nCouldn't get QUB filename: no line of NOQUB.INI begins with !\n");
  result = r.Run("q\n", {"EMPTY"});
  EXPECT_EQ(result.out, "File to display not found\nhello\n!\n> q\nFile to display not found\n");
}

TEST(InstallerLineMode, TheFirstArchiveLineCountsWhereverItStands) {
  InstallerRun r;
  r.Ini({":WELCOME", "hi", "!ONE.QUB", ":Help", "!TWO.QUB"});
  testkit::WriteFile(r.dir / "ONE.QUB", "");
  // The archive line inside WELCOME is shown with it and names the archive; the later one does not.
  EXPECT_EQ(r.Run("list\nq\n").out,
            "File to display not found\nhi\n!ONE.QUB\n> list\n\n0 total bytes\n\n> q\nFile to display not found\n");
}

TEST(InstallerLineMode, NamesOfAnyLengthTheHostAllows) {
  // The INI file under a directory 250 characters deep, named by a long host path; the archive named
  // by a path of 100 characters (an INI line is read in pieces of 127, so that is its own bound).
  InstallerRun r;
  std::string deep = "";
  for (int i = 0; i < 5; ++i) deep += std::string(49, static_cast<char>('a' + i)) + "/";
  testkit::MakeDirs(r.dir / deep);
  const std::string ini = deep + std::string(40, 'I') + ".INI";
  const std::string qub = deep.substr(0, 50) + std::string(46, 'Q') + ".QUB";
  r.Ini({"!" + qub, ":WELCOME", "hi"}, ini);
  testkit::WriteFile(r.dir / qub, "");
  testkit::RunResult result = r.Run("list\nq\n", {ini});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "File to display not found\nhi\n> list\n\n0 total bytes\n\n> q\nFile to display not found\n");
}

TEST(InstallerLineMode, SectionsPauseAfterEvery15thLine) {
  std::vector<std::string> fifteen = {":P15"};
  std::vector<std::string> sixteen = {":P16"};
  std::string fifteen_shown;
  for (int i = 1; i <= 15; ++i) {
    fifteen.push_back("L" + std::to_string(i));
    sixteen.push_back("L" + std::to_string(i));
    fifteen_shown += "L" + std::to_string(i) + "\n";
  }
  sixteen.push_back("L16");
  InstallerRun r;
  r.Ini(With(With(kBaseIni, fifteen), sixteen));
  // Exactly 15 lines: all of them, then the pause.
  EXPECT_EQ(r.Run("read p15\n q\n").out, kStart + "> read p15\n" + fifteen_shown + "[more]\n> q\n" + kEnd);
  // Q or q at the pause ends the section; the prompt comes back.
  EXPECT_EQ(r.Run("read P16\nQq\n").out, kStart + "> read P16\n" + fifteen_shown + "[more]\n> q\n" + kEnd);
  EXPECT_EQ(r.Run("read P16\nqq\n").out, kStart + "> read P16\n" + fifteen_shown + "[more]\n> q\n" + kEnd);
  // Any other key goes on.
  EXPECT_EQ(r.Run("read P16\nxq\n").out, kStart + "> read P16\n" + fifteen_shown + "[more]\nL16\n> q\n" + kEnd);
}

TEST(InstallerLineMode, HeaderNamesMatchIgnoringCaseWithBlanksKept) {
  InstallerRun r;
  r.Ini({"!GAME.QUB", ":help", "lower-case help", ":About ", "not about", ":", "lone colon"});
  EXPECT_EQ(r.Run("?\nabout\nread\nq\n").out,
            "File to display not found\nFile to display not found\n"
            "> ?\nlower-case help\n> about\nFile to display not found\n> read\nlone colon\n> q\n"
            "File to display not found\n");
}

TEST(InstallerLineMode, ReadShowsSectionsAndTextFiles) {
  InstallerRun r;
  r.Ini(With(kBaseIni, {":INSTALL.FILES", "o GAME.EXE", "!INSIDE.QUB", ":Last", "end of file"}));
  testkit::WriteFile(r.dir / "NOTES.TXT", "n1\r\n|14n2\r\n:stop\r\nn3\r\n");
  EXPECT_EQ(r.Run("read install.files\nread Last\nread notes.txt\nread nothing\nread\nq\n").out,
            kStart +
                "> read install.files\no GAME.EXE\n!INSIDE.QUB\n"
                "> read Last\nend of file\n"
                "> read notes.txt\nn1\nn2\n"
                "> read nothing\nFile to display not found\n"
                "> read\nFile to display not found\n"
                "> q\n" + kEnd);
}

TEST(InstallerLineMode, QuitWordsHelpWordsAndUnknownCommands) {
  InstallerRun r;
  r.Ini(kBaseIni);
  for (const char* word : {"q", "Q", "quit", "QUIT", "qUiT extra"}) {
    EXPECT_EQ(r.Run(std::string(word) + "\nhelp\n").out, kStart + "> " + word + "\n" + kEnd) << word;
  }
  for (const char* word : {"?", "??", "?x", "HELP", "Help me"}) {
    EXPECT_EQ(r.Run(std::string(word) + "\nq\n").out, kStart + "> " + word + "\nhelp text\n> q\n" + kEnd) << word;
  }
  std::string long_word(40, 'w');
  EXPECT_EQ(r.Run("quitnow\n   qq  x\n" + long_word + "\nq\n").out,
            kStart + "> quitnow\nquitnow not a valid command!\n>    qq  x\nqq not a valid command!\n> " +
                long_word + "\n" + std::string(32, 'w') + " not a valid command!\n> q\n" + kEnd);
}

TEST(InstallerLineMode, PromptTakesAtMost45Characters) {
  InstallerRun r;
  r.Ini(kBaseIni);
  std::string typed = "read " + std::string(45, 'n');
  EXPECT_EQ(r.Run(typed + "\nq\n").out,
            kStart + "> " + typed.substr(0, 45) + "\nFile to display not found\n> q\n" + kEnd);
}

TEST(InstallerLineMode, EndOfInputEndsAsQuitDoes) {
  InstallerRun r;
  r.Ini(kBaseIni);
  testkit::RunResult result = r.Run("");  // standard input closed at once
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kStart + "> \n" + kEnd);
  result = r.Run("help");  // a last line without its Enter is not carried out
  EXPECT_EQ(result.out, kStart + "> help\n" + kEnd);
  // Input ending at a pause inside the Goodbye section itself.
  std::vector<std::string> ini = {"!GAME.QUB", ":Goodbye"};
  for (int i = 1; i <= 20; ++i) ini.push_back("g" + std::to_string(i));
  r.Ini(ini);
  result = r.Run("q\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("g15\n[more]\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("g16"), std::string::npos) << result.out;
}

TEST(InstallerLineMode, BadIniBytesDoNotHurt) {
  InstallerRun r;
  std::string ini = "!GAME.QUB\r\n:WELCOME\r\n";
  ini += std::string(300, 'x') + "\r\n";              // a very long line: pieces of 127
  ini += std::string("nul\0here\r\n", 10);             // NUL shows as a blank
  ini += "cr\ronly\rlines\r\n";                         // carriage returns are dropped
  ini += "|9|1|\r\n";                                   // broken colour codes
  ini += ":Help\r\nafter\x1a" "hidden\r\n:Goodbye\r\nnever\r\n";  // Ctrl-Z ends the file
  testkit::WriteFile(r.dir / "INSTALL.INI", ini);
  testkit::RunResult result = r.Run("help\nq\n");
  EXPECT_EQ(result.exit_code, 0);
  // The long line wraps at 80 columns; "after" has no line end left, so the prompt follows it.
  std::string x80(80, 'x');
  EXPECT_EQ(result.out, "File to display not found\n" + x80 + "\n" + x80 + "\n" + x80 + "\n" +
                            std::string(60, 'x') + "\nnul here\ncronlylines\n|9|1|\n> help\nafter> q\n" +
                            "File to display not found\n");
  // No line end at the end of the file: the archive line and the last header still count.
  testkit::WriteFile(r.dir / "INSTALL.INI", ":Goodbye\nso long\n:WELCOME\nhi\n!GAME.QUB");
  result = r.Run("q\n");
  EXPECT_EQ(result.out, "File to display not found\nhi\n!GAME.QUB> q\nso long\n");
  testkit::WriteFile(r.dir / "INSTALL.INI", "!GAME.QUB\n:Goodbye");
  EXPECT_EQ(r.Run("q\n").out, "File to display not found\nFile to display not found\n> q\n");
}

}  // namespace

namespace {

TEST(InstallerLineMode, ArchiveCommandsReachTheArchive) {
  InstallerRun r;
  testkit::MakeDirs(r.dir / "src");
  testkit::WriteFile(r.dir / "src/GAME.EXE", "game bytes");
  testkit::WriteFile(r.dir / "src/README.TXT", "read me");
  testkit::RunOptions pack;
  pack.cwd = r.dir / "src";
  ASSERT_EQ(testkit::Run("qubpack", {"../GAME.QUB", "GAME.EXE", "README.TXT"}, pack).exit_code, 0);
  r.Ini(With(kBaseIni, {":InstallDone", "installed", ":Install", "about to install"}));
  testkit::RunResult result = r.Run("list\ninstall\nyextract game.exe  NEW.EXE \nq\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("17 total bytes"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("about to install\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("installed\n> extract game.exe  NEW.EXE \nExtracting NEW.EXE\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(testkit::ReadFile(r.dir / "GAME.EXE"), "game bytes");
  EXPECT_EQ(testkit::ReadFile(r.dir / "README.TXT"), "read me");
  EXPECT_EQ(testkit::ReadFile(r.dir / "NEW.EXE"), "game bytes");
}

}  // namespace
