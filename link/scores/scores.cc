// Score combining. The master list is loaded once, every entry of the update is added to it in
// memory, and the files are written once at the end: first WINNERS.TOP when a contest was won, then
// WINNERS.ORB (or its removal when the contest closed without a carry), each replaced atomically.
//
// Adding one entry to the list keeps the order of all other entries; it only takes out the entries
// of the same Name (their scores go into the player's total), drops entries at or below the floor,
// and puts the player's entry in front of the first entry whose score is lower than the total. The
// in-memory list is a sequence of blocks, each with the lowest score it holds, so finding that place
// and taking entries out cost a scan of the block minimums and one block, never the whole list.
#include "dos/ascii.h"
#include "link/scores/scores.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "dos/dos.h"

namespace scores {
namespace {

constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kNoScore = std::numeric_limits<int64_t>::max();
constexpr size_t kBlock = 256;

ScoreSettings g_settings;

void Line(const ScoreLog& log, const std::string& text) {
  if (log.LogLine) log.LogLine(text);
}

void Error(const ScoreLog& log, const std::string& text) {
  if (log.LogError) {
    log.LogError(text);
  } else {
    Line(log, text);
  }
}

// Text from a file, shown in a log line: control characters become '?'.
std::string Printable(const std::string& text) {
  dos::ShowRule rule;
  rule.max_length = kFieldLength;
  return dos::Printable(text, rule);
}

// A score as written in the files: an optional sign and decimal digits. An empty token (the end of
// the file reached) reads as 0. Huge values saturate far outside the 32-bit range.
bool ParseScore(const std::string& token, int64_t& value) {
  value = 0;
  if (token.empty()) return true;
  size_t i = 0;
  bool negative = false;
  if (token[0] == '-' || token[0] == '+') {
    negative = token[0] == '-';
    i = 1;
  }
  if (i == token.size()) return false;
  int64_t v = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    if (c < '0' || c > '9') return false;
    if (v < (int64_t{1} << 40)) v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Reads a score file into raw entries. Returns the open/read error (0, or 2 when it does not exist).
// bad_entry is the 1-based number of the first entry whose score line is not a number (0: none).
struct ReadOutcome {
  int error = 0;
  size_t bad_entry = 0;
  std::string bad_token;
};

ReadOutcome ReadScoreFile(const std::string& file, std::vector<ScoreEntry>& entries, bool totals) {
  ReadOutcome out;
  dos::TextReader reader;
  out.error = dos::OpenText(file, reader);
  if (out.error != 0) return out;
  std::string token;
  while (!dos::Eof(reader)) {
    ScoreEntry e;
    int rc = dos::ReadToken(reader, token);
    if (rc == 0) rc = dos::ReadLine(reader, e.Name, kFieldLength);
    if (rc == 0) rc = dos::ReadLine(reader, e.Info, kFieldLength);
    if (rc != 0) dos::RunTimeError(rc, "reading", file);
    bool number = ParseScore(token, e.Score);
    if (totals && (e.Score < kMin32 || e.Score > kMax32)) number = false;
    if (!number && out.bad_entry == 0) {
      out.bad_entry = entries.size() + 1;
      out.bad_token = token;
    }
    entries.push_back(std::move(e));
  }
  dos::Close(reader.file);
  return out;
}

// The master list while an update is combined.
struct FastList {
  struct Block {
    std::vector<uint32_t> items;
    int64_t min = kNoScore;
  };
  std::vector<ScoreEntry> pool;
  std::vector<uint32_t> block_of;
  std::vector<char> alive;
  std::vector<Block> blocks;   // storage, by block number
  std::vector<uint32_t> order;  // block numbers in list order
  std::unordered_map<std::string, std::vector<uint32_t>> by_name;  // live entries per NameKey
  std::vector<uint32_t> maybe_low;  // entries that may be at or below the floor
  bool exists = false;

  void Clear() {
    pool.clear();
    block_of.clear();
    alive.clear();
    blocks.clear();
    order.clear();
    by_name.clear();
    maybe_low.clear();
  }

  uint32_t NewEntry(ScoreEntry e) {
    uint32_t id = static_cast<uint32_t>(pool.size());
    by_name[NameKey(e.Name)].push_back(id);
    pool.push_back(std::move(e));
    block_of.push_back(0);
    alive.push_back(1);
    return id;
  }

  void Recompute(Block& b) {
    b.min = kNoScore;
    for (uint32_t id : b.items) b.min = std::min(b.min, pool[id].Score);
  }

  void Load(std::vector<ScoreEntry>&& entries, int64_t floor) {
    Clear();
    pool.reserve(entries.size() + 64);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i % kBlock == 0) {
        blocks.emplace_back();
        order.push_back(static_cast<uint32_t>(blocks.size() - 1));
      }
      bool low = entries[i].Score <= floor;
      uint32_t id = NewEntry(std::move(entries[i]));
      if (low) maybe_low.push_back(id);
      block_of[id] = static_cast<uint32_t>(blocks.size() - 1);
      Block& b = blocks.back();
      b.items.push_back(id);
      b.min = std::min(b.min, pool[id].Score);
    }
  }

  // Takes an entry out of its block (not out of by_name; the caller does that).
  void Remove(uint32_t id) {
    if (!alive[id]) return;
    alive[id] = 0;
    Block& b = blocks[block_of[id]];
    auto it = std::find(b.items.begin(), b.items.end(), id);
    if (it != b.items.end()) b.items.erase(it);
    if (pool[id].Score == b.min) Recompute(b);
  }

  void RemoveFromName(uint32_t id) {
    auto it = by_name.find(NameKey(pool[id].Name));
    if (it == by_name.end()) return;
    auto& ids = it->second;
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    if (ids.empty()) by_name.erase(it);
  }

  // Puts a new entry after every entry of the longest run from the front whose scores are all at
  // least its score.
  void Insert(ScoreEntry e) {
    int64_t total = e.Score;
    uint32_t id = NewEntry(std::move(e));
    uint32_t target = UINT32_MAX;
    size_t at = 0;
    size_t slot = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      Block& b = blocks[order[k]];
      if (b.min < total) {
        target = order[k];
        slot = k;
        while (pool[b.items[at]].Score >= total) ++at;
        break;
      }
    }
    if (target == UINT32_MAX) {
      // No lower score anywhere: at the end, in the last block.
      if (order.empty()) {
        blocks.emplace_back();
        order.push_back(static_cast<uint32_t>(blocks.size() - 1));
      }
      slot = order.size() - 1;
      target = order[slot];
      at = blocks[target].items.size();
    }
    Block& b = blocks[target];
    b.items.insert(b.items.begin() + static_cast<std::ptrdiff_t>(at), id);
    b.min = std::min(b.min, total);
    block_of[id] = target;
    if (b.items.size() > 2 * kBlock) Split(slot);
  }

  void Split(size_t slot) {
    uint32_t from = order[slot];
    blocks.emplace_back();
    uint32_t to = static_cast<uint32_t>(blocks.size() - 1);
    Block& a = blocks[from];
    Block& b = blocks[to];
    size_t half = a.items.size() / 2;
    b.items.assign(a.items.begin() + static_cast<std::ptrdiff_t>(half), a.items.end());
    a.items.resize(half);
    for (uint32_t id : b.items) block_of[id] = to;
    Recompute(a);
    Recompute(b);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(slot + 1), to);
  }

  std::vector<ScoreEntry> Entries() const {
    std::vector<ScoreEntry> out;
    for (uint32_t k : order) {
      for (uint32_t id : blocks[k].items) out.push_back(pool[id]);
    }
    return out;
  }
};

void AddOne(FastList& list, const ScoreEntry& entry, size_t number, const ScoreSettings& settings,
            const ScoreLog& log, CombineOutcome& outcome) {
  const int64_t floor = settings.ScoreFloor;
  if (!list.exists) {
    // A new master list: the entry alone, neither floor nor winning score tested.
    list.Clear();
    list.exists = true;
    uint32_t id = static_cast<uint32_t>(list.pool.size());
    list.Insert(entry);
    list.maybe_low.push_back(id);
    outcome.touched = true;
    return;
  }
  const std::string key = NameKey(entry.Name);
  int64_t total = entry.Score;
  auto found = list.by_name.find(key);
  if (found != list.by_name.end()) {
    for (uint32_t id : found->second) total += list.pool[id].Score;
  }
  if (total < kMin32 || total > kMax32) {
    Error(log, " Score total out of range, entry not combined.");
    Line(log, "  File        = " + settings.UpdateFile);
    Line(log, "  Entry       = " + std::to_string(number));
    Line(log, "  Name        = " + Printable(entry.Name));
    Line(log, "  Total       = " + std::to_string(total));
    return;
  }
  outcome.touched = true;
  if (found != list.by_name.end()) {
    std::vector<uint32_t> ids = std::move(found->second);
    list.by_name.erase(found);
    for (uint32_t id : ids) list.Remove(id);
  }
  // The player's place is found among all held entries, also those about to be dropped at the
  // floor: a dropped entry still ends the run of higher scores in front of the player.
  const int64_t winning = settings.WinningScore;
  const bool won = total >= winning;
  int64_t carry = 0;
  if (won) {
    carry = total - winning;
    total = winning;
  }
  if (total > floor) list.Insert(ScoreEntry{total, entry.Name, entry.Info});
  for (uint32_t id : list.maybe_low) {
    if (list.alive[id] && list.pool[id].Score <= floor) {
      list.Remove(id);
      list.RemoveFromName(id);
    }
  }
  list.maybe_low.clear();

  if (won) {
    outcome.standings.push_back(list.Entries());
    outcome.winners.push_back(ScoreEntry{winning, entry.Name, entry.Info});
    list.Clear();
    list.exists = false;
    if (carry > 0) AddOne(list, ScoreEntry{carry, entry.Name, entry.Info}, number, settings, log, outcome);
  }
}

// The number for the name a refused update is kept under: BADSC001.ORB to BADSC999.ORB.
std::string KeepUpdate(const ScoreSettings& settings) {
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "BADSC%03d.ORB", n);
    uint8_t attributes = 0;
    if (dos::GetAttributes(name, attributes) != dos::kFileNotFound) continue;
    int rc = dos::Rename(settings.UpdateFile, name);
    if (rc != 0) dos::RunTimeError(rc, "renaming", settings.UpdateFile);
    return name;
  }
  return "";
}

void ReportRefused(const ScoreLog& log, const std::string& file, const ReadOutcome& bad,
                   const std::string& kept_as, const ScoreSettings& settings) {
  Error(log, " Score update not combined: a score in " + file + " is not a number.");
  Line(log, "  File        = " + file);
  Line(log, "  Entry       = " + std::to_string(bad.bad_entry));
  Line(log, "  Score line  = " + Printable(bad.bad_token));
  if (kept_as.empty()) {
    Line(log, "  Kept as     = " + settings.UpdateFile + " (no free BADSCnnn.ORB name)");
  } else {
    Line(log, "  Kept as     = " + kept_as);
  }
}

void WriteList(const std::string& file, const std::vector<ScoreEntry>& entries) {
  dos::Check(dos::ReplaceWholeFile(file, FormatEntries(entries)), "writing", file);
}

bool FileThere(const std::string& file) {
  uint8_t attributes = 0;
  return dos::GetAttributes(file, attributes) == 0;
}

// Combines raw update entries into the files. Returns the report; kept_as is filled by the caller.
CombineReport CombineIntoFiles(const std::vector<ScoreEntry>& update, const ScoreLog& log) {
  const ScoreSettings& settings = g_settings;
  CombineReport report;
  report.result = CombineResult::Combined;
  if (update.empty()) return report;

  MasterList master;
  std::vector<ScoreEntry> entries;
  ReadOutcome read = ReadScoreFile(settings.WinnersFile, entries, true);
  if (read.error == dos::kFileNotFound) {
    master.exists = false;
  } else if (read.error != 0) {
    dos::RunTimeError(read.error, "reading", settings.WinnersFile);
  } else if (read.bad_entry != 0) {
    report.result = CombineResult::UpdateKept;
    report.kept_as = KeepUpdate(settings);
    ReportRefused(log, settings.WinnersFile, read, report.kept_as, settings);
    return report;
  } else {
    master.exists = true;
    master.entries = std::move(entries);
  }

  const bool old_top = FileThere(settings.TopFile);
  CombineOutcome outcome;
  CombineInMemory(master, update, settings, log, outcome);
  report.contests_won = static_cast<int>(outcome.standings.size());
  if (!outcome.touched) return report;

  if (!outcome.standings.empty()) {
    if (old_top || outcome.standings.size() > 1) {
      Error(log, " " + settings.TopFile + " of an earlier win replaced before the Hall of Fame took it in.");
      for (size_t i = 0; i + 1 < outcome.winners.size(); ++i) {
        Line(log, "  Replaced    = " + Printable(outcome.winners[i].Name));
      }
      Line(log, "  Now stands  = " + Printable(outcome.winners.back().Name));
    }
    WriteList(settings.TopFile, outcome.standings.back());
  }
  if (master.exists) {
    WriteList(settings.WinnersFile, master.entries);
  } else {
    int rc = dos::Delete(settings.WinnersFile);
    if (rc != 0 && rc != dos::kFileNotFound) dos::RunTimeError(rc, "deleting", settings.WinnersFile);
  }
  return report;
}

}  // namespace

ScoreSettings& Settings() { return g_settings; }

int ReadScoreEntries(const std::string& file, std::vector<ScoreEntry>& entries, bool totals, size_t& bad_entry) {
  ReadOutcome read = ReadScoreFile(file, entries, totals);
  bad_entry = read.bad_entry;
  return read.error;
}

void InitScoreFiles(int32_t score_floor, uint32_t winning_score) {
  g_settings.WinnersFile = kWinnersName;
  g_settings.UpdateFile = kUpdateName;
  g_settings.TopFile = kTopName;
  g_settings.ScoreFloor = score_floor;
  g_settings.WinningScore = winning_score;
}

std::string NameKey(const std::string& name) { return dos::UpperCase(name); }

std::string FormatEntries(const std::vector<ScoreEntry>& entries) {
  std::string out;
  out.reserve(entries.size() * 32);
  for (const ScoreEntry& e : entries) {
    out += std::to_string(e.Score);
    out += "\r\n";
    out += e.Name;
    out += "\r\n";
    out += e.Info;
    out += "\r\n";
  }
  return out;
}

void CombineInMemory(MasterList& list, const std::vector<ScoreEntry>& update, const ScoreSettings& settings,
                     const ScoreLog& log, CombineOutcome& outcome) {
  FastList fast;
  fast.exists = list.exists;
  if (list.exists) fast.Load(std::move(list.entries), settings.ScoreFloor);
  list.entries.clear();
  for (size_t i = 0; i < update.size(); ++i) {
    const ScoreEntry& e = update[i];
    if (e.Score < -32768 || e.Score > 32767) {
      Error(log, " Score gain out of range, entry not combined.");
      Line(log, "  File        = " + settings.UpdateFile);
      Line(log, "  Entry       = " + std::to_string(i + 1));
      Line(log, "  Name        = " + Printable(e.Name));
      Line(log, "  Gain        = " + std::to_string(e.Score));
      continue;
    }
    AddOne(fast, e, i + 1, settings, log, outcome);
  }
  list.exists = fast.exists;
  if (fast.exists) list.entries = fast.Entries();
}

CombineReport CombineScores(const ScoreLog& log) {
  const ScoreSettings& settings = g_settings;
  CombineReport report;
  std::vector<ScoreEntry> update;
  ReadOutcome read = ReadScoreFile(settings.UpdateFile, update, false);
  if (read.error == dos::kFileNotFound) return report;
  if (read.error != 0) dos::RunTimeError(read.error, "reading", settings.UpdateFile);
  if (read.bad_entry != 0) {
    report.result = CombineResult::UpdateKept;
    report.kept_as = KeepUpdate(settings);
    ReportRefused(log, settings.UpdateFile, read, report.kept_as, settings);
    return report;
  }
  return CombineIntoFiles(update, log);
}

void AddScore(const std::string& name, const std::string& info, int64_t gain, const ScoreLog& log) {
  CombineIntoFiles({ScoreEntry{gain, name.substr(0, kFieldLength), info.substr(0, kFieldLength)}}, log);
}

}  // namespace scores
