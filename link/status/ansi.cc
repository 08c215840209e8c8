// The ANSI driver's drawing, into memory.
#include "link/status/ansi.h"

#include <algorithm>

namespace status {

namespace {

// ANSI colour numbers (black red green yellow blue magenta cyan white) as PC colour numbers.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Cursor, colours and picture of one drawing. RenderAnsi feeds it bytes and sequences in order;
// rows are made only when something is drawn on them.
struct Driver {
  AnsiPicture picture;
  // The row can reach kAnsiMaxRows, one past the last, after a wrap or line feed. Put and
  // EraseLine then draw nothing, so later text is cut.
  int row = 0, col = 0;
  int saved_row = 0, saved_col = 0;
  // Worked out from the fields below by Attr, which must run after they change.
  uint8_t attr = 0x07;
  bool bold = false, blink = false, reverse = false, conceal = false;
  uint8_t fg = 7, bg = 0;

  // Adds blank rows up to r, so rows skipped by a cursor move exist before a cell is written.
  void Touch(int r) {
    while (static_cast<int>(picture.rows.size()) <= r && r < kAnsiMaxRows)
      picture.rows.push_back(std::vector<Cell>(kAnsiColumns));
  }
  void Put(uint8_t c) {
    if (row >= kAnsiMaxRows) return;
    Touch(row);
    picture.rows[row][col] = {c, attr};
    if (++col >= kAnsiColumns) {  // the driver wraps at once
      col = 0;
      ++row;
    }
  }
  // Bold yellow on blue (1;33;44) gives foreground 6 + 8 = 14 and background 1, so 0x1E.
  void Attr() {
    uint8_t f = static_cast<uint8_t>(fg | (bold ? 8 : 0));
    uint8_t b = bg;
    if (reverse) {
      uint8_t t = f;
      f = b;
      // The background has three bits; a bold bit left in would land on the blink bit.
      b = static_cast<uint8_t>(t & 7);
    }
    if (conceal) f = b;
    attr = static_cast<uint8_t>((blink ? 0x80 : 0) | (b << 4) | f);
  }
  // Codes apply from left to right, so 0;1 resets and then sets bold. Unknown codes are passed
  // over.
  void Sgr(const std::vector<int>& params) {
    if (params.empty()) {
      Reset();
      return;
    }
    for (int p : params) {
      if (p == 0) Reset();
      else if (p == 1) bold = true;
      else if (p == 5 || p == 6) blink = true;
      else if (p == 7) reverse = true;
      else if (p == 8) conceal = true;
      else if (p == 22) bold = false;
      else if (p == 25) blink = false;
      else if (p == 27) reverse = false;
      else if (p >= 30 && p <= 37) fg = kAnsiToPc[p - 30];
      else if (p == 39) fg = 7;
      else if (p >= 40 && p <= 47) bg = kAnsiToPc[p - 40];
      else if (p == 49) bg = 0;
    }
    Attr();
  }
  void Reset() {
    bold = blink = reverse = conceal = false;
    fg = 7;
    bg = 0;
    Attr();
  }
  // Leaves the colours as they are.
  void Clear() {
    picture.rows.clear();
    row = col = 0;
  }
  void EraseLine() {
    if (row >= kAnsiMaxRows) return;
    Touch(row);
    for (int c = col; c < kAnsiColumns; ++c) picture.rows[row][c] = {' ', attr};
  }
  void Control(char final, const std::vector<int>& params) {
    // A missing or zero count moves by one.
    int n = params.empty() || params[0] <= 0 ? 1 : params[0];
    switch (final) {
      case 'm': Sgr(params); break;
      case 'H':
      case 'f':
        // Positions count from 1: ESC[5;10H goes to row 4, column 9.
        row = std::clamp((params.size() > 0 && params[0] > 0 ? params[0] : 1) - 1, 0, kAnsiMaxRows - 1);
        col = std::clamp((params.size() > 1 && params[1] > 0 ? params[1] : 1) - 1, 0, kAnsiColumns - 1);
        break;
      case 'A': row = std::max(0, row - n); break;
      case 'B': row = std::min(kAnsiMaxRows - 1, row + n); break;
      case 'C': col = std::min(kAnsiColumns - 1, col + n); break;
      case 'D': col = std::max(0, col - n); break;
      case 'J':
        if (!params.empty() && params[0] == 2) Clear();
        break;
      case 'K': EraseLine(); break;
      case 's': saved_row = row, saved_col = col; break;
      case 'u': row = saved_row, col = saved_col; break;
      default: break;  // modes and the rest change nothing on the picture
    }
  }
};

}  // namespace

AnsiPicture RenderAnsi(const std::string& bytes) {
  Driver d;
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c == 0x1A) break;
    // An ESC without the bracket is drawn as a character.
    if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::vector<int> params;
      // -1 means no digit yet, which tells an empty parameter from a 0.
      int value = -1;
      size_t k = i + 2;
      for (; k < bytes.size(); ++k) {
        char p = bytes[k];
        if (p >= '0' && p <= '9') {
          value = (value < 0 ? 0 : value) * 10 + (p - '0');
          // Keeps a long run of digits from overflowing the int.
          if (value > 9999) value = 9999;
        } else if (p == ';') {
          params.push_back(value < 0 ? 0 : value);
          value = -1;
        } else if (p == '?' || p == '=') {
          // The mark is skipped, so ESC[?7h ends at h and changes nothing.
          continue;
        } else {
          break;
        }
      }
      if (value >= 0) params.push_back(value);
      // A sequence cut off by the end of the text is dropped.
      if (k < bytes.size()) d.Control(bytes[k], params);
      i = k + 1;
      continue;
    }
    switch (c) {
      case '\r': d.col = 0; break;
      case '\n': d.row = std::min(kAnsiMaxRows, d.row + 1); break;
      case '\b': d.col = std::max(0, d.col - 1); break;
      case '\t':
        do d.Put(' ');
        while (d.col % 8 != 0);
        break;
      case 0x07: break;  // the bell sounds, nothing is drawn
      default: d.Put(c);
    }
    ++i;
  }
  return d.picture;
}

const char* PcColour(int index) {
  static const char* const kColours[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                           "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                           "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
  // Only the low four bits count, so 16 gives black again.
  return kColours[index & 15];
}

}  // namespace status
