// The pipe-colour writer, the scroll area and the line input of the installer.
#include "dos/ascii.h"
#include "install/console/console.h"

#include <cstdarg>
#include <cstdio>

#include "dos/screen/screen.h"

namespace console {

// PipeWrite's colour codes change this record and PutCell reads it for every cell, so a code at
// the end of one text colours the next one.
TextColourRecord TextColour;

namespace {

constexpr int kScrollTop = 9;  // row 10, 0-based
constexpr uint8_t kPlainAttribute = 7;

uint8_t g_start_attribute = kPlainAttribute;

// Background in the high four bits, foreground in the low four: 14 on 1 gives 1 * 16 + 14 = 30.
// The masks keep values set from outside within their half of the byte.
uint8_t CurrentAttribute() {
  return static_cast<uint8_t>((TextColour.background & 0x0F) * 16 + (TextColour.foreground & 0x0F));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A code sets one of the two colours and leaves the other: 14 is foreground 14, 17 is background
// 1, and 99 is background 83 % 16 = 3.
void SetColourCode(int n) {
  if (n < 16) {
    TextColour.foreground = n;
  } else if (n < 32) {
    TextColour.background = n - 16;
  } else {
    TextColour.background = (n - 16) % 16;
  }
}

// Column and row count from 0 and are not checked here; the caller must keep them on the screen. A
// cell is two bytes, character then attribute.
void PutCell(int column, int row, uint8_t character) {
  uint8_t* cell = dos::ScreenMemory() + dos::RowOffset(row) + column * 2;
  cell[0] = character;
  cell[1] = CurrentAttribute();
}

int ReadDosKey() { return dos::ReadKey(); }

}  // namespace

void InitScreen() {
  uint8_t character;
  dos::BiosReadCell(character, g_start_attribute);
}


void ClearScreen() {
  // A scroll by 0 lines is the BIOS way to blank the whole window.
  dos::BiosScrollUp(0, static_cast<uint8_t>(g_start_attribute & 0x7F), 0, 0, dos::kScreenRows - 1,
                    dos::kScreenColumns - 1);
  dos::BiosSetCursor(0, 0);
}

void MoveCursor(int column, int row) { dos::BiosSetCursor(column - 1, row - 1); }

void ScrollAreaUp() {
  dos::BiosScrollUp(1, kPlainAttribute, kScrollTop, 0, dos::kScreenRows - 1, dos::kScreenColumns - 1);
}

void ClearScrollArea() {
  dos::BiosScrollUp(0, kPlainAttribute, kScrollTop, 0, dos::kScreenRows - 1, dos::kScreenColumns - 1);
}

// Works on its own copy of the cursor position and writes straight into screen memory; the real
// cursor is set once, at the end.
void PipeWrite(const std::string& text) {
  int column = 0;
  int row = 0;
  dos::BiosGetCursor(column, row);
  std::string plain;  // what is shown, without the colour codes, for line mode
  // Also returns to column 0, so "\n" needs no "\r". On the bottom row the scroll area moves up
  // instead and the row stays the last one.
  auto next_row = [&]() {
    column = 0;
    if (++row == dos::kScreenRows) {
      ScrollAreaUp();
      row = dos::kScreenRows - 1;
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (column >= dos::kScreenColumns) next_row();
    char c = text[i];
    switch (c) {
      case '\b':
        if (column > 0) --column;
        plain += c;
        break;
      case '\r':
        column = 0;
        plain += c;
        break;
      case '\n':
        next_row();
        plain += c;
        break;
      case '\t':
        // A tab is eight blanks from the current column, not a jump to a tab stop. From column 76
        // it blanks 76 to 79 and leaves column at 84, which the wrap checks then turn into a new
        // row.
        for (int k = 0; k < 8; ++k)
          if (column + k < dos::kScreenColumns) PutCell(column + k, row, ' ');
        column += 8;
        plain += c;
        break;
      default:
        // Without two digits behind it, a '|' is shown like any other character.
        if (c == '|' && i + 2 < text.size() && IsDigit(text[i + 1]) && IsDigit(text[i + 2])) {
          SetColourCode((text[i + 1] - '0') * 10 + (text[i + 2] - '0'));
          i += 2;
          break;
        }
        PutCell(column, row, static_cast<uint8_t>(c));
        ++column;
        plain += c;
        break;
    }
  }
  // Text that ends in the last column leaves column at 80; wrapping here keeps the cursor on the
  // screen.
  if (column >= dos::kScreenColumns) next_row();
  dos::ScreenEcho(plain);
  dos::BiosSetCursor(column, row);
  dos::ScreenRefresh();
}

void PipeWriteFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call uses up its argument list, so it gets a copy and the real formatting keeps
  // the original.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    // One byte more for the terminating zero, which the second resize cuts off again.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);
  PipeWrite(text);
}

void EditLine(std::string& buffer, int max_length) {
  int m = max_length;
  if (m > dos::kScreenColumns - 2) m = dos::kScreenColumns - 2;
  if (m < 0) m = 0;
  // A field that would not fit before the end of its row starts on the next row.
  int column = 0;
  int row = 0;
  dos::BiosGetCursor(column, row);
  // The last column stays free, since filling it would wrap the cursor and '\b' does not go back
  // over a row start. At column 10 a field of 69 stays, one of 70 moves down.
  if (column + m > dos::kScreenColumns - 1) PipeWrite("\n");
  const std::string blank_field = std::string(m, ' ') + std::string(m, '\b');
  PipeWrite(blank_field);
  std::string text = buffer.substr(0, static_cast<size_t>(m));
  PipeWrite(text);
  // i is both the cursor's place in the field and the length of the valid text. Backspace and
  // clearing lower only i, so text may hold old characters behind it, and Enter takes just the
  // first i.
  size_t i = text.size();
  for (;;) {
    int key = ReadDosKey();
    if (key == 8) {
      if (i > 0) {
        --i;
        PipeWrite("\b \b");
      }
    } else if (key == 13) {
      // Besides ending the line, this sets the background to 0 for whatever is written next.
      PipeWrite("|16\n");
      buffer = text.substr(0, i);
      return;
    } else if (key == 25 || key == 27) {
      PipeWrite(std::string(i, '\b'));
      PipeWrite(blank_field);
      i = 0;
    } else if (key < 32 || key >= 127) {
      // control codes, the zero of a two-byte key and the upper half are ignored
    } else if (i >= static_cast<size_t>(m)) {
      // the field is full
    } else {
      if (text.size() <= i) text.resize(i + 1);
      text[i++] = static_cast<char>(key);
      PipeWrite(std::string(1, static_cast<char>(key)));
    }
  }
}

// Keys that match no letter are dropped without an echo, so with an empty list this never returns.
char AskKey(const std::string& letters) {
  for (;;) {
    int key = ReadDosKey();
    if (key == 0) continue;
    char upper = dos::UpperChar(static_cast<char>(key));
    for (char letter : letters) {
      char allowed = dos::UpperChar(letter);
      if (upper == allowed) {
        PipeWriteFormat("%c\n", key);
        return upper;
      }
    }
  }
}

bool PagePause() {
  PipeWrite("[more]");
  int key = ReadDosKey();
  // "\r" goes to column 0, so the prompt is wiped only if it began there; the seven blanks cover
  // its six characters.
  PipeWrite("\r       \r");
  return key == 'Q' || key == 'q';
}

}  // namespace console
