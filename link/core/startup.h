// The link program's entry point: the start-up order, the banner, the command words and the usage text.
#pragma once

#include <string>
#include <vector>

namespace core {

// The banner line written after an empty line (never to the activity log).
extern const char* const kBannerLine;

// The usage text: the nine lines of the runs, then the sysop's words.
const std::vector<std::string>& UsageLines();

// After a command line without a command word: the usage text on standard error, and the alarm beep.
void ShowUsage();

// What --help shows on standard output: the banner line, the usage text, the switches and options.
std::string HelpText();

// The runs, by command word (compared after upper-casing the first argument).
enum class Command { None, NodeIn, NodeOut, HubIn, HubOut };
Command CommandFromWord(const std::string& word);

// The whole program: start-up in its fixed order, then one run or the usage text. Gives the exit code
// (0); a bad configuration or an unhandled file failure ends the program from inside with its code.
int LynterMain(int argc, const char* const* argv);

}  // namespace core
