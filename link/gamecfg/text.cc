// The number at the start of a configuration or game file line.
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

}  // namespace gamecfg
