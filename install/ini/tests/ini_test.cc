// The INI line rules: what a line is, and which lines are headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/ini/ini.h"
#include "testkit.h"

namespace {

// Checks the INI line reader and the header match against tables of small inputs. LinesOf writes
// the bytes to a file in a temporary directory, opens it with OpenIni and collects what
// ReadIniLine returns until it says false, so the line tests go through real file reading. The
// header and line end tests call their functions on strings directly.
std::vector<std::string> LinesOf(const std::string& bytes) {
  testkit::TempDir dir("ini");
  testkit::WriteFile(dir / "T.INI", bytes);
  ini::IniReader reader;
  EXPECT_EQ(ini::OpenIni(dir / "T.INI", reader), 0);
  std::vector<std::string> lines;
  std::string line;
  while (ini::ReadIniLine(reader, line)) lines.push_back(line);
  return lines;
}

TEST(IniLines, LineRules) {
  using V = std::vector<std::string>;
  // Exactly one full piece, so the cases can show the split: 300 characters come as 127, 127 and
  // 46, with the line feed joined to the last.
  std::string x127(127, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    V lines;
  } cases[] = {
      {"CR LF lines", "a\r\nb\r\n", V{"a\n", "b\n"}},
      {"LF lines", "a\nb\n", V{"a\n", "b\n"}},
      {"carriage returns dropped wherever they stand", "a\rb\r\rc\r\n", V{"abc\n"}},
      {"no line end at the end", "a\nlast", V{"a\n", "last"}},
      {"Ctrl-Z ends the file", "a\nb\x1a" "c\nd\n", V{"a\n", "b"}},
      {"NUL is an ordinary byte", std::string("a\0b\n", 4), V{std::string("a\0b\n", 4)}},
      {"long lines come in pieces of 127", std::string(300, 'x') + "\n",
       V{x127, x127, std::string(46, 'x') + "\n"}},
      {"127 characters and a line feed", x127 + "\n", V{x127, "\n"}},
      {"empty lines", "\n\r\n", V{"\n", "\n"}},
      {"empty file", "", V{}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinesOf(c.bytes), c.lines) << c.what;
}

TEST(IniLines, BigFileReadsAcrossBufferEdges) {
  std::string bytes;
  // The lines are 8 to 11 bytes long and add up to 20890 bytes, so line starts fall at many
  // different offsets in the file.
  for (int i = 0; i < 2000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  std::vector<std::string> lines = LinesOf(bytes);
  ASSERT_EQ(lines.size(), 2000u);
  // Numbering starts at 0, so the last of the 2000 lines carries 1999.
  EXPECT_EQ(lines[1999], "line 1999\n");
}

TEST(IniLines, HeaderNamesIgnoreCaseButKeepBlanks) {
  struct Case {
    const char* line;
    const char* name;
    bool matches;
  } cases[] = {
      {":help\n", "Help", true},    {":HELP\n", "Help", true},  {":About \n", "About", false},
      {":Help", "Help", true},      {":\n", "", true},          {"Help\n", "Help", false},
      {": Help\n", "Help", false},  {":Helper\n", "Help", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ini::IsHeaderOf(c.line, c.name), c.matches) << c.line;
}

TEST(IniLines, OnlyTheLineFeedIsDropped) {
  EXPECT_EQ(ini::WithoutLineEnd("!GAME.QUB\n"), "!GAME.QUB");
  EXPECT_EQ(ini::WithoutLineEnd("!GAME.QUB"), "!GAME.QUB");
  EXPECT_EQ(ini::WithoutLineEnd("!GAME.QUB \n"), "!GAME.QUB ");
  EXPECT_EQ(ini::WithoutLineEnd(""), "");
}

}  // namespace
