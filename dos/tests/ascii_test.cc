// ASCII case and the display rule shared by every program.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "dos/ascii.h"

namespace {

// Bytes \xE9 and \xC9 differ only in bit 0x20, just as 'a' and 'A' do, and so do '{' and '['.
// Folding by that bit alone would change or merge them, so they must come through untouched.
TEST(Ascii, CaseChangesOnlyAsciiLettersWhateverTheLocale) {
  std::setlocale(LC_ALL, "C.UTF-8");
  const std::string mixed = "aZ09_\xE9\xC9\x7F{`@[";
  EXPECT_EQ(dos::UpperCase(mixed), "AZ09_\xE9\xC9\x7F{`@[");
  EXPECT_EQ(dos::LowerCase(mixed), "az09_\xE9\xC9\x7F{`@[");
  EXPECT_TRUE(dos::SameIgnoringCase("Install.Files", "INSTALL.FILES"));
  EXPECT_FALSE(dos::SameIgnoringCase("\xE9", "\xC9"));
  EXPECT_FALSE(dos::SameIgnoringCase("[", "{"));  // one bit apart, but not letters
  EXPECT_FALSE(dos::SameIgnoringCase("ab", "abc"));
  // The locale belongs to the whole process, so later tests would inherit it if it were not put
  // back.
  std::setlocale(LC_ALL, "C");
}

TEST(Ascii, PrintableRules) {
  struct Case {
    std::string text;
    dos::ShowRule rule;
    std::string shown;
  } cases[] = {
      {"a\tb\x1B[2J\x7F\xE9", {}, "a?b?[2J?\xE9"},
      {"a\tb\xE9", {std::string::npos, false, true, '?'}, "a?b?"},
      {"a\x1B" "b", {std::string::npos, false, false, ' '}, "a b"},
      {"abcdef", {4, false, false, '?'}, "abcd"},
      {"abcdef", {4, true, false, '?'}, "abcd..."},
      {"abcd", {4, true, false, '?'}, "abcd"},  // nothing was cut: no mark
      {"", {0, true, false, '?'}, ""},
  };
  // With limit 4 and the mark on, "abcdef" gives "abcd...": the dots come on top of the limit.
  for (const Case& c : cases) EXPECT_EQ(dos::Printable(c.text, c.rule), c.shown) << c.text;
  EXPECT_EQ(dos::Cut("abc", 2), "ab");
  EXPECT_EQ(dos::Cut("abc", 9), "abc");
}

}  // namespace
