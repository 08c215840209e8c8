// Text operations for taking configuration lines apart.
#include "dos/ascii.h"
#include "link/gamecfg/text.h"

namespace gamecfg {
namespace {

constexpr size_t kMaxText = 255;

std::string Cut(const std::string& text) { return dos::Cut(text, kMaxText); }

// Converts the whole text as a signed integer: leading blanks, an optional sign, then decimal digits or
// '$' and hexadecimal digits. Gives 0 with the value, or the position (from 1) of the first character
// that does not convert or would make the number overflow 32 bits; the end of the text counts as such a
// character when no digit was seen.
size_t ConvertInteger(const std::string& text, int32_t& value) {
  value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i >= text.size()) return text.size() + 1;
  uint64_t magnitude = 0;
  // Decimal numbers may reach 2147483648 only as a negative; hexadecimal ones fill 32 bits.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return i + 1;
    uint64_t next = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (next > limit) return i + 1;
    magnitude = next;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  return 0;
}

}  // namespace

int32_t NumberFromText(const std::string& text_in) {
  std::string text = Cut(text_in);
  if (text.empty()) return 0;
  int32_t value = 0;
  size_t failed_at = ConvertInteger(text, value);
  if (failed_at == 0) return value;
  if (ConvertInteger(text.substr(0, failed_at - 1), value) == 0) return value;
  return 0;
}

std::string TrimBlanks(const std::string& text_in) {
  std::string text = Cut(text_in);
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

void SqueezeBlanks(std::string& text) {
  std::string trimmed = TrimBlanks(text);
  text.clear();
  for (size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == ' ' && i + 1 < trimmed.size() && trimmed[i + 1] == ' ') continue;
    text += trimmed[i];
  }
}

bool IsWordStart(const std::string& text, uint8_t pos) {
  return pos >= 2 && pos <= text.size() && text[pos - 2] == ' ' && text[pos - 1] != ' ';
}

namespace {
std::string Padded(const std::string& text) { return Cut(" " + Cut(text) + " "); }
}  // namespace

uint8_t WordCount(const std::string& text) {
  if (text.empty()) return 0;
  std::string t = Padded(text);
  unsigned count = 0;
  for (size_t pos = 2; pos <= t.size(); ++pos) {
    if (IsWordStart(t, static_cast<uint8_t>(pos))) ++count;
  }
  return static_cast<uint8_t>(count);
}

std::string NthWord(const std::string& text, uint8_t n) {
  unsigned left = n == 0 ? 1 : n;
  std::string t = Padded(text);
  for (size_t pos = 2; pos <= t.size(); ++pos) {
    if (IsWordStart(t, static_cast<uint8_t>(pos)) && --left == 0) {
      size_t end = t.find(' ', pos - 1);
      return t.substr(pos - 1, end == std::string::npos ? std::string::npos : end - (pos - 1));
    }
  }
  return std::string();
}

SplitResult SplitAt(const std::string& text_in, const std::string& delimiter) {
  SplitResult result;
  std::string text = Cut(text_in);
  if (text.empty() || delimiter.empty()) return result;
  size_t at = text.find(delimiter);
  if (at == std::string::npos) return result;
  result.before = text.substr(0, at);
  result.after = text.substr(at + delimiter.size());
  result.found = true;
  return result;
}

}  // namespace gamecfg
