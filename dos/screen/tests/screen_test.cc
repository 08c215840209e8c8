// The screen layer itself: the code page table, the BIOS window scroll and the row table.
#include <gtest/gtest.h>

#include "dos/screen/screen.h"

namespace {

// Fixed pairs pin the character table in both directions, then a scroll and a cursor read are
// checked on screen memory that StartScreen has just reset.
TEST(Cp437, GlyphsAndBack) {
  struct Case {
    uint8_t c;
    char32_t u;
  } cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x1A, U'\u2192'}, {'A', U'A'},
               {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'}, {0xBA, U'\u2551'},
               {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
               {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
  for (const Case& c : cases) {
    EXPECT_EQ(dos::Cp437ToUnicode(c.c), c.u) << int(c.c);
    // 0x00 and 0x20 both show as a blank, so one reverse lookup could not return both.
    if (c.c >= 0x20 && c.c != 0x7F) {
      EXPECT_EQ(dos::UnicodeToCp437(c.u), c.c) << int(c.c);
    }
  }
  // Every upper-half glyph is distinct, so typed characters map back to exactly one byte.
  for (int c = 0x80; c < 256; ++c) EXPECT_EQ(dos::UnicodeToCp437(dos::Cp437ToUnicode(c)), c);
  EXPECT_EQ(dos::UnicodeToCp437(U'\u4E00'), 0);
  // The space also ends the hex escape: without it, the A would be read as another hex digit.
  EXPECT_EQ(dos::Cp437ToUtf8("\xC9\xCD\xBB A"), "\u2554\u2550\u2557 A");
}

TEST(BiosScroll, WindowMovesUpAndBlanksWithTheAttribute) {
  dos::StartScreen(dos::ScreenMode::Memory);
  uint8_t* memory = dos::ScreenMemory();
  for (int row = 0; row < dos::kScreenRows; ++row) {
    EXPECT_EQ(dos::RowOffset(row), row * 160);
    for (int column = 0; column < dos::kScreenColumns; ++column) {
      // A letter per row (D for row 3, H for row 7) shows where a scrolled row came from.
      memory[dos::RowOffset(row) + column * 2] = static_cast<uint8_t>('A' + row);
      memory[dos::RowOffset(row) + column * 2 + 1] = 0x1E;
    }
  }
  // The window is four rows high, so rows 5 and 6 move to 3 and 4, and 5 and 6 are blanked.
  dos::BiosScrollUp(2, 0x47, 3, 10, 6, 19);  // rows 4-7, columns 11-20, by two
  // Columns 9 and 20 lie just outside the window and must keep their D.
  EXPECT_EQ(dos::ScreenRowText(3).substr(9, 12), "D" + std::string(10, 'F') + "D");
  EXPECT_EQ(dos::ScreenRowText(4).substr(10, 10), std::string(10, 'G'));
  EXPECT_EQ(dos::ScreenRowText(5).substr(9, 12), "F" + std::string(10, ' ') + "F");
  EXPECT_EQ(dos::ScreenAttr(10, 6), 0x47);
  EXPECT_EQ(dos::ScreenAttr(9, 6), 0x1E);
  EXPECT_EQ(dos::ScreenRowText(7), std::string(80, 'H'));
  dos::BiosScrollUp(0, 0x07, 0, 0, 24, 79);  // lines 0 blanks the window
  for (int row = 0; row < dos::kScreenRows; ++row) EXPECT_EQ(dos::ScreenRowText(row), std::string(80, ' '));

  dos::BiosSetCursor(5, 3);
  // Column 5 is byte 10 of its row, with the attribute at byte 11.
  memory[dos::RowOffset(3) + 10] = 'x';
  memory[dos::RowOffset(3) + 11] = 0x70;
  uint8_t character = 0;
  uint8_t attribute = 0;
  dos::BiosReadCell(character, attribute);
  EXPECT_EQ(character, 'x');
  EXPECT_EQ(attribute, 0x70);
}

}  // namespace
