// Code page 437, the PC's character set, as Unicode. A library of its own: the text screen and the
// programs that show DOS text without a screen (the league's web page) share the one table.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// The code page 437 character as Unicode (0 shows as a blank) and back (0 when there is none).
char32_t Cp437ToUnicode(uint8_t c);
uint8_t UnicodeToCp437(char32_t u);
// A text of code page 437 bytes as UTF-8.
std::string Cp437ToUtf8(const std::string& text);

}  // namespace dos
