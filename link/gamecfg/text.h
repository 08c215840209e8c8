// Numbers written in configuration and game files: the number at the start of a line. A blank is the
// character 32 only; texts are at most 255 characters.
#pragma once

#include <cstdint>
#include <string>

namespace gamecfg {

// The number at the start of a text: leading blanks skipped, an optional sign, then decimal digits or
// '$' and hexadecimal digits. When the whole text does not convert, the part before the first character
// that fails (or that would overflow 32 bits) is converted; when that fails too, 0.
int32_t NumberFromText(const std::string& text);

}  // namespace gamecfg
