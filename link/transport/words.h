// Parameter texts for outside programs: each argument must arrive as exactly one word.
#pragma once

#include <string>
#include <vector>

namespace transport {

struct Word {
  std::string text;
  const char* what;  // what the word is, for the report ("the zip password")
};

// Empty when the text, split the way the program runner splits it, gives exactly these words; otherwise
// the reason it would not ("the zip password holds a blank or a tab").
std::string WordsProblem(const std::string& text, const std::vector<Word>& words);

}  // namespace transport
