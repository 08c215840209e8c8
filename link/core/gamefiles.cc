// Game file names, ages, the change list and the packet counter.
#include "dos/ascii.h"
#include "link/core/gamefiles.h"

#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/dosutil/stamp.h"
#include "link/gamecfg/text.h"
#include "link/transport/digest.h"
#include "link/transport/log.h"
#include "link/transport/settings.h"

namespace core {
namespace {

// A word read from a file, fit to be shown in a log line: at most 20 characters, control characters
// and bytes above 126 shown as '?'.
std::string Printable(const std::string& word) {
  return dos::Printable(word, {.max_length = 20, .mark_cut = true, .replace_high = true});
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

ChangeListResult ReadChangeListFile(const std::string& path) {
  ChangeListResult result;
  if (!dosutil::FileExists(path)) return result;
  dos::TextReader reader;
  // A list that is there but cannot be opened (an I/O error) is not an empty one: it stays for the next run.
  if (int rc = dos::OpenText(path, reader); rc != 0) dos::RunTimeError(rc, "opening", path);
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
  return result;
}

namespace {

ClaimEntry Entry(char kind, int game = 0, int packet = 0) {
  ClaimEntry e;
  e.kind = kind;
  e.game = game;
  e.packet = packet;
  return e;
}

std::string JournalPath(const transport::WorkDirsRecord& dirs) { return dirs.GameDir + kClaimJournalName; }
std::string ClaimedListPath(const transport::WorkDirsRecord& dirs) { return dirs.GameDir + kClaimedListName; }

// One line per entry: kind, game, packet, also-new flag, digest ("-" for none), done flag; the digest of
// the claimed list last taken in on an "M" line.
std::string JournalText(const Claim& claim) {
  std::string text;
  if (!claim.merged.empty()) text += "M " + claim.merged + "\r\n";
  for (const ClaimEntry& e : claim.entries) {
    text += std::string(1, e.kind) + " " + std::to_string(e.game) + " " + std::to_string(e.packet) + " " +
            (e.also_new ? "1" : "0") + " " + (e.before.empty() ? "-" : e.before) + " " + (e.done ? "1" : "0") +
            "\r\n";
  }
  return text;
}

bool ParseJournalLine(const std::string& line, Claim& claim) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() == 2 && words[0] == "M") {
    claim.merged = words[1];
    return true;
  }
  if (words.size() != 6 || words[0].size() != 1 || std::string("NUSGH").find(words[0][0]) == std::string::npos)
    return false;
  ClaimEntry e;
  e.kind = words[0][0];
  if (!ParseGameNumber(words[1], e.game) || !ParseGameNumber(words[2], e.packet)) return false;
  e.also_new = words[3] == "1";
  e.before = words[4] == "-" ? std::string() : words[4];
  e.done = words[5] == "1";
  claim.entries.push_back(e);
  return true;
}

bool Waiting(const Claim& claim, char kind, int game) {
  for (const ClaimEntry& e : claim.entries)
    if (e.kind == kind && e.game == game && !e.done) return true;
  return false;
}

// Adds what a change list names to the claim, in the order the run sends it.
void AddChanges(const transport::WorkDirsRecord& dirs, bool hub, const ChangeList& list, Claim& claim) {
  if (hub) {
    GameSet games = list.NewGames | list.UpdatedGames;
    for (int i = 1; i <= 255; ++i) {
      if (games.test(static_cast<size_t>(i)) && !Waiting(claim, 'G', i)) claim.entries.push_back(Entry('G', i));
    }
    if (list.ScoresChanged && !Waiting(claim, 'H', 0)) claim.entries.push_back(Entry('H'));
    return;
  }
  // The counter advances once per new game application and once per score update.
  for (int q = 1; q <= 255; ++q) {
    if (!list.NewGames.test(static_cast<size_t>(q)) || Waiting(claim, 'N', q)) continue;
    claim.entries.push_back(Entry('N', q, NextPacketNumber(dirs)));
  }
  for (int q = 1; q <= 255; ++q) {
    if (!list.UpdatedGames.test(static_cast<size_t>(q)) || Waiting(claim, 'U', q)) continue;
    ClaimEntry e = Entry('U', q);
    e.also_new = list.NewGames.test(static_cast<size_t>(q));
    claim.entries.push_back(e);
  }
  if (list.ScoresChanged) claim.entries.push_back(Entry('S', 0, NextPacketNumber(dirs)));
}

void LogFileError(const std::string& what, const std::string& file, int rc, const std::string& then) {
  transport::LogError(" Error " + what + " " + file + ": " + dos::ErrorMeaning(rc) + "; " + then);
}

// Takes the claimed list LYNTER.CL$ into the journal, then deletes it. A game appending to it through a
// handle it opened before the claim is waited for until it closes the list (for a bounded time), and
// caught by reading it again until it stays the same where the host cannot tell that it has closed it.
constexpr int kGameWriteWaitMilliseconds = 2000;
bool MergeClaimedList(const transport::WorkDirsRecord& dirs, bool hub, Claim& claim) {
  const std::string claimed = ClaimedListPath(dirs);
  // A game that opened LYNTER.$$$ before the claim and has not yet written its record and closed it.
  dos::WaitUntilNoWriter(claimed, kGameWriteWaitMilliseconds);
  std::string seen;
  for (int pass = 0; pass < 10; ++pass) {
    std::string now = FileFingerprint(claimed);
    if (now == seen) break;
    const Claim before = claim;
    AddChanges(dirs, hub, ReadChangeListFile(claimed).list, claim);
    claim.merged = now;
    if (int rc = SaveClaim(dirs, claim); rc != dos::kOk) {
      LogFileError("writing", JournalPath(dirs), rc, "the changes wait in " + claimed + " for the next run");
      claim = before;  // only what the journal on disk holds is worked on
      return false;
    }
    seen = now;
  }
  if (int rc = dos::Delete(claimed); rc != dos::kOk) {
    LogFileError("deleting", claimed, rc, "its changes are taken and it is deleted by the next run");
    return true;
  }
  claim.merged.clear();
  SaveClaim(dirs, claim);  // best effort: a stale digest only matters with a second claimed list of equal bytes
  return true;
}

}  // namespace

int SaveClaim(const transport::WorkDirsRecord& dirs, const Claim& claim) {
  const std::string path = JournalPath(dirs);
  if (claim.entries.empty() && claim.merged.empty()) {
    if (!dosutil::FileExists(path)) return dos::kOk;
    int rc = dos::Delete(path);
    if (rc == dos::kOk) rc = dos::SyncDirectory(dirs.GameDir);
    return rc;
  }
  return dos::ReplaceWholeFile(path, JournalText(claim));
}

void FinishClaim(const transport::WorkDirsRecord& dirs, Claim& claim) {
  std::vector<ClaimEntry> left;
  for (const ClaimEntry& e : claim.entries)
    if (!e.done) left.push_back(e);
  claim.entries = left;
  if (int rc = SaveClaim(dirs, claim); rc != dos::kOk) {
    LogFileError("writing", JournalPath(dirs), rc, "the next run takes it up as it was");
  }
}

bool ClaimChanges(const transport::WorkDirsRecord& dirs, bool hub, Claim& claim) {
  claim = Claim{};
  const std::string journal = JournalPath(dirs);
  const std::string claimed = ClaimedListPath(dirs);
  if (dosutil::FileExists(journal)) {
    dos::TextReader reader;
    dos::Check(dos::OpenText(journal, reader), "opening", journal);
    std::string line;
    while (!dos::Eof(reader)) {
      dos::Check(dos::ReadLine(reader, line, dos::kMaxPathText), "reading", journal);
      if (!line.empty() && !ParseJournalLine(line, claim))
        transport::LogError(" Skipping a line of " + journal + " that is not a claimed change: " + Printable(line));
    }
    claim.taken_up = true;
    transport::LogLine(" Taking up the changes an earlier run claimed and has not sent yet (" +
                       std::string(kClaimJournalName) + ")");
  }
  // A list claimed by a run that stopped before (or just after) taking it in.
  if (dosutil::FileExists(claimed)) {
    if (!claim.merged.empty() && FileFingerprint(claimed) == claim.merged) {
      dos::Delete(claimed);  // taken in already; one that cannot be deleted now is tried by the next run
    } else if (!MergeClaimedList(dirs, hub, claim)) {
      return false;
    }
  }
  // The digest only guards a claimed list that is still there: a journal left holding nothing else is
  // deleted, or it would stay for good when no change follows.
  if (!claim.merged.empty() && !dosutil::FileExists(claimed)) {
    claim.merged.clear();
    SaveClaim(dirs, claim);  // best effort: a stale digest only matters with a second claimed list of equal bytes
  }
  const std::string list = dirs.GameDir + kChangeListName;
  if (!dosutil::FileExists(list) || dosutil::FileExists(claimed)) return true;
  if (int rc = dos::Rename(list, claimed); rc != dos::kOk) {
    LogFileError("claiming", list, rc, "its changes wait for the next run");
    return true;
  }
  dos::SyncDirectory(dirs.GameDir);
  return MergeClaimedList(dirs, hub, claim);
}

}  // namespace core
