// Text files: line ends, Ctrl-Z, reading past the end, tokens, CR LF output, append.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "fixture.h"
#include "testkit.h"

namespace {

using Text = dostest::InTempDir;

std::vector<std::string> ReadLines(const std::string& name, size_t count, size_t max_length = 255) {
  dos::TextReader r;
  std::vector<std::string> lines;
  if (dos::OpenText(name, r) != 0) return {"<open failed>"};
  for (size_t i = 0; i < count; ++i) {
    std::string line;
    EXPECT_EQ(dos::ReadLine(r, line, max_length), 0);
    lines.push_back(line);
  }
  return lines;
}

TEST_F(Text, LineEndsCtrlZAndPastTheEnd) {
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    size_t max_length;
    V lines;  // read one more than there are: past the end gives empty lines
  } cases[] = {
      {"A\r\nB\r\n", 255, {"A", "B", "", ""}},
      {"A\nB\n", 255, {"A", "B", "", ""}},          // host editors' lone LF
      {"A\rB\rC", 255, {"A", "B", "C", ""}},        // lone CR
      {"A\r\n\r\nB", 255, {"A", "", "B", ""}},
      {"A\n\r\nB", 255, {"A", "", "B", ""}},        // LF then CR LF: two line ends
      {"A\r\rB", 255, {"A", "", "B", ""}},
      {"A\r\nB\x1A" "C\r\nD\r\n", 255, {"A", "B", "", ""}},  // Ctrl-Z ends the file
      {"\x1A" "A", 255, {"", ""}},
      {"", 255, {"", ""}},
      {"ABCDEF\r\nGH\r\n", 3, {"ABC", "GH", ""}},  // cut, rest of line skipped
      {"ABC\r\nD", 3, {"ABC", "D", ""}},
      {std::string(20000, 'x') + "\r\nY", 255, {std::string(255, 'x'), "Y", ""}},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "T" + std::to_string(n++) + ".TXT";
    testkit::WriteFile(dir / name, c.bytes);
    EXPECT_EQ(ReadLines(name, c.lines.size(), c.max_length), c.lines) << name;
  }
}

TEST_F(Text, EofSeesCtrlZAndTheEnd) {
  testkit::WriteFile(dir / "A.TXT", "one\r\ntwo\r\n\x1A");
  dos::TextReader r;
  ASSERT_EQ(dos::OpenText("A.TXT", r), 0);
  std::string line;
  EXPECT_FALSE(dos::Eof(r));
  dos::ReadLine(r, line);
  EXPECT_FALSE(dos::Eof(r));
  dos::ReadLine(r, line);
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(dos::Eof(r));
  dos::TextReader missing;
  EXPECT_EQ(dos::OpenText("NONE.TXT", missing), 2);
}

TEST_F(Text, TokensSkipBlanksAndLineEndsThenTheRestOfTheLine) {
  testkit::WriteFile(dir / "N.TXT", "  12  rest of line\r\n\r\n\n   34\r\n-5x y\n");
  dos::TextReader r;
  ASSERT_EQ(dos::OpenText("N.TXT", r), 0);
  std::vector<std::string> tokens;
  for (int i = 0; i < 5; ++i) {
    std::string t;
    EXPECT_EQ(dos::ReadToken(r, t), 0);
    tokens.push_back(t);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"12", "34", "-5x", "", ""}));
}

}  // namespace
