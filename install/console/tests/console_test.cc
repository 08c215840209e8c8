// The pipe-colour writer and the line input, checked against whole expected screens (characters and
// attributes of all 80 x 25 cells).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dos/screen/screen.h"
#include "install/console/console.h"

namespace {

// An expected screen: rows of text (1-based row number -> text from column 1) and their attributes
// (one character per cell: a hex digit is that foreground on black; other letters come from `legend`).
// Everything not named is a blank in attribute 7.
struct ExpectedScreen {
  std::map<int, std::string> text;
  std::map<int, std::string> attrs;
  std::map<char, uint8_t> legend;
};

uint8_t AttrOf(const ExpectedScreen& e, char code) {
  auto it = e.legend.find(code);
  if (it != e.legend.end()) return it->second;
  if (code >= '0' && code <= '9') return static_cast<uint8_t>(code - '0');
  if (code >= 'A' && code <= 'F') return static_cast<uint8_t>(code - 'A' + 10);
  ADD_FAILURE() << "no attribute for legend code " << code;
  return 0;
}

void ExpectScreen(const ExpectedScreen& e) {
  for (int row = 0; row < dos::kScreenRows; ++row) {
    std::string want_text(80, ' ');
    std::vector<uint8_t> want_attr(80, 7);
    if (auto t = e.text.find(row + 1); t != e.text.end()) want_text.replace(0, t->second.size(), t->second);
    if (auto a = e.attrs.find(row + 1); a != e.attrs.end())
      for (size_t c = 0; c < a->second.size(); ++c) want_attr[c] = AttrOf(e, a->second[c]);
    std::string got_text = dos::ScreenRowText(row);
    EXPECT_EQ(got_text, want_text) << "characters of row " << row + 1;
    for (int c = 0; c < 80; ++c) {
      if (dos::ScreenAttr(c, row) != want_attr[c]) {
        ADD_FAILURE() << "attribute of row " << row + 1 << " column " << c + 1 << ": got "
                      << int(dos::ScreenAttr(c, row)) << ", want " << int(want_attr[c]);
        break;
      }
    }
  }
}

std::pair<int, int> Cursor() {
  int column = 0;
  int row = 0;
  dos::BiosGetCursor(column, row);
  return {column + 1, row + 1};
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::StartScreen(dos::ScreenMode::Memory);
    console::TextColour = {};
    console::InitScreen();
    console::ClearScreen();
  }
};

TEST_F(ConsoleTest, ColourCodesSetForegroundAndBackgroundWithWrapAbove31) {
  struct Case {
    const char* code;
    uint8_t attribute;  // of the character written after it, starting from 7 on 0
  } cases[] = {
      {"|00", 0x00}, {"|09", 0x09}, {"|14", 0x0E}, {"|15", 0x0F}, {"|16", 0x07}, {"|17", 0x17},
      {"|23", 0x77}, {"|24", 0x87}, {"|31", 0xF7}, {"|32", 0x07}, {"|33", 0x17}, {"|47", 0xF7},
      {"|48", 0x07}, {"|63", 0xF7}, {"|64", 0x07}, {"|99", 0x37},
  };
  for (const Case& c : cases) {
    SetUp();
    console::PipeWrite(std::string(c.code) + "X");
    EXPECT_EQ(dos::ScreenChar(0, 0), 'X') << c.code;
    EXPECT_EQ(dos::ScreenAttr(0, 0), c.attribute) << c.code;
    EXPECT_EQ(Cursor(), std::make_pair(2, 1)) << c.code;
  }
}

TEST_F(ConsoleTest, PromptIsYellowThenGreyAndColoursLastAcrossCalls) {
  console::PipeWrite("|14> |07");
  console::PipeWrite("ab|17|12c");
  console::PipeWrite("d|16e");
  // The background stays blue for "d" (set by |17 in the call before) and goes black with |16.
  ExpectScreen({{{1, "> abcde"}}, {{1, "EE77ddC"}}, {{'d', 0x1C}}});
}

TEST_F(ConsoleTest, BarWithoutTwoDigitsIsShown) {
  console::PipeWrite("|1a|x||12y|");
  console::PipeWrite("|5");
  ExpectScreen({{{1, "|1a|x|y||5"}}, {{1, "777777CCCC"}}, {}});
}

TEST_F(ConsoleTest, LastCellOfRowMovesCursorToNextRowLazily) {
  console::MoveCursor(1, 10);
  console::PipeWrite(std::string(80, 'a'));
  EXPECT_EQ(Cursor(), std::make_pair(1, 11));
  console::PipeWrite("\nb");  // the 80-character line followed by a line end leaves an empty row
  ExpectScreen({{{10, std::string(80, 'a')}, {12, "b"}}, {}, {}});

  SetUp();
  console::MoveCursor(1, 9);
  console::PipeWrite("title");
  console::MoveCursor(1, 25);
  console::PipeWrite("|12" + std::string(80, 'z'));  // ends in the bottom right cell: rows 10-25 scroll
  EXPECT_EQ(Cursor(), std::make_pair(1, 25));
  ExpectScreen({{{9, "title"}, {24, std::string(80, 'z')}}, {{24, std::string(80, 'C')}}, {}});
}

TEST_F(ConsoleTest, OutputPastRow25ScrollsRows10To25Only) {
  for (int r = 1; r <= 9; ++r) {
    console::MoveCursor(1, r);
    console::PipeWrite("|11title " + std::to_string(r));
  }
  console::MoveCursor(1, 10);
  console::PipeWrite("|07");
  for (int i = 1; i <= 30; ++i) console::PipeWrite("line " + std::to_string(i) + "\n");
  ExpectedScreen e;
  for (int r = 1; r <= 9; ++r) {
    e.text[r] = "title " + std::to_string(r);
    e.attrs[r] = std::string(7, 'B');
  }
  // 30 lines and the final line end: line 16 is at row 10, line 30 at row 24, row 25 empty.
  for (int i = 16; i <= 30; ++i) e.text[10 + i - 16] = "line " + std::to_string(i);
  ExpectScreen(e);
  EXPECT_EQ(Cursor(), std::make_pair(1, 25));
}

TEST_F(ConsoleTest, TitleLongerThanNineRowsStillScrollsOnlyFromRow10) {
  for (int i = 1; i <= 12; ++i) console::PipeWrite("T" + std::to_string(i) + "\n");
  for (int i = 1; i <= 20; ++i) console::PipeWrite("w" + std::to_string(i) + "\n");
  ExpectedScreen e;
  for (int r = 1; r <= 9; ++r) e.text[r] = "T" + std::to_string(r);
  // 12 title lines + 20 more = 32 line ends from row 1: rows 10-25 hold the last 15 lines.
  for (int i = 6; i <= 20; ++i) e.text[10 + i - 6] = "w" + std::to_string(i);
  ExpectScreen(e);
}

TEST_F(ConsoleTest, BackspaceCarriageReturnAndTab) {
  console::PipeWrite("\bA");  // backspace at column 0 stays at column 0
  console::PipeWrite("BCD\b\bx\rq");
  console::MoveCursor(1, 3);
  console::PipeWrite("|12ab\tc");  // a tab writes eight blanks in the current attribute
  console::MoveCursor(77, 5);
  console::PipeWrite("|17\t|16Z");  // at column 76 (0-based): four blanks, then the next row
  ExpectedScreen e;
  e.text = {{1, "qBxD"}, {3, "ab        c"}, {6, "Z"}};
  e.attrs = {{3, "CCCCCCCCCCC"}, {5, std::string(76, '7') + "bbbb"}, {6, "C"}};
  e.legend = {{'b', 0x1C}};
  ExpectScreen(e);
}

TEST_F(ConsoleTest, ScrollAreaUpAndClearKeepTheTitle) {
  console::PipeWrite("|15top\n");
  console::MoveCursor(1, 10);
  console::PipeWrite("|23first|16\nsecond");
  console::ScrollAreaUp();
  ExpectScreen({{{1, "top"}, {10, "second"}}, {{1, "FFF"}, {10, "FFFFFF"}}, {}});
  console::MoveCursor(5, 12);
  console::ClearScrollArea();
  ExpectScreen({{{1, "top"}}, {{1, "FFF"}}, {}});
  EXPECT_EQ(Cursor(), std::make_pair(5, 12));
}

TEST_F(ConsoleTest, EditLineTakesAtMost45Characters) {
  console::MoveCursor(1, 10);
  console::PipeWrite("|14> |07");
  dos::PushKeys(std::string(50, 'k') + "\r");
  std::string line;
  console::EditLine(line, 45);
  EXPECT_EQ(line, std::string(45, 'k'));
  ExpectScreen({{{10, "> " + std::string(45, 'k')}}, {{10, "EE"}}, {}});
  EXPECT_EQ(Cursor(), std::make_pair(1, 11));
}

TEST_F(ConsoleTest, EditLineEscapeCtrlYAndBackspace) {
  struct Case {
    std::string offered;
    std::string keys;
    std::string result;
  } cases[] = {
      {"", "abc\x1b" "de\r", "de"},
      {"", "abc\x19" "f\r", "f"},
      {"", "abc\b\bX\r", "aX"},
      {"", "\b\bab\r", "ab"},
      {"GAME.EXE", "\b\b\bBAT\r", "GAME.BAT"},
      {"", std::string("a\0H\x01\x7f\xe9z\r", 8), "aHz"},  // a two-byte key loses its zero
  };
  for (const Case& c : cases) {
    SetUp();
    console::PipeWrite("|17");  // a background colour shows the field as a bar
    dos::PushKeys(c.keys);
    std::string line = c.offered;
    console::EditLine(line, 45);
    EXPECT_EQ(line, c.result) << c.keys;
    // The field: 45 cells in blue, the result in it; erased characters are blank again.
    ExpectScreen({{{1, c.result}}, {{1, std::string(45, 'b')}}, {{'b', 0x17}}});
    EXPECT_EQ(console::TextColour.background, 0);
  }
}

TEST_F(ConsoleTest, EditLineFieldThatDoesNotFitStartsOnTheNextRow) {
  console::MoveCursor(60, 10);
  console::PipeWrite("|17");
  dos::PushKeys("name\r");
  std::string line;
  console::EditLine(line, 45);
  EXPECT_EQ(line, "name");
  ExpectScreen({{{11, "name"}}, {{11, std::string(45, 'b')}}, {{'b', 0x17}}});
}

TEST_F(ConsoleTest, AskKeyAcceptsAllowedLettersInEitherCase) {
  struct Case {
    std::string keys;
    char answer;
    std::string echo;
  } cases[] = {{"xz1y", 'Y', "y"}, {"N", 'N', "N"}, {"qa", 'A', "a"}, {std::string("\0r", 2), 'R', "r"}};
  for (const Case& c : cases) {
    SetUp();
    console::PipeWrite("? ");
    dos::PushKeys(c.keys);
    EXPECT_EQ(console::AskKey("YNAR"), c.answer);
    ExpectScreen({{{1, "? " + c.echo}}, {}, {}});
    EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  }
}

TEST_F(ConsoleTest, PagePauseReportsQAndErasesThePrompt) {
  struct Case {
    std::string keys;
    bool quit;
  } cases[] = {{"Q", true}, {"q", true}, {" ", false}, {"\r", false}};
  for (const Case& c : cases) {
    SetUp();
    console::PipeWrite("|12abcdefghij");
    console::MoveCursor(1, 2);
    dos::PushKeys(c.keys);
    EXPECT_EQ(console::PagePause(), c.quit) << c.keys;
    // "[more]" erased by a carriage return, seven blanks in the current colour and a carriage return.
    ExpectScreen({{{1, "abcdefghij"}}, {{1, "CCCCCCCCCC"}, {2, "CCCCCCC"}}, {}});
    EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  }
  // A two-byte key: the pause takes the zero, the scan code is the next key.
  SetUp();
  dos::PushKeys(std::string("\0Hq", 3));
  EXPECT_FALSE(console::PagePause());
  EXPECT_EQ(dos::ReadKey(), 'H');
  EXPECT_TRUE(console::PagePause());
}

TEST_F(ConsoleTest, ClearScreenAndCursorPlacement) {
  console::PipeWrite("|31junk everywhere");
  console::MoveCursor(30, 20);
  console::ClearScreen();
  ExpectScreen({});
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  console::MoveCursor(80, 25);
  console::PipeWrite("|16|07.");  // bottom right: the scroll area moves up
  ExpectScreen({{{24, std::string(79, ' ') + "."}}, {}, {}});

  // The blanks take the attribute that stood at the cursor at start-up, without its top bit.
  dos::StartScreen(dos::ScreenMode::Memory);
  dos::ScreenMemory()[1] = 0x9E;
  console::InitScreen();
  console::ClearScreen();
  for (int row = 0; row < dos::kScreenRows; ++row)
    for (int column = 0; column < dos::kScreenColumns; ++column) ASSERT_EQ(dos::ScreenAttr(column, row), 0x1E);
}

}  // namespace
