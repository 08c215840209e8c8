// Game file names, ages, the change list and the packet counter.
#include "dos/ascii.h"
#include "link/core/gamefiles.h"

#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/dosutil/stamp.h"
#include "link/gamecfg/text.h"
#include "link/transport/log.h"
#include "link/transport/settings.h"

namespace core {
namespace {

// A word read from a file, fit to be shown in a log line: at most 20 characters, control characters
// and bytes above 126 shown as '?'.
std::string Printable(const std::string& word) {
  dos::ShowRule rule;
  rule.max_length = 20;
  rule.mark_cut = true;
  rule.replace_high = true;
  return dos::Printable(word, rule);
}

// A game number token: decimal digits only, 0 to 255.
bool ParseGameNumber(const std::string& token, int& n) {
  if (token.empty() || token.size() > 8) return false;
  int value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return false;
  n = value;
  return true;
}

}  // namespace

std::string GameNumberText(int n) {
  std::string digits = dosutil::NumberToText(n);
  return digits.size() == 1 ? "0" + digits : digits;
}

std::string GameFileName(const std::string& prefix, int n, const std::string& extension) {
  return prefix + GameNumberText(n) + extension;
}

bool LocalGameExists(const transport::WorkDirsRecord& dirs, int n) {
  return dosutil::FileExists(dirs.GameDir + GameFileName("ORB", n, ".DAT"));
}

bool IncomingGameExists(const transport::WorkDirsRecord& dirs, int n) {
  return dosutil::FileExists(dirs.InFilesDir + GameFileName("ORB", n, ".DAT"));
}

bool IncomingNewGameExists(const transport::WorkDirsRecord& dirs, int n) {
  return dosutil::FileExists(dirs.InFilesDir + GameFileName("NEW", n, ".DAT"));
}

bool IncomingScoreExists(const transport::WorkDirsRecord& dirs, int n) {
  return dosutil::FileExists(dirs.InFilesDir + GameFileName("SCORE", n, ".ORB"));
}

uint16_t GameAge(const std::string& directory, int n) {
  std::string path = directory + GameFileName("ORB", n, ".DAT");
  if (!dosutil::FileExists(path)) return 0;
  dos::TextReader reader;
  dos::Check(dos::OpenText(path, reader), "opening", path);
  std::string line;
  for (int number = 1; number <= kAgeLine; ++number) {
    if (dos::Eof(reader)) return kShortFileAge;  // the file ends before the age line
    dos::Check(dos::ReadLine(reader, line), "reading", path);
  }
  int32_t age = gamecfg::NumberFromText(line);
  if (age < 0 || age > 65535) return 0;
  return static_cast<uint16_t>(age);
}

uint8_t NextPacketNumber(const transport::WorkDirsRecord& dirs) {
  std::string path = dirs.GameDir + kPacketCounterName;
  uint8_t value = 1;
  {
    dos::File file;
    int rc = dos::Open(path, dos::Access::Read, file);
    if (rc == 0) {
      unsigned char byte = 0;
      size_t got = 0;
      dos::Check(dos::Read(file, &byte, 1, got), "reading", path);
      // An empty counter counts as 0; after 255 comes 1, never 0.
      int last = got == 1 ? byte : 0;
      value = static_cast<uint8_t>(last >= 255 ? 1 : last + 1);
      dos::Close(file);
    } else if (rc != dos::kFileNotFound && rc != dos::kPathNotFound) {
      dos::RunTimeError(rc, "opening", path);
    }
  }
  dos::Check(dos::ReplaceWholeFile(path, std::string(1, static_cast<char>(value))), "writing", path);
  return value;
}

ChangeListResult ReadChangeList(const transport::WorkDirsRecord& dirs) {
  ChangeListResult result;
  std::string path = dirs.GameDir + kChangeListName;
  if (!dosutil::FileExists(path)) return result;
  dos::TextReader reader;
  if (dos::OpenText(path, reader) != 0) return result;
  result.found = true;
  transport::LogLine("Processing LYNTER.$$$");
  std::string line;
  while (!dos::Eof(reader)) {
    dos::Check(dos::ReadLine(reader, line), "reading", path);
    if (line.empty()) continue;
    char record = line[0];
    if (record == 'S') {
      result.list.ScoresChanged = true;
    } else if (record == 'N' || record == 'U') {
      std::string token;
      dos::Check(dos::ReadToken(reader, token), "reading", path);
      int n = 0;
      if (!ParseGameNumber(token, n)) {
        std::string kind(1, record);
        if (token.empty()) {
          transport::LogLine(" Skipping " + kind + " record of LYNTER.$$$: no game number follows it");
        } else {
          transport::LogLine(" Skipping " + kind + " record of LYNTER.$$$: \"" + Printable(token) +
                             "\" is not a game number from 0 to 255");
        }
        continue;
      }
      (record == 'N' ? result.list.NewGames : result.list.UpdatedGames).set(static_cast<size_t>(n));
    }
  }
  reader = dos::TextReader();  // closes the file before it is deleted
  dos::Check(dos::Delete(path), "deleting", path);
  return result;
}

}  // namespace core
