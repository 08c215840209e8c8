// The bulletin's ANSI drawing: each case a few bytes and what the 80-column screen then shows.
#include "link/status/ansi.h"

#include <gtest/gtest.h>

#include "link/status/page.h"

namespace {

using status::RenderAnsi;

// The rows drawn, blanks at their ends left off.
std::vector<std::string> Text(const status::AnsiPicture& p) {
  // For a row of blanks only, find_last_not_of gives npos, and adding 1 wraps it to 0, so the row
  // becomes an empty text instead of throwing.
  std::vector<std::string> rows;
  for (const auto& row : p.rows) {
    std::string text;
    for (const status::Cell& c : row) text += static_cast<char>(c.ch);
    rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  return rows;
}

// Row and column count from 0, unlike the positions in the escape sequences. The attribute has the
// foreground in its low four bits and the background above them.
struct Probe {
  int row, col;
  uint8_t attr;
};

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> rows;
  std::vector<Probe> attrs = {};
};

TEST(Ansi, DrawsAsThePcScreen) {
  const std::string eighty(80, 'x');
  // ANSI and the PC number their colours differently, with red and blue swapped: 31 on 44 must
  // give 0x14, blue (1) behind red (4). In the movement case, X overwrites B at column 1, Y lands
  // two rows down at column 2, Z one row up at column 3, and W three columns further on at column
  // 7.
  const Case cases[] = {
      {"text and line ends", "AB\r\nC\nD", {"AB", "C", " D"}},
      {"foreground and background", "\x1b[31mR\x1b[44mB\x1b[0mN", {"RBN"}, {{0, 0, 0x04}, {0, 1, 0x14}, {0, 2, 0x07}}},
      {"bold makes the foreground bright, 22 ends it", "\x1b[1;32mG\x1b[22mg\x1b[1;37;40mW",
       {"GgW"}, {{0, 0, 0x0A}, {0, 1, 0x02}, {0, 2, 0x0F}}},
      {"blink is the attribute's top bit", "\x1b[5;33mY", {"Y"}, {{0, 0, 0x86}}},
      {"reverse and conceal", "\x1b[7mR\x1b[0;8;34;42mC", {"RC"}, {{0, 0, 0x70}, {0, 1, 0x22}}},
      {"a colour reset alone", "\x1b[36;41mA\x1b[mB", {"AB"}, {{0, 0, 0x43}, {0, 1, 0x07}}},
      {"position with H and f", "\x1b[3;5HX\x1b[1;1fY\x1b[HZ", {"Z", "", "    X"}},
      {"up, down, forward, back", "ABC\x1b[2DX\x1b[2BY\x1b[1AZ\x1b[3CW", {"AXC", "   Z   W", "  Y"}},
      {"moves stop at the screen's edges", "\x1b[9AU\x1b[99DL\x1b[200CR", {"L" + std::string(78, ' ') + "R"}},
      {"save and restore", "AB\x1b[sCD\x1b[uX", {"ABXD"}},
      {"clear the screen homes the cursor", "old\r\nlines\x1b[2JX", {"X"}},
      {"clear the rest of the line in the colour set", "ABCDE\x1b[3D\x1b[44m\x1b[K", {"AB"}, {{0, 2, 0x17}, {0, 79, 0x17}}},
      {"wrap at the 80th column", eighty + "yz", {eighty, "yz"}},
      {"a full row then CR LF leaves an empty row", eighty + "\r\nY", {eighty, "", "Y"}},
      {"tab to the next eighth column, backspace", "A\tB\bC", {"A" + std::string(7, ' ') + "C"}},
      {"Ctrl-Z ends the text", "A\x1a\x1b[2JB", {"A"}},
      {"modes and the bell draw nothing", "\x1b[?7h\x1b[=3hA\aB", {"AB"}},
      {"a sequence cut off at the end", "A\x1b[3", {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status::AnsiPicture p = RenderAnsi(c.bytes);
    EXPECT_EQ(Text(p), c.rows);
    // Text trims the rows, so the full width of 80 cells has to be tested separately.
    for (const auto& row : p.rows) EXPECT_EQ(row.size(), static_cast<size_t>(status::kAnsiColumns));
    for (const Probe& probe : c.attrs) {
      // An assertion, not an expectation, because the next line would index past the picture's
      // end.
      ASSERT_LT(probe.row, static_cast<int>(p.rows.size()));
      EXPECT_EQ(p.rows[probe.row][probe.col].attr, probe.attr) << "row " << probe.row << " column " << probe.col;
    }
  }
}

TEST(Ansi, NeverTallerThanItsLimit) {
  // Row 900 is beyond the limit, so the cursor must stop on the last permitted row and X still be
  // drawn there.
  EXPECT_EQ(RenderAnsi("\x1b[900;1HX").rows.size(), static_cast<size_t>(status::kAnsiMaxRows));
  // Line feeds are the other way to grow downwards; moving up and writing again afterwards must
  // not add rows either.
  EXPECT_LE(RenderAnsi(std::string(2000, '\n') + "X\x1b[5AY").rows.size(), static_cast<size_t>(status::kAnsiMaxRows));
}

// Box characters and the rest of code page 437 as Unicode; markup bytes as text; one span per colour run.
TEST(Ansi, PictureHtmlShowsCodePage437AsText) {
  // The three box characters share bright yellow on blue, so they must come out as one span and
  // not three. After the reset come markup bytes and two shading characters, which have to appear
  // as text.
  std::string html = status::PictureHtml(RenderAnsi("\x1b[1;33;44m\xc9\xcd\xbb\x1b[0m<b>&\xdb\xb0"));
  EXPECT_NE(html.find("<span style=\"color:#ffff55;background:#0000aa\">\u2554\u2550\u2557</span>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("&lt;b&gt;&amp;\u2588\u2591"), std::string::npos) << html;
  // The escaped form being there does not prove that the raw tag is absent, so that is tested on
  // its own.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

}  // namespace
