// The game configuration reader: ORB.CFG read and checked line by line.
#include "dos/ascii.h"
#include "link/gamecfg/gamecfg.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "link/dosutil/files.h"
#include "link/gamecfg/text.h"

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

// Takes the rest of the current line and its end (CR LF, a lone CR or a lone LF).
void SkipLine(ConfigFile& f) {
  for (;;) {
    int c = Get(f);
    if (c < 0 || c == '\n') return;
    if (c == '\r') {
      if (Peek(f) == '\n') Get(f);
      return;
    }
  }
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

// A checked number line: read, report when not a number or out of range. True when the value may be
// stored.
bool CheckedNumber(ConfigFile& f, uint8_t line, double lower, double upper, const char* range_text,
                   double& value) {
  NumberItem item = ReadNumberItem(f);
  value = item.value;
  if (!item.is_number) {
    ReportConfigError(f, line, range_text, "Not a number: " + item.word);
    return false;
  }
  bool was_failed = f.failed;
  f.failed = false;
  CheckRange(f, item.value, lower, upper, line, range_text);
  bool ok = !f.failed;
  f.failed = f.failed || was_failed;
  return ok;
}

template <typename T>
void Number(ConfigFile& f, uint8_t line, double lower, double upper, const char* range_text, T& field) {
  double value = 0;
  if (CheckedNumber(f, line, lower, upper, range_text, value)) field = static_cast<T>(std::trunc(value));
}

char Letter(ConfigFile& f, uint8_t line, const char* set) {
  char letter = ReadLetterItem(f);
  CheckLetter(f, letter, set, line);
  return letter;
}

bool Flag(ConfigFile& f, uint8_t line) { return Letter(f, line, "YN") == 'Y'; }

int16_t ClampToInt16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

void ReadNumberList(ConfigFile& f, GameConfig& c) {
  std::string line = ReadTextLine(f);
  SqueezeBlanks(line);
  unsigned n = WordCount(line);
  for (unsigned k = 1; k <= n && k <= 255; ++k) c.NumberList[k - 1] = ClampToInt16(NumberFromText(NthWord(line, static_cast<uint8_t>(k))));
  // A line without numbers starts the list at 0.
  if (n == 0) c.NumberList[0] = 0;
  for (unsigned k = n == 0 ? 2 : n + 1; k <= 255; ++k) {
    c.NumberList[k - 1] = static_cast<int16_t>(static_cast<uint16_t>(c.NumberList[k - 2]) + 5u);
  }
}

void ReadNamedText(ConfigFile& f, NamedText& entry) {
  entry = NamedText{};
  SplitResult split = SplitAt(ReadTextLine(f), " ");
  if (!split.found) return;
  entry.Name = dos::UpperCase(TrimBlanks(split.before));
  entry.Text = TrimBlanks(split.after);
  if (!entry.Text.empty()) entry.Text = dos::UpperCase(entry.Text.substr(0, 1)) + entry.Text.substr(1);
  if (entry.Text.find(':') == std::string::npos) entry = NamedText{};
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
  SkipLine(f);
  item.is_number = ParseDecimal(item.word, item.value);
  return item;
}

std::string ReadTextLine(ConfigFile& f, size_t max_length) {
  std::string line;
  for (;;) {
    int c = Peek(f);
    if (c < 0) return line;
    if (c == '\r' || c == '\n') break;
    Get(f);
    if (line.size() < max_length) line += static_cast<char>(c);
  }
  SkipLine(f);
  return line;
}

char ReadLetterItem(ConfigFile& f) {
  std::string line = ReadTextLine(f);
  if (line.empty()) return 0;
  char c = line[0];
  return dos::UpperChar(c);
}

void CheckRange(ConfigFile& f, double value, double lower, double upper, uint8_t line,
                const std::string& range_text) {
  if (std::isnan(value) || value > upper || value < lower) {
    char shown[32];
    std::snprintf(shown, sizeof shown, " (%.10g)", value);
    ReportConfigError(f, line, range_text, std::string("Value too big or too small") + shown);
  }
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

uint16_t HexValue(const std::string& text) {
  std::string four = text.substr(0, 4);
  unsigned value = 0;
  unsigned weight = 1;
  for (size_t i = four.size(); i-- > 0;) {
    char c = four[i];
    unsigned digit;
    if (c == ' ') digit = 0;
    else if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else return 0;
    value += digit * weight;
    weight *= 16;
  }
  return static_cast<uint16_t>(value);
}

HexPair ParseHexPair(const std::string& line) {
  HexPair pair;
  SplitResult split = SplitAt(line, ",");
  if (split.found) pair.First = HexValue(TrimBlanks(split.before));
  std::string rest = TrimBlanks(split.after);
  size_t blank = rest.find(' ');
  if (blank != std::string::npos) rest = TrimBlanks(rest.substr(0, blank));
  uint16_t second = HexValue(rest);
  pair.Second = static_cast<uint8_t>(second > 255 ? 255 : second);  // above FF: kept as FF
  return pair;
}

// ---- The whole file -------------------------------------------------------------------------

bool ReadGameConfig(GameConfig& c, std::vector<ConfigProblem>* problems) {
  if (c.ConfigFileName.empty()) c.ConfigFileName = kDefaultConfigName;
  ConfigFile f;
  c.OpenError = OpenConfigFile(c.ConfigFileName, f);
  if (c.OpenError != 0) return false;
  f.problems = problems;

  ReadTextLine(f);  // lines 1 and 2 are not used here
  ReadTextLine(f);
  Number(f, 3, 0, 255, "0-255", c.Number03);
  Number(f, 4, 0, 255, "0-255", c.Number04);
  Number(f, 5, 0, 255, "0-255", c.Number05);
  Number(f, 6, 0, 255, "0-255", c.Number06);
  Number(f, 7, 0, 255, "0-255", c.Number07);
  c.Flag08 = Flag(f, 8);
  c.Player.Letter09 = Letter(f, 9, "ADFU");
  Number(f, 10, -1, 255, "-1 - 255", c.Number10);
  Number(f, 11, -1, 255, "-1 - 255", c.Number11);
  Number(f, 12, 0, 42, "0-42", c.Number12);
  Number(f, 13, 0, 255, "0-255", c.Number13);
  c.ScreenOutputMode = Letter(f, 14, "BD");
  Number(f, 15, 7, 255, "7-255", c.Number15);
  c.Flag16 = Flag(f, 16);
  for (int k = 0; k < 13; ++k) Number(f, static_cast<uint8_t>(17 + k), 0, 255, "0-255", c.NumberTable[k]);
  Number(f, 30, -32768, 32767, "-32768 to 32767", c.NumberTable[13]);
  Number(f, 31, 0, 255, "0-255", c.Number31);
  c.Letter32 = Letter(f, 32, "HKP");
  c.Letter33 = Letter(f, 33, "YN1");
  Number(f, 34, 0, 255, "0-255", c.NumberTable[14]);
  Number(f, 35, 6, 65535, "6-65535", c.WinningScore);
  c.Flag36 = Flag(f, 36);
  c.Letter37 = Letter(f, 37, "ANP");
  c.Flag38 = Flag(f, 38);
  ReadNumberList(f, c);
  for (HexPair& pair : c.HexPairs) pair = ParseHexPair(ReadTextLine(f));
  for (NamedText& entry : c.NamedTexts) ReadNamedText(f, entry);
  for (int k = 0; k < 6; ++k) Number(f, static_cast<uint8_t>(53 + k), 0, 255, "0-255", c.ByteTable[k]);
  c.Letter59 = Letter(f, 59, "ANP");
  c.Letter60 = Letter(f, 60, "ANP");
  NumberItem real = ReadNumberItem(f);
  if (real.is_number) c.Number61 = real.value;
  else ReportConfigError(f, 61, "a number", "Not a number: " + real.word);
  c.Player.Text62 = ReadTextLine(f, 17);
  c.Player.Flag63 = Flag(f, 63);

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
