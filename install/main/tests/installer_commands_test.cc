// The command loop's pieces in the program's own process, on the screen memory.
#include <gtest/gtest.h>

#include <string>

#include "dos/screen/screen.h"
#include "install/console/console.h"
#include "install/ini/ini.h"
#include "install/main/installer.h"
#include "testkit.h"

namespace {

TEST(SplitFirstWord, WordAndRest) {
  struct Case {
    std::string line;
    std::string word;
    std::string rest;
  } cases[] = {
      {"", "", ""},
      {" \t \v", "", ""},
      {"help", "help", ""},
      {"  read  My File \t ", "read", "My File"},
      {"extract GAME.EXE NEW NAME.EXE", "extract", "GAME.EXE NEW NAME.EXE"},
      {"q\rjunk after the carriage return", "q", ""},
      {"read a\nb", "read", "a"},
      {std::string(40, 'w') + " arg", std::string(32, 'w'), "arg"},
      {"\fcls\f", "cls", ""},
  };
  for (const Case& c : cases) {
    // SplitFirstWord shortens the string it is given, so each case works on a copy and the
    // original stays whole for the failure message.
    std::string line = c.line;
    EXPECT_EQ(installer::SplitFirstWord(line), c.word) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

TEST(IniPathFromArguments, OneArgumentNamesTheFile) {
  EXPECT_EQ(installer::IniPathFromArguments({"SETUP"}), "SETUP.INI");
  EXPECT_EQ(installer::IniPathFromArguments({"setup.cfg"}), "setup.cfg");
  EXPECT_EQ(installer::IniPathFromArguments({"A", "B"}), "INSTALL.INI");
  EXPECT_EQ(installer::IniPathFromArguments({}), "INSTALL.INI");
}

TEST(Commands, ClsClearsRows10To25AndKeepsTheTitle) {
  testkit::TempDir dir("cls");
  testkit::WriteLines(dir / "INSTALL.INI", {"!GAME.QUB", ":TITLE", "|11Title", ":Help", "|12help text"});
  installer::InstallRun run;
  // ArchivePath stays unset, since help, cls and quit use nothing of the run but the INI path.
  run.IniPath = dir / "INSTALL.INI";
  dos::StartScreen(dos::ScreenMode::Memory);
  console::TextColour = {};
  console::InitScreen();
  console::ClearScreen();
  ini::ShowSection(run.IniPath, "TITLE");
  // MoveCursor counts from 1 and ScreenRowText from 0, so this text is checked as row 8 below. It
  // stands directly above the cleared area and shows that clearing starts no higher than row 10.
  console::MoveCursor(1, 9);
  console::PipeWrite("row 9");
  console::MoveCursor(1, 10);
  // Twenty one-line sections from row 10 are more than the 16 rows down to 25 can hold, so the
  // area has scrolled before it is cleared.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(installer::RunCommand(run, "help"));
  EXPECT_EQ(dos::ScreenRowText(23).substr(0, 9), "help text");
  EXPECT_TRUE(installer::RunCommand(run, "CLS ignored argument"));
  EXPECT_EQ(dos::ScreenRowText(0).substr(0, 6), "Title ");
  EXPECT_EQ(dos::ScreenAttr(0, 0), 0x0B);
  EXPECT_EQ(dos::ScreenRowText(8).substr(0, 6), "row 9 ");
  // Indexes 9 to 24 are screen rows 10 to 25; both the characters and the colours must be reset.
  for (int row = 9; row < 25; ++row) {
    EXPECT_EQ(dos::ScreenRowText(row), std::string(80, ' ')) << row;
    for (int column = 0; column < 80; ++column) ASSERT_EQ(dos::ScreenAttr(column, row), 7);
  }
  // Starting at -1, which is no screen position, makes the checks fail if the call leaves the
  // values alone. MoveCursor(1, 10) reads back as column 0, row 9.
  int column = -1;
  int row = -1;
  dos::BiosGetCursor(column, row);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 9);
  EXPECT_FALSE(installer::RunCommand(run, "Quit"));
  EXPECT_FALSE(installer::RunCommand(run, "  q  "));
}

}  // namespace
