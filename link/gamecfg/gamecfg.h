// The game's configuration file ORB.CFG: read and checked once at start-up.
//
// Start-up calls LoadGameConfig(argc, argv, config) once, before the banner, and ends the program with
// the code it gives when that is not 0:
//
//   gamecfg::GameConfig config;
//   if (int code = gamecfg::LoadGameConfig(argc, argv, config)) dos::Exit(code);
//
// Every bad value is reported on the console with its line number; all lines are still read, so one run
// shows every bad value. A missing file or any reported value gives 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace gamecfg {

inline constexpr const char* kDefaultConfigName = "ORB.CFG";
constexpr int kConfigLines = 63;

struct GameConfig {
  // From the command line.
  std::string ConfigFileName;  // "ORB.CFG" unless /N gives another
  std::string SwitchPath;      // empty unless /A gives a directory; then ends in a backslash
  int OpenError = 0;           // the DOS error of opening the file; 0 when it was opened

  // From the file: the values the program uses. Every line from 1 to kConfigLines is read and checked
  // by one table of rules (gamecfg.cc); the others are not kept.
  int32_t ScoreFloor = 0;    // line 30, -32768 to 32767
  int32_t WinningScore = 0;  // line 35, 6 to 65535
};

// Takes /N (configuration file name) and /A (directory) from the command line. args are the arguments
// after the program name. "/N", "/n", "/A" and "/a" exactly are switches, anywhere; the argument after
// a switch is its value, converted by dos::ArgumentToDosPath and taken whole (a host path); a later
// switch overrides an earlier one; a switch without a value after it is ignored. Sets ConfigFileName
// ("ORB.CFG" by default) and SwitchPath (a backslash appended when missing).
void ReadSwitches(const std::vector<std::string>& args, GameConfig& config);
void ReadSwitches(int argc, const char* const* argv, GameConfig& config);

// One bad value, as a report names it.
struct ConfigProblem {
  uint8_t line = 0;
  std::string expected;
  std::string read;
};

// Reads and checks the file config.ConfigFileName (set ReadSwitches first). True when the file was
// opened and no value was reported; the record is filled as far as the reading got. With problems
// given, each bad value is added there instead of being reported on the console.
bool ReadGameConfig(GameConfig& config, std::vector<ConfigProblem>* problems = nullptr);

// ReadSwitches, then ReadGameConfig. On failure writes BEL "Error reading " and the file name to the
// console and gives 1, the exit code; 0 otherwise.
int LoadGameConfig(int argc, const char* const* argv, GameConfig& config);
int LoadGameConfig(const std::vector<std::string>& args, GameConfig& config);

// ---------------------------------------------------------------------------------------------
// The line-by-line steps of the reader.

// The open configuration file and the read-failed mark.
struct ConfigFile {
  dos::TextReader text;  // the file under the text rules (a Ctrl-Z ends it)
  std::string name;      // ConfigFileName, named by every report
  bool failed = false;   // set by every report
  std::vector<ConfigProblem>* problems = nullptr;  // when set, reports are collected here, not shown
};
// 0 or the DOS error of the open.
int OpenConfigFile(const std::string& name, ConfigFile& file);

// A number item: blanks and control characters (also line ends) skipped, then a word of up to 64
// characters read as a decimal real number, then the rest of its line skipped. At the end of the file
// the value is 0. is_number is false when the word is not a decimal number (value 0).
struct NumberItem {
  double value = 0;
  bool is_number = true;
  std::string word;
};
NumberItem ReadNumberItem(ConfigFile& file);

// A whole line, cut to max_length; the rest of a longer line is skipped. Empty past the end.
std::string ReadTextLine(ConfigFile& file, size_t max_length = 255);

// The first character of the next line, upper-cased (a to z only); 0 for an empty line.
char ReadLetterItem(ConfigFile& file);

// Reports "Value too big or too small" when value < lower or value > upper; false then.
bool CheckRange(ConfigFile& file, double value, double lower, double upper, uint8_t line,
                const std::string& range_text);
// Reports when the letter is not in the set (an empty line, letter 0, is reported too).
void CheckLetter(ConfigFile& file, char letter, const std::string& set, uint8_t line);

// The report block: an empty line; "Error in <file> on line <n>" and three BELs; "Expected: <text>";
// "Read    : <text>"; a 5-second pause (only at a terminal); an empty line. Sets the read-failed mark.
void ReportConfigError(ConfigFile& file, uint8_t line, const std::string& expected, const std::string& read);

}  // namespace gamecfg
