// Score combining. The master list is loaded once, every entry of the update is added to it in
// memory, and the files are written once at the end: first WINNERS.TOP when a contest was won, then
// WINNERS.ORB (or its removal when the contest closed without a carry), each replaced atomically.
//
// Adding one entry to the list keeps the order of all other entries; it only takes out the entries
// of the same Name (their scores go into the player's total), drops entries at or below the floor,
// and puts the player's entry in front of the first entry whose score is lower than the total. The
// in-memory list is a sequence of blocks, each with the lowest score it holds, and a tree over those
// minimums, so finding that place and taking entries out cost a few steps and one block, never the
// whole list. The entries point into the files' text, read once, instead of holding copies of it.
#include "dos/ascii.h"
#include "link/scores/scores.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "dos/dos.h"

namespace scores {
namespace {

constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kNoScore = std::numeric_limits<int64_t>::max();
constexpr size_t kBlock = 256;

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

// A score file's text, split into entries the way the run time's text reader splits it. The entries
// point into the text (which must outlive them): one list of a million players holds its file's bytes
// once, and a few words per entry beside them.
struct TextRef {
  uint64_t bits = 0;  // offset << 16 | length; bit 63: which text
};

constexpr uint64_t kSecondText = uint64_t{1} << 63;

TextRef MakeRef(bool second, size_t offset, size_t length) {
  return TextRef{(second ? kSecondText : 0) | (static_cast<uint64_t>(offset) << 16) | static_cast<uint64_t>(length)};
}

struct Entry {
  int64_t score = 0;
  TextRef name;
  TextRef info;
};

// The two texts the entries point into: the master list's and the update's.
struct Texts {
  const std::string* first = nullptr;
  const std::string* second = nullptr;
  std::string_view View(TextRef r) const {
    const char* base = (r.bits & kSecondText) ? second->data() : first->data();
    return std::string_view(base + ((r.bits & ~kSecondText) >> 16), r.bits & 0xffff);
  }
};

// The first entry (from 1) whose score line is not a number, and that line's score token; 0: none.
struct BadEntry {
  size_t entry = 0;
  std::string token;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Splits a score file's text: a Ctrl-Z ends it; each entry is a score token (blanks and line ends before
// it skipped, the rest of its line passed over) and two lines cut to 17 characters; a line ends at CR LF,
// a lone CR or a lone LF. totals: scores must be 32-bit totals.
void ParseScoreText(const std::string& text, bool second, bool totals, std::vector<Entry>& entries, BadEntry& bad) {
  const char* p = text.data();
  size_t n = text.find('\x1a');
  if (n == std::string::npos) n = text.size();
  auto skip_rest_of_line = [&](size_t& i) {
    while (i < n && !IsLineEnd(p[i])) ++i;
    if (i < n && p[i] == '\r') {
      ++i;
      if (i < n && p[i] == '\n') ++i;
    } else if (i < n) {
      ++i;
    }
  };
  auto line = [&](size_t& i) {
    const size_t start = i;
    while (i < n && !IsLineEnd(p[i]) && i - start < kFieldLength) ++i;
    const TextRef ref = MakeRef(second, start, i - start);
    skip_rest_of_line(i);
    return ref;
  };
  size_t i = 0;
  std::string token;
  while (i < n) {
    while (i < n && IsBlank(p[i])) ++i;
    const size_t token_start = i;
    while (i < n && !IsBlank(p[i])) ++i;
    token.assign(p + token_start, i - token_start);
    skip_rest_of_line(i);
    Entry e;
    e.name = line(i);
    e.info = line(i);
    bool number = ParseScore(token, e.score);
    if (totals && (e.score < kMin32 || e.score > kMax32)) number = false;
    if (!number && bad.entry == 0) {
      bad.entry = entries.size() + 1;
      bad.token = token;
    }
    entries.push_back(e);
  }
}

// Reads a whole file. 0, or the error of opening it; a failed read ends the program.
int ReadScoreText(const std::string& file, std::string& text) {
  dos::File f;
  int rc = dos::Open(file, dos::Access::Read, f);
  if (rc != 0) return rc;
  int64_t size = 0;
  dos::Check(dos::Size(f, size), "reading", file);
  text.clear();
  text.resize(static_cast<size_t>(size) + 1);  // one byte more: a file that grew is read to its end
  size_t have = 0;
  for (;;) {
    if (have == text.size()) text.resize(text.size() * 2);
    size_t got = 0;
    dos::Check(dos::Read(f, text.data() + have, text.size() - have, got), "reading", file);
    if (got == 0) break;
    have += got;
  }
  text.resize(have);
  dos::Close(f);
  return 0;
}

// The master list while an update is combined.
//
// Names are found through an open-addressing table of entry numbers keyed by the upper-cased Name.
// The list order is a sequence of blocks of entry numbers, each with the lowest score it holds; a
// tree over the blocks' minimums, in list order, finds the first block holding a score lower than a
// given one in a few steps, so adding a player costs the same whatever the length of the list.
struct FastList {
  struct Block {
    std::vector<uint32_t> items;
    std::vector<int32_t> scores;  // the items' scores, side by side for the scans
    int64_t min = kNoScore;
  };
  Texts texts;
  std::vector<Entry> pool;
  std::vector<uint32_t> block_of;
  std::vector<char> alive;
  std::vector<Block> blocks;      // storage, by block number
  std::vector<uint32_t> order;    // block numbers in list order
  std::vector<uint32_t> slot_of;  // block number -> its place in order
  std::vector<int64_t> tree;      // minimums: leaves from `leaves` on, in list order
  size_t leaves = 0;
  // The table: kEmptySlot, kGoneSlot, or the entry number in the low id_bits bits and bits of its
  // name's hash above them, so that a probe rarely has to look at the name itself.
  std::vector<uint32_t> names;
  size_t names_used = 0;  // slots not empty (live and gone)
  int id_bits = 0;
  std::vector<uint32_t> maybe_low;  // entries that may be at or below the floor
  bool exists = false;

  static constexpr uint32_t kEmptySlot = UINT32_MAX;
  static constexpr uint32_t kGoneSlot = UINT32_MAX - 1;

  std::string_view Name(uint32_t id) const { return texts.View(pool[id].name); }

  // The comparison key of Name: the letters a to z upper-cased (as NameKey).
  static unsigned char Fold(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
  }

  static uint64_t KeyHash(std::string_view name) {
    uint64_t h = 1469598103934665603ull;
    for (char c : name) h = (h ^ Fold(c)) * 1099511628211ull;
    return h ^ (h >> 29);
  }

  static bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (Fold(a[k]) != Fold(b[k])) return false;
    return true;
  }

  // A table with room for `count` names at most 70 % full, and for entry numbers below `ids`.
  void SizeNames(size_t count, size_t ids) {
    size_t slots = 16;
    while (slots * 7 < count * 10) slots *= 2;
    names.assign(slots, kEmptySlot);
    names_used = 0;
    id_bits = 1;
    while (id_bits < 32 && (uint64_t{1} << id_bits) < ids + 3) ++id_bits;
  }

  uint32_t IdOf(uint32_t slot) const {
    return id_bits >= 32 ? slot : slot & static_cast<uint32_t>((uint64_t{1} << id_bits) - 1);
  }
  uint32_t SlotOf(uint32_t id, uint64_t hash) const {
    return id_bits >= 32 ? id : static_cast<uint32_t>((hash >> 40) << id_bits) | id;
  }

  void Clear() {
    pool.clear();
    block_of.clear();
    alive.clear();
    blocks.clear();
    order.clear();
    std::fill(names.begin(), names.end(), kEmptySlot);
    names_used = 0;
    maybe_low.clear();
    Rebuild();
  }

  // The table again with only the live entries, larger when they fill more than a third of it.
  void Rehash(size_t ids) {
    size_t live = 0;
    for (uint32_t x : names) live += x < kGoneSlot;
    std::vector<uint32_t> old = std::move(names);
    const int old_bits = id_bits;
    SizeNames(3 * (live + 1), std::max(ids, 2 * pool.size()));
    for (uint32_t x : old)
      if (x < kGoneSlot) AddName(old_bits >= 32 ? x : x & static_cast<uint32_t>((uint64_t{1} << old_bits) - 1));
  }

  void AddName(uint32_t id) {
    if ((names_used + 1) * 10 > names.size() * 7 || (uint64_t{id} + 3) > (uint64_t{1} << id_bits))
      Rehash(uint64_t{id} + 1);
    const size_t mask = names.size() - 1;
    const uint64_t hash = KeyHash(Name(id));
    size_t k = hash & mask;
    while (names[k] != kEmptySlot) k = (k + 1) & mask;
    names[k] = SlotOf(id, hash);
    ++names_used;
  }

  // Calls f(slot) for every live entry of the name's key.
  template <typename F>
  void ForEachNamed(std::string_view name, F f) {
    if (names.empty()) return;
    const size_t mask = names.size() - 1;
    const uint64_t hash = KeyHash(name);
    const uint32_t tag = SlotOf(0, hash);
    for (size_t k = hash & mask; names[k] != kEmptySlot; k = (k + 1) & mask) {
      const uint32_t x = names[k];
      if (x != kGoneSlot && (x ^ tag) == IdOf(x) && SameKey(Name(IdOf(x)), name)) f(k);
    }
  }

  // The memory the look-up of a name will touch, fetched ahead in three steps while other entries are
  // combined: the table slot; the entry it holds (the first one); that entry's name and block.
  void Prefetch(std::string_view name, int step) const {
    if (names.empty()) return;
    const size_t k = KeyHash(name) & (names.size() - 1);
    if (step == 0) {
      __builtin_prefetch(&names[k]);
      return;
    }
    const uint32_t x = names[k];
    if (x >= kGoneSlot) return;
    const uint32_t id = IdOf(x);
    if (id >= pool.size()) return;
    if (step == 1) {
      __builtin_prefetch(&pool[id]);
      __builtin_prefetch(&block_of[id]);
      return;
    }
    __builtin_prefetch(texts.View(pool[id].name).data());
    __builtin_prefetch(blocks[block_of[id]].items.data());
  }

  void RemoveName(uint32_t id) {
    ForEachNamed(Name(id), [&](size_t k) {
      if (IdOf(names[k]) == id) names[k] = kGoneSlot;
    });
  }

  uint32_t NewEntry(const Entry& e) {
    uint32_t id = static_cast<uint32_t>(pool.size());
    pool.push_back(e);
    block_of.push_back(0);
    alive.push_back(1);
    AddName(id);
    return id;
  }

  // Scores in the list are 32-bit totals: the reader refuses a master list with others, and a total
  // outside 32 bits is never combined. (A list handed to CombineInMemory is taken as such a list.)
  static int32_t Score32(int64_t score) {
    return static_cast<int32_t>(std::clamp<int64_t>(score, kMin32, kMax32));
  }

  // The tree after the order of the blocks changed.
  void Rebuild() {
    leaves = 1;
    while (leaves < order.size()) leaves *= 2;
    tree.assign(2 * leaves, kNoScore);
    slot_of.assign(blocks.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
      slot_of[order[k]] = static_cast<uint32_t>(k);
      tree[leaves + k] = blocks[order[k]].min;
    }
    for (size_t k = leaves - 1; k >= 1; --k) tree[k] = std::min(tree[2 * k], tree[2 * k + 1]);
  }

  void SetMin(uint32_t block, int64_t min) {
    blocks[block].min = min;
    size_t k = leaves + slot_of[block];
    tree[k] = min;
    for (k /= 2; k >= 1; k /= 2) {
      const int64_t m = std::min(tree[2 * k], tree[2 * k + 1]);
      if (tree[k] == m) break;
      tree[k] = m;
    }
  }

  void Recompute(uint32_t block) {
    int64_t min = kNoScore;
    for (int32_t score : blocks[block].scores) min = std::min<int64_t>(min, score);
    SetMin(block, min);
  }

  // The first place in list order whose block holds a score lower than `score`; order.size() when none.
  size_t FirstBlockBelow(int64_t score) const {
    if (order.empty() || tree[1] >= score) return order.size();
    size_t k = 1;
    while (k < leaves) k = tree[2 * k] < score ? 2 * k : 2 * k + 1;
    return k - leaves;
  }

  // Takes the entries already in the pool as the list, in their order, with room for `more` to come.
  void Load(size_t more, int64_t floor) {
    const size_t count = pool.size();
    pool.reserve(count + more);
    block_of.reserve(count + more);
    alive.reserve(count + more);
    SizeNames(count + more, count + more);
    constexpr uint32_t kAhead = 16;  // the table slots of names further on are fetched meanwhile
    for (uint32_t id = 0; id < count; ++id) {
      if (id + kAhead < count) __builtin_prefetch(&names[KeyHash(Name(id + kAhead)) & (names.size() - 1)], 1);
      if (id % kBlock == 0) {
        blocks.emplace_back();
        blocks.back().items.reserve(kBlock);
        blocks.back().scores.reserve(kBlock);
        order.push_back(static_cast<uint32_t>(blocks.size() - 1));
      }
      if (pool[id].score <= floor) maybe_low.push_back(id);
      block_of.push_back(static_cast<uint32_t>(blocks.size() - 1));
      alive.push_back(1);
      AddName(id);
      Block& b = blocks.back();
      b.items.push_back(id);
      b.scores.push_back(Score32(pool[id].score));
      b.min = std::min<int64_t>(b.min, b.scores.back());
    }
    Rebuild();
  }

  // Takes an entry out of its block (not out of the names; the caller does that).
  void Remove(uint32_t id) {
    if (!alive[id]) return;
    alive[id] = 0;
    const uint32_t block = block_of[id];
    Block& b = blocks[block];
    auto it = std::find(b.items.begin(), b.items.end(), id);
    if (it != b.items.end()) {
      b.scores.erase(b.scores.begin() + (it - b.items.begin()));
      b.items.erase(it);
    }
    if (Score32(pool[id].score) == b.min) Recompute(block);
  }

  // Puts a new entry after every entry of the longest run from the front whose scores are all at
  // least its score.
  void Insert(const Entry& e) {
    const int64_t total = e.score;
    const uint32_t id = NewEntry(e);
    size_t slot = FirstBlockBelow(total);
    size_t at = 0;
    if (slot < order.size()) {
      const Block& b = blocks[order[slot]];
      while (b.scores[at] >= total) ++at;
    } else {
      // No lower score anywhere: at the end, in the last block.
      if (order.empty()) {
        blocks.emplace_back();
        order.push_back(static_cast<uint32_t>(blocks.size() - 1));
        Rebuild();
      }
      slot = order.size() - 1;
      at = blocks[order[slot]].items.size();
    }
    const uint32_t target = order[slot];
    Block& b = blocks[target];
    b.items.insert(b.items.begin() + static_cast<std::ptrdiff_t>(at), id);
    b.scores.insert(b.scores.begin() + static_cast<std::ptrdiff_t>(at), Score32(total));
    block_of[id] = target;
    if (total < b.min) SetMin(target, total);
    if (b.items.size() > 2 * kBlock) Split(slot);
  }

  void Split(size_t slot) {
    const uint32_t from = order[slot];
    blocks.emplace_back();
    const uint32_t to = static_cast<uint32_t>(blocks.size() - 1);
    Block& a = blocks[from];
    Block& b = blocks[to];
    const size_t half = a.items.size() / 2;
    b.items.assign(a.items.begin() + static_cast<std::ptrdiff_t>(half), a.items.end());
    b.scores.assign(a.scores.begin() + static_cast<std::ptrdiff_t>(half), a.scores.end());
    a.items.resize(half);
    a.scores.resize(half);
    for (uint32_t id : b.items) block_of[id] = to;
    for (uint32_t k : {from, to}) {
      int64_t min = kNoScore;
      for (int32_t score : blocks[k].scores) min = std::min<int64_t>(min, score);
      blocks[k].min = min;
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(slot + 1), to);
    Rebuild();
  }

  // Calls f(entry) for every entry in list order.
  template <typename F>
  void ForEach(F f) const {
    for (uint32_t k : order)
      for (uint32_t id : blocks[k].items) f(pool[id]);
  }

  ScoreEntry ToScoreEntry(const Entry& e) const {
    return ScoreEntry{e.score, std::string(texts.View(e.name)), std::string(texts.View(e.info))};
  }

  std::vector<ScoreEntry> Entries() const {
    std::vector<ScoreEntry> out;
    ForEach([&](const Entry& e) { out.push_back(ToScoreEntry(e)); });
    return out;
  }
};

void AddOne(FastList& list, const Entry& entry, size_t number, const ScoreSettings& settings, const ScoreLog& log,
            CombineOutcome& outcome) {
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
  const std::string_view name = list.texts.View(entry.name);
  int64_t total = entry.score;
  std::vector<size_t> found;
  list.ForEachNamed(name, [&](size_t k) {
    found.push_back(k);
    total += list.pool[list.IdOf(list.names[k])].score;
  });
  if (total < kMin32 || total > kMax32) {
    Error(log, " Score total out of range, entry not combined.");
    Line(log, "  File        = " + settings.UpdateName);
    Line(log, "  Entry       = " + std::to_string(number));
    Line(log, "  Name        = " + Printable(std::string(name)));
    Line(log, "  Total       = " + std::to_string(total));
    return;
  }
  outcome.touched = true;
  for (size_t k : found) {
    const uint32_t id = list.IdOf(list.names[k]);
    list.names[k] = FastList::kGoneSlot;
    list.Remove(id);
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
  if (total > floor) list.Insert(Entry{total, entry.name, entry.info});
  for (uint32_t id : list.maybe_low) {
    if (list.alive[id] && list.pool[id].score <= floor) {
      list.Remove(id);
      list.RemoveName(id);
    }
  }
  list.maybe_low.clear();

  if (won) {
    outcome.standings.push_back(list.Entries());
    outcome.winners.push_back(list.ToScoreEntry(Entry{winning, entry.name, entry.info}));
    list.Clear();
    list.exists = false;
    if (carry > 0) AddOne(list, Entry{carry, entry.name, entry.info}, number, settings, log, outcome);
  }
}

// Adds the update's entries one by one to the list (loaded, or none when exists is false).
void Combine(FastList& list, const std::vector<Entry>& update, const ScoreSettings& settings, const ScoreLog& log,
             CombineOutcome& outcome) {
  constexpr size_t kAhead[3] = {12, 6, 3};
  for (size_t i = 0; i < update.size(); ++i) {
    for (int step = 0; step < 3; ++step)
      if (i + kAhead[step] < update.size()) list.Prefetch(list.texts.View(update[i + kAhead[step]].name), step);
    const Entry& e = update[i];
    if (e.score < -32768 || e.score > 32767) {
      Error(log, " Score gain out of range, entry not combined.");
      Line(log, "  File        = " + settings.UpdateName);
      Line(log, "  Entry       = " + std::to_string(i + 1));
      Line(log, "  Name        = " + Printable(std::string(list.texts.View(e.name))));
      Line(log, "  Gain        = " + std::to_string(e.score));
      continue;
    }
    AddOne(list, e, i + 1, settings, log, outcome);
  }
}

// One score file entry's text appended to out.
void AppendEntry(std::string& out, int64_t score, std::string_view name, std::string_view info) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, score);
  (void)ec;
  out.append(digits, end);
  out += "\r\n";
  out.append(name);
  out += "\r\n";
  out.append(info);
  out += "\r\n";
}

// Writes the list to a file, replaced atomically, a block of text at a time.
void WriteList(const std::string& file, const FastList& list) {
  constexpr size_t kChunk = 1 << 20;
  dos::Replacement r;
  int rc = dos::BeginReplace(file, r);
  std::string chunk;
  chunk.reserve(kChunk + 64);
  list.ForEach([&](const Entry& e) {
    AppendEntry(chunk, e.score, list.texts.View(e.name), list.texts.View(e.info));
    if (chunk.size() >= kChunk && rc == 0) {
      rc = dos::WriteReplacement(r, chunk);
      chunk.clear();
    }
  });
  if (rc == 0) rc = dos::WriteReplacement(r, chunk);
  if (rc == 0) rc = dos::Commit(r);
  if (rc != 0) {
    dos::Abandon(r);
    dos::RunTimeError(rc, "writing", file);
  }
}

void WriteList(const std::string& file, const std::vector<ScoreEntry>& entries) {
  dos::Check(dos::ReplaceWholeFile(file, FormatEntries(entries)), "writing", file);
}

// The number for the name a refused update is kept under: BADSC001.ORB to BADSC999.ORB.
std::string KeepUpdate(const ScoreSettings& settings) {
  for (int n = 1; n <= 999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "BADSC%03d.ORB", n);
    uint8_t attributes = 0;
    if (dos::GetAttributes(name, attributes) != dos::kFileNotFound) continue;
    if (!settings.KeptDir.empty() && dos::GetAttributes(settings.KeptDir + name, attributes) != dos::kFileNotFound)
      continue;
    int rc = dos::Rename(settings.UpdateFile, settings.KeptDir + name);
    if (rc != 0) dos::RunTimeError(rc, "renaming", settings.UpdateFile);
    return name;
  }
  return "";
}

void ReportRefused(const ScoreLog& log, const std::string& file, const BadEntry& bad, const std::string& kept_as,
                   const ScoreSettings& settings) {
  Error(log, " Score update not combined: a score in " + file + " is not a number.");
  Line(log, "  File        = " + file);
  Line(log, "  Entry       = " + std::to_string(bad.entry));
  Line(log, "  Score line  = " + Printable(bad.token));
  if (kept_as.empty()) {
    Line(log, "  Kept as     = " + settings.UpdateName + " (no free BADSCnnn.ORB name)");
  } else {
    Line(log, "  Kept as     = " + kept_as);
  }
}

bool FileThere(const std::string& file) {
  uint8_t attributes = 0;
  return dos::GetAttributes(file, attributes) == 0;
}

// Combines the update's entries (pointing into update_text) into the files. Returns the report.
CombineReport CombineIntoFiles(const ScoreSettings& settings, const std::string& update_text,
                               const std::vector<Entry>& update, const ScoreLog& log) {
  CombineReport report;
  report.result = CombineResult::Combined;
  if (update.empty()) return report;

  std::string master_text;
  FastList list;
  list.texts = Texts{&master_text, &update_text};
  int rc = ReadScoreText(settings.WinnersFile, master_text);
  if (rc == dos::kFileNotFound) {
    list.exists = false;
  } else if (rc != 0) {
    dos::RunTimeError(rc, "reading", settings.WinnersFile);
  } else {
    // Room for as many entries as the text could hold: only what is used takes memory.
    list.pool.reserve(master_text.size() / 4 + update.size() + 16);
    BadEntry bad;
    ParseScoreText(master_text, false, true, list.pool, bad);
    if (bad.entry != 0) {
      report.result = CombineResult::UpdateKept;
      report.kept_as = KeepUpdate(settings);
      ReportRefused(log, settings.WinnersName, bad, report.kept_as, settings);
      return report;
    }
    list.exists = true;
    list.Load(update.size() + 16, settings.ScoreFloor);
  }

  const bool old_top = FileThere(settings.TopFile);
  CombineOutcome outcome;
  Combine(list, update, settings, log, outcome);
  report.contests_won = static_cast<int>(outcome.standings.size());
  if (!outcome.touched) return report;

  if (!outcome.standings.empty()) {
    if (old_top || outcome.standings.size() > 1) {
      Error(log, " " + settings.TopName + " of an earlier win replaced before the Hall of Fame took it in.");
      for (size_t i = 0; i + 1 < outcome.winners.size(); ++i) {
        Line(log, "  Replaced    = " + Printable(outcome.winners[i].Name));
      }
      Line(log, "  Now stands  = " + Printable(outcome.winners.back().Name));
    }
    WriteList(settings.TopFile, outcome.standings.back());
  }
  if (list.exists) {
    WriteList(settings.WinnersFile, list);
  } else {
    rc = dos::Delete(settings.WinnersFile);
    if (rc != 0 && rc != dos::kFileNotFound) dos::RunTimeError(rc, "deleting", settings.WinnersFile);
  }
  return report;
}

// The text of a list of entries for the entries to point into, and the entries.
void ToText(const std::vector<ScoreEntry>& from, bool second, std::string& text, std::vector<Entry>& entries) {
  size_t bytes = 0;
  for (const ScoreEntry& e : from) bytes += e.Name.size() + e.Info.size();
  text.reserve(bytes);
  entries.reserve(from.size());
  for (const ScoreEntry& e : from) {
    Entry x;
    x.score = e.Score;
    x.name = MakeRef(second, text.size(), e.Name.size());
    text += e.Name;
    x.info = MakeRef(second, text.size(), e.Info.size());
    text += e.Info;
    entries.push_back(x);
  }
}

}  // namespace

int ReadScoreEntries(const std::string& file, std::vector<ScoreEntry>& entries, bool totals, size_t& bad_entry) {
  std::string text;
  int rc = ReadScoreText(file, text);
  if (rc != 0) return rc;
  std::vector<Entry> parsed;
  BadEntry bad;
  ParseScoreText(text, false, totals, parsed, bad);
  bad_entry = bad.entry;
  const Texts texts{&text, &text};
  for (const Entry& e : parsed)
    entries.push_back(ScoreEntry{e.score, std::string(texts.View(e.name)), std::string(texts.View(e.info))});
  return 0;
}

ScoreSettings GameScoreSettings(int32_t score_floor, uint32_t winning_score) {
  ScoreSettings settings;
  settings.ScoreFloor = score_floor;
  settings.WinningScore = winning_score;
  return settings;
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
  std::string master_text, update_text;
  std::vector<Entry> update_entries;
  ToText(update, true, update_text, update_entries);
  FastList fast;
  fast.texts = Texts{&master_text, &update_text};
  fast.exists = list.exists;
  if (list.exists) {
    ToText(list.entries, false, master_text, fast.pool);
    fast.Load(update.size() + 16, settings.ScoreFloor);
  }
  list.entries.clear();
  Combine(fast, update_entries, settings, log, outcome);
  list.exists = fast.exists;
  if (fast.exists) list.entries = fast.Entries();
}

CombineReport CombineScores(const ScoreSettings& settings, const ScoreLog& log) {
  CombineReport report;
  std::string text;
  int rc = ReadScoreText(settings.UpdateFile, text);
  if (rc == dos::kFileNotFound) return report;
  if (rc != 0) dos::RunTimeError(rc, "reading", settings.UpdateFile);
  std::vector<Entry> update;
  BadEntry bad;
  ParseScoreText(text, true, false, update, bad);
  if (bad.entry != 0) {
    report.result = CombineResult::UpdateKept;
    report.kept_as = KeepUpdate(settings);
    ReportRefused(log, settings.UpdateName, bad, report.kept_as, settings);
    return report;
  }
  return CombineIntoFiles(settings, text, update, log);
}

void AddScore(const ScoreSettings& settings, const std::string& name, const std::string& info, int64_t gain,
              const ScoreLog& log) {
  std::string text;
  std::vector<Entry> update;
  ToText({ScoreEntry{gain, name.substr(0, kFieldLength), info.substr(0, kFieldLength)}}, true, text, update);
  CombineIntoFiles(settings, text, update, log);
}

}  // namespace scores
