/*
 * Checks that a parameter text will reach an outside program as the listed words. Each word is
 * tested alone first, then the words are joined with single blanks and compared with the text.
 */
#include "link/transport/words.h"

namespace transport {

std::string WordsProblem(const std::string& text, const std::vector<Word>& words) {
  for (const Word& w : words) {
    if (w.text.empty()) return std::string(w.what) + " is empty";
    // The explicit length 3 keeps the NUL in the set; without it the string would end after the
    // tab.
    if (w.text.find_first_of(std::string(" \t\0", 3)) != std::string::npos)
      return std::string(w.what) + " holds a blank, a tab or a NUL character";
  }
  std::string joined;
  for (const Word& w : words) joined += (joined.empty() ? "" : " ") + w.text;
  // The match is exact, so "a  b" with two blanks fails for the words a and b.
  if (text != joined) return "the text does not split into its words";
  return "";
}

}  // namespace transport
