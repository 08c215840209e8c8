// ASCII case, cutting and showing text.
#include "dos/ascii.h"

namespace dos {

// Case changes and Printable work byte by byte on a copy, so the caller's text stays as it was and
// no replacement changes the length.
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string LowerCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = LowerChar(c);
  return out;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

std::string Cut(const std::string& text, size_t limit) { return text.size() > limit ? text.substr(0, limit) : text; }

std::string Printable(const std::string& text, const ShowRule& rule) {
  std::string shown = Cut(text, rule.max_length);
  for (char& c : shown) {
    // Plain char may be signed: 0xE9 would then be negative, pass u < 32 and be replaced even
    // without replace_high.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || (rule.replace_high && u > 127)) c = rule.replacement;
  }
  // The original length decides, since shown is already cut; the dots exceed the limit: 10
  // characters with max_length 4 give 7.
  if (rule.mark_cut && text.size() > rule.max_length) shown += "...";
  return shown;
}

}  // namespace dos
