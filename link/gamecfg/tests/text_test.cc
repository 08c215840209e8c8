/*
 * Runs a table of texts through NumberFromText and compares each result with the value expected
 * for it.
 */
#include "link/gamecfg/text.h"

#include <gtest/gtest.h>

namespace gamecfg {
namespace {

// Hexadecimal digits may fill all 32 bits, so $FFFFFFFF wraps to -1, while a positive decimal
// stops at 2147483647.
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
  // The brackets show in a failure message where an empty or blank text begins and ends.
  for (const Case& c : cases) EXPECT_EQ(NumberFromText(c.text), c.value) << '[' << c.text << ']';
}

}  // namespace
}  // namespace gamecfg
