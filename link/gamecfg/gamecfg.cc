// The game configuration reader: ORB.CFG read and checked line by line.
#include "dos/ascii.h"
#include "link/gamecfg/gamecfg.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace gamecfg {
namespace {

constexpr size_t kMaxWord = 64;

// ---- The character stream of the file -------------------------------------------------------

// Next character without taking it; -1 at the end of the file or at a Ctrl-Z.
int Peek(ConfigFile& f) {
  int c = dos::PeekChar(f.text);
  if (c < 0) dos::Check(dos::TakeReadError(f.text), "reading", f.name);
  return c;
}

int Get(ConfigFile& f) {
  int c = Peek(f);
  if (c >= 0) dos::GetChar(f.text);
  return c;
}

// ---- Numbers --------------------------------------------------------------------------------

// A decimal real number: optional sign, digits, optional point and digits, optional exponent.
bool ParseDecimal(const std::string& word, double& value) {
  value = 0;
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
    return i > start;
  };
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
  if (!digits()) return false;
  if (i < word.size() && word[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != word.size()) return false;
  const char* first = word.data() + (word[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(first, word.data() + word.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large for a real number: an infinite value, which every range refuses; too small: 0.
    size_t e = word.find_first_of("eE");
    bool tiny = e != std::string::npos && e + 1 < word.size() && word[e + 1] == '-';
    value = tiny ? 0.0 : (word[0] == '-' ? -HUGE_VAL : HUGE_VAL);
  }
  (void)end;
  return true;
}

std::string LineNumberText(uint8_t line) { return std::to_string(static_cast<unsigned>(line)); }

// ---- The rules of the lines -----------------------------------------------------------------

enum class LineKind {
  Text,    // a whole line, not checked
  Number,  // a number item checked against lower to upper; a report shows expected, the range text
  Letter,  // a letter line checked against expected, the set of letters
  Real,    // a number item that need only be a number; a report shows expected
};

// The rule for the lines first to last. keep: where the program keeps the line's value (the number
// cut towards zero), when it uses it.
struct LineRule {
  uint8_t first;
  uint8_t last;
  LineKind kind;
  double lower;
  double upper;
  const char* expected;
  int32_t GameConfig::*keep;
};

constexpr LineRule Text(uint8_t first, uint8_t last) { return {first, last, LineKind::Text, 0, 0, "", nullptr}; }
constexpr LineRule Number(uint8_t first, uint8_t last, double lower, double upper, const char* range_text,
                          int32_t GameConfig::*keep = nullptr) {
  return {first, last, LineKind::Number, lower, upper, range_text, keep};
}
constexpr LineRule Letter(uint8_t first, uint8_t last, const char* set) {
  return {first, last, LineKind::Letter, 0, 0, set, nullptr};
}
constexpr LineRule Real(uint8_t line) { return {line, line, LineKind::Real, 0, 0, "a number", nullptr}; }

constexpr LineRule kLineRules[] = {
    Text(1, 2),  // not used by the link
    Number(3, 7, 0, 255, "0-255"),
    Letter(8, 8, "YN"),
    Letter(9, 9, "ADFU"),
    Number(10, 11, -1, 255, "-1 - 255"),
    Number(12, 12, 0, 42, "0-42"),
    Number(13, 13, 0, 255, "0-255"),
    Letter(14, 14, "BD"),  // the screen output mode: both write to standard output here
    Number(15, 15, 7, 255, "7-255"),
    Letter(16, 16, "YN"),
    Number(17, 29, 0, 255, "0-255"),
    Number(30, 30, -32768, 32767, "-32768 to 32767", &GameConfig::ScoreFloor),
    Number(31, 31, 0, 255, "0-255"),
    Letter(32, 32, "HKP"),
    Letter(33, 33, "YN1"),
    Number(34, 34, 0, 255, "0-255"),
    Number(35, 35, 6, 65535, "6-65535", &GameConfig::WinningScore),
    Letter(36, 36, "YN"),
    Letter(37, 37, "ANP"),
    Letter(38, 38, "YN"),
    Text(39, 52),  // a list of numbers, hexadecimal pairs, names and paths: not checked
    Number(53, 58, 0, 255, "0-255"),
    Letter(59, 60, "ANP"),
    Real(61),
    Text(62, 62),
    Letter(63, 63, "YN"),
};

// The rules follow each other without a gap from line 1 to the last line.
constexpr bool CoversEveryLine() {
  int next = 1;
  for (const LineRule& rule : kLineRules) {
    if (rule.first != next || rule.last < rule.first) return false;
    next = rule.last + 1;
  }
  return next == kConfigLines + 1;
}
static_assert(CoversEveryLine(), "one rule for every line of ORB.CFG");

// Reads one line by its rule, reports a bad value and keeps a value the program uses.
void ReadByRule(ConfigFile& f, const LineRule& rule, uint8_t line, GameConfig& c) {
  switch (rule.kind) {
    case LineKind::Text:
      ReadTextLine(f);
      return;
    case LineKind::Letter:
      CheckLetter(f, ReadLetterItem(f), rule.expected, line);
      return;
    case LineKind::Number:
    case LineKind::Real: {
      NumberItem item = ReadNumberItem(f);
      if (!item.is_number) {
        ReportConfigError(f, line, rule.expected, "Not a number: " + item.word);
      } else if (rule.kind == LineKind::Real || CheckRange(f, item.value, rule.lower, rule.upper, line, rule.expected)) {
        if (rule.keep) c.*rule.keep = static_cast<int32_t>(std::trunc(item.value));
      }
      return;
    }
  }
}

}  // namespace

// ---- Command line ---------------------------------------------------------------------------

void ReadSwitches(const std::vector<std::string>& args, GameConfig& config) {
  config.ConfigFileName = kDefaultConfigName;
  config.SwitchPath.clear();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool name_switch = a == "/N" || a == "/n";
    bool path_switch = a == "/A" || a == "/a";
    if ((!name_switch && !path_switch) || i + 1 >= args.size()) continue;  // no value: ignored
    std::string value = dos::ArgumentToDosPath(args[i + 1]);
    // Both are host paths, taken whole whatever their length.
    if (name_switch) config.ConfigFileName = value;
    else config.SwitchPath = value;
  }
  if (!config.SwitchPath.empty() && config.SwitchPath.back() != '\\') {
    config.SwitchPath += '\\';
  }
}

void ReadSwitches(int argc, const char* const* argv, GameConfig& config) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  ReadSwitches(args, config);
}

// ---- The reading steps ----------------------------------------------------------------------

int OpenConfigFile(const std::string& name, ConfigFile& f) {
  f.name = name;
  f.failed = false;
  return dos::OpenText(name, f.text);
}

NumberItem ReadNumberItem(ConfigFile& f) {
  NumberItem item;
  int c;
  while ((c = Peek(f)) >= 0 && c <= 32) Get(f);
  while ((c = Peek(f)) > 32 && item.word.size() < kMaxWord) item.word += static_cast<char>(Get(f));
  if (item.word.empty()) return item;  // the end of the file: 0
  ReadTextLine(f, 0);  // the rest of its line
  item.is_number = ParseDecimal(item.word, item.value);
  return item;
}

std::string ReadTextLine(ConfigFile& f, size_t max_length) {
  std::string line;
  dos::Check(dos::ReadLine(f.text, line, max_length), "reading", f.name);
  return line;
}

char ReadLetterItem(ConfigFile& f) {
  std::string line = ReadTextLine(f);
  if (line.empty()) return 0;
  char c = line[0];
  return dos::UpperChar(c);
}

bool CheckRange(ConfigFile& f, double value, double lower, double upper, uint8_t line,
                const std::string& range_text) {
  if (std::isnan(value) || value > upper || value < lower) {
    char shown[32];
    std::snprintf(shown, sizeof shown, " (%.10g)", value);
    ReportConfigError(f, line, range_text, std::string("Value too big or too small") + shown);
    return false;
  }
  return true;
}

void CheckLetter(ConfigFile& f, char letter, const std::string& set, uint8_t line) {
  if (letter == 0) {
    ReportConfigError(f, line, set, "(empty line)");
  } else if (set.find(letter) == std::string::npos) {
    ReportConfigError(f, line, set, std::string(1, letter));
  }
}

void ReportConfigError(ConfigFile& f, uint8_t line, const std::string& expected, const std::string& read) {
  f.failed = true;
  if (f.problems) {
    f.problems->push_back({line, expected, read});
    return;
  }
  dos::ConsoleWriteLine("");
  dos::ConsoleWriteLine("Error in " + f.name + " on line " + LineNumberText(line) + "\a\a\a");
  dos::ConsoleWriteLine("Expected: " + expected);
  dos::ConsoleWriteLine("Read    : " + read);
  dos::ConsoleFlush();
  dos::PauseAtTerminal(5000);
  dos::ConsoleWriteLine("");
}

// ---- The whole file -------------------------------------------------------------------------

bool ReadGameConfig(GameConfig& c, std::vector<ConfigProblem>* problems) {
  if (c.ConfigFileName.empty()) c.ConfigFileName = kDefaultConfigName;
  ConfigFile f;
  c.OpenError = OpenConfigFile(c.ConfigFileName, f);
  if (c.OpenError != 0) return false;
  f.problems = problems;

  for (const LineRule& rule : kLineRules) {
    for (int line = rule.first; line <= rule.last; ++line) ReadByRule(f, rule, static_cast<uint8_t>(line), c);
  }

  int rc = dos::Close(f.text.file);
  if (rc != 0) dos::RunTimeError(rc, "closing", f.name);
  return !f.failed;
}

int LoadGameConfig(const std::vector<std::string>& args, GameConfig& config) {
  ReadSwitches(args, config);
  if (ReadGameConfig(config)) return 0;
  // The reports above say what was wrong in the file; a file that could not be opened is said here.
  std::string why = config.OpenError != 0 ? std::string(" (") + dos::ErrorMeaning(config.OpenError) + ")" : "";
  dos::ConsoleWriteLine("\aError reading " + config.ConfigFileName + why);
  dos::ConsoleFlush();
  return 1;
}

int LoadGameConfig(int argc, const char* const* argv, GameConfig& config) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return LoadGameConfig(args, config);
}

}  // namespace gamecfg
