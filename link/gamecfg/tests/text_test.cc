#include "link/gamecfg/text.h"

#include <gtest/gtest.h>

namespace gamecfg {
namespace {

TEST(Text, NumberFromText) {
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {
      {"  42abc", 42},       {"-7", -7},          {"$1F", 31},          {"$1f", 31},
      {"12 34", 12},         {"abc", 0},          {"", 0},              {"-", 0},
      {"+5", 5},             {"   ", 0},          {"-$10", -16},        {"$", 0},
      {"2147483647", 2147483647},                 {"-2147483648", -2147483647 - 1},
      {"99999999999", 999999999},                 // the digit that overflows ends the number
      {"$FFFFFFFF", -1},     {"12.5", 12},        {"\t7", 0},           // a tab is no blank
  };
  for (const Case& c : cases) EXPECT_EQ(NumberFromText(c.text), c.value) << '[' << c.text << ']';
}

TEST(Text, Trim) {
  EXPECT_EQ(TrimBlanks("    "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("  a  b  "), "a  b");
  EXPECT_EQ(TrimBlanks("\ta "), "\ta");
  std::string s = "   one   two    three   ";
  SqueezeBlanks(s);
  EXPECT_EQ(s, "one two three");
  s = "   ";
  SqueezeBlanks(s);
  EXPECT_EQ(s, "");
}

TEST(Text, Words) {
  EXPECT_FALSE(IsWordStart(" a", 1));
  EXPECT_TRUE(IsWordStart(" a", 2));
  EXPECT_FALSE(IsWordStart("  ", 2));
  EXPECT_FALSE(IsWordStart("ab", 2));
  EXPECT_FALSE(IsWordStart(" a", 3));  // beyond the end
  struct Count {
    std::string text;
    uint8_t words;
  } counts[] = {{"  alpha   beta  ", 2}, {"", 0}, {"    ", 0}, {"one", 1}, {"a\tb", 1}};
  for (const Count& c : counts) EXPECT_EQ(WordCount(c.text), c.words) << '[' << c.text << ']';
  struct Nth {
    std::string text;
    uint8_t n;
    std::string word;
  } nths[] = {
      {"alpha beta", 2, "beta"}, {"alpha beta", 3, ""},   {"alpha beta", 0, "alpha"},
      {"alpha beta", 1, "alpha"}, {"  x   y  ", 2, "y"},  {"", 1, ""},
  };
  for (const Nth& c : nths) EXPECT_EQ(NthWord(c.text, c.n), c.word) << c.text << " n=" << int(c.n);
  // 128 one-letter words fill 255 characters; counting stays within the text limit.
  std::string many;
  for (int i = 0; i < 128; ++i) many += i ? " x" : "x";
  EXPECT_EQ(WordCount(many), 127);  // the blanks added around it are cut at 255 characters
}

TEST(Text, SplitAt) {
  struct Case {
    std::string text, delimiter, before, after;
    bool found;
  } cases[] = {
      {"a,b,c", ",", "a", "b,c", true}, {"abc", ",", "", "", false}, {"a,", ",", "a", "", true},
      {",3", ",", "", "3", true},       {"", ",", "", "", false},    {"a,b", "", "", "", false},
      {"EDIT C:\\ED", " ", "EDIT", "C:\\ED", true},
  };
  for (const Case& c : cases) {
    SplitResult r = SplitAt(c.text, c.delimiter);
    EXPECT_EQ(r.before, c.before) << c.text;
    EXPECT_EQ(r.after, c.after) << c.text;
    EXPECT_EQ(r.found, c.found) << c.text;
  }
}

}  // namespace
}  // namespace gamecfg
