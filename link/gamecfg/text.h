// Small text operations for taking configuration lines apart. Positions count from 1; a blank is the
// character 32 only. Texts are at most 255 characters.
#pragma once

#include <cstdint>
#include <string>

namespace gamecfg {

// The number at the start of a text: leading blanks skipped, an optional sign, then decimal digits or
// '$' and hexadecimal digits. When the whole text does not convert, the part before the first character
// that fails (or that would overflow 32 bits) is converted; when that fails too, 0.
int32_t NumberFromText(const std::string& text);

// Without leading and trailing blanks.
std::string TrimBlanks(const std::string& text);

// TrimBlanks, then every run of blanks inside the text becomes one blank. Changes the text in place.
void SqueezeBlanks(std::string& text);

// True when pos >= 2, the character before pos is a blank and the one at pos is not.
bool IsWordStart(const std::string& text, uint8_t pos);

// Number of blank-separated words, 0 to 255.
uint8_t WordCount(const std::string& text);

// The n-th blank-separated word (n of 0 counts as 1); empty when there are fewer than n words.
std::string NthWord(const std::string& text, uint8_t n);

// Splits at the first occurrence of the delimiter. found is false, and before and after are empty, when
// the text or the delimiter is empty or the delimiter does not occur.
struct SplitResult {
  std::string before;
  std::string after;
  bool found = false;
};
SplitResult SplitAt(const std::string& text, const std::string& delimiter);

}  // namespace gamecfg
