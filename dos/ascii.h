// Small text rules every program shares: ASCII case (never the locale's), cutting a text to a length,
// and making text read from a file or a peer fit to show on a screen or in a log.
#pragma once

#include <cstddef>
#include <string>

namespace dos {

// 'a'..'z' to 'A'..'Z' and back; every other byte stays.
char UpperChar(char c);
char LowerChar(char c);
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
// Equal ignoring the case of ASCII letters.
bool SameIgnoringCase(const std::string& a, const std::string& b);

// The first `limit` characters of a text (the whole text when it is shorter).
std::string Cut(const std::string& text, size_t limit);

// How Printable makes a text fit to show. Control characters (0 to 31 and 127) always become
// `replacement`; bytes above 127 do too when replace_high is set. The text is cut to max_length, and
// "..." follows a text that was cut when mark_cut is set.
struct ShowRule {
  size_t max_length = std::string::npos;
  bool mark_cut = false;
  bool replace_high = false;
  char replacement = '?';
};
std::string Printable(const std::string& text, const ShowRule& rule);

}  // namespace dos
