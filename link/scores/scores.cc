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
bool ParseScore(std::string_view token, int64_t& value) {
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

// Where an entry's Name and Info lie: their offsets in one of the two texts an update is combined from
// (the master list's, or the update's with kInUpdate) and their lengths (at most 17). Offsets are 32
// bits: a score file is at most 4 GiB, as any DOS file is (ReadScoreText refuses a larger one).
struct Fields {
  uint32_t name = 0;
  uint32_t info = 0;
  uint8_t name_length = 0;
  uint8_t info_length = 0;
  uint8_t flags = 0;
};

constexpr uint8_t kInUpdate = 1;  // the fields lie in the update's text
constexpr uint8_t kNamed = 2;     // the entry has a Named record (entries of the list only)
constexpr uint64_t kMaxText = UINT32_MAX;

// An entry of the master list: its 32-bit total and its fields, 16 bytes beside the text they point into.
struct Entry {
  int32_t score = 0;
  Fields fields;
};
static_assert(sizeof(Entry) == 16, "an entry of the list is four words");

// An entry of the update: the score as read, checked against the 16-bit range when it is combined.
struct Gain {
  int64_t score = 0;
  Fields fields;
};

// The two texts the entries point into: the master list's and the update's.
struct Texts {
  const std::string* master = nullptr;
  const std::string* update = nullptr;
  const char* Base(const Fields& f) const { return (f.flags & kInUpdate) ? update->data() : master->data(); }
  std::string_view Name(const Fields& f) const { return std::string_view(Base(f) + f.name, f.name_length); }
  std::string_view Info(const Fields& f) const { return std::string_view(Base(f) + f.info, f.info_length); }
};

// The first entry (from 1) whose score line is not a number, and that line's score token; 0: none.
struct BadEntry {
  size_t entry = 0;
  std::string token;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Splits a score file's text the way the run time's text reader splits it, calling add(score, fields)
// for each entry: a Ctrl-Z ends it; each entry is a score token (blanks and line ends before it skipped,
// the rest of its line passed over) and two lines cut to 17 characters; a line ends at CR LF, a lone CR
// or a lone LF. totals: scores must be 32-bit totals. The text is at most kMaxText bytes.
template <typename Add>
void ParseScoreText(const std::string& text, uint8_t flags, bool totals, BadEntry& bad, Add add) {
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
  auto line = [&](size_t& i, uint32_t& offset, uint8_t& length) {
    const size_t start = i;
    while (i < n && !IsLineEnd(p[i]) && i - start < kFieldLength) ++i;
    offset = static_cast<uint32_t>(start);
    length = static_cast<uint8_t>(i - start);
    skip_rest_of_line(i);
  };
  size_t i = 0;
  size_t count = 0;
  while (i < n) {
    while (i < n && IsBlank(p[i])) ++i;
    const size_t token_start = i;
    while (i < n && !IsBlank(p[i])) ++i;
    const std::string_view token(p + token_start, i - token_start);
    skip_rest_of_line(i);
    Fields f;
    f.flags = flags;
    line(i, f.name, f.name_length);
    line(i, f.info, f.info_length);
    int64_t score = 0;
    bool number = ParseScore(token, score);
    if (totals && (score < kMin32 || score > kMax32)) number = false;
    ++count;
    if (!number && bad.entry == 0) {
      bad.entry = count;
      bad.token = std::string(token);
    }
    add(score, f);
  }
}

// Reads a whole file. 0, or the error of opening it; a failed read ends the program, and so does a file
// larger than a DOS file can be (not enough memory for it).
int ReadScoreText(const std::string& file, std::string& text) {
  dos::File f;
  int rc = dos::Open(file, dos::Access::Read, f);
  if (rc != 0) return rc;
  int64_t size = 0;
  dos::Check(dos::Size(f, size), "reading", file);
  if (static_cast<uint64_t>(size) > kMaxText) dos::RunTimeError(dos::kNotEnoughMemory, "reading", file);
  text.clear();
  text.resize(static_cast<size_t>(size) + 1);  // one byte more: a file that grew is read to its end
  size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (have > kMaxText) dos::RunTimeError(dos::kNotEnoughMemory, "reading", file);
      text.resize(text.size() * 2);
    }
    size_t got = 0;
    dos::Check(dos::Read(f, text.data() + have, text.size() - have, got), "reading", file);
    if (got == 0) break;
    have += got;
  }
  if (have > kMaxText) dos::RunTimeError(dos::kNotEnoughMemory, "reading", file);
  text.resize(have);
  dos::Close(f);
  return 0;
}

// The comparison key of Name: the letters a to z upper-cased (as NameKey).
unsigned char Fold(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

uint64_t KeyHash(std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ Fold(c)) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

// The keys of the names an update brings, as a filter of bits: only these names are ever looked up
// while the update is combined, so the master list's other entries stay out of the name table. Each key
// sets four bits of one word, chosen by its hash; with 16 bits per key about one name in a hundred that
// the update does not bring passes the filter, and its entry takes a slot of the table without need.
struct KeySet {
  std::vector<uint64_t> words;
  int shift = 63;

  static uint64_t Bits(uint64_t hash) {
    return (uint64_t{1} << (hash & 63)) | (uint64_t{1} << ((hash >> 6) & 63)) |
           (uint64_t{1} << ((hash >> 12) & 63)) | (uint64_t{1} << ((hash >> 18) & 63));
  }

  void Build(const std::vector<Gain>& update, const Texts& texts) {
    size_t size = 2;
    while (size * 4 < update.size()) size *= 2;
    words.assign(size, 0);
    shift = 64 - __builtin_ctzll(size);
    for (const Gain& g : update) {
      const uint64_t hash = KeyHash(texts.Name(g.fields));
      words[hash >> shift] |= Bits(hash);
    }
  }

  // Asks for the word MayHold will read, without waiting for it.
  void Fetch(uint64_t hash) const { __builtin_prefetch(&words[hash >> shift]); }

  bool MayHold(uint64_t hash) const {
    const uint64_t bits = Bits(hash);
    return (words[hash >> shift] & bits) == bits;
  }
};

// A Name's comparison key: the Name with the letters a to z upper-cased, at most 17 characters.
struct Key {
  char text[kFieldLength] = {};
  uint8_t length = 0;

  explicit Key(std::string_view name) : length(static_cast<uint8_t>(std::min(name.size(), kFieldLength))) {
    for (size_t k = 0; k < length; ++k) text[k] = static_cast<char>(Fold(name[k]));
  }
  std::string_view View() const { return std::string_view(text, length); }
};

// The master list while an update is combined.
//
// The list order is a sequence of blocks of (score, entry number) items, each block with the lowest score
// it holds; a tree over the blocks' minimums, in list order, finds the first block holding a score
// lower than a given one in a few steps, so adding a player costs the same whatever the length of the
// list. The entries the update may name (those whose keys pass the KeySet, those it adds, and those at
// or below the floor, which are to be dropped) each have a Named record: its key, score and block side
// by side, found through an open-addressing table keyed by the key. Finding a player and taking the
// entry out touch the table, the record and the block, never the entry or its text, and the list's
// other entries cost their 16-byte Entry and an item beside the text: some 30 bytes.
struct FastList {
  struct Item {
    int32_t score;
    uint32_t id;
  };
  struct Block {
    std::vector<Item> items;
    int64_t min = kNoScore;
  };
  struct Named {
    uint32_t id = 0;     // the entry
    uint32_t block = 0;  // the block holding its item
    int32_t score = 0;
    uint8_t length = 0;
    bool gone = false;   // taken out of the list
    char key[kFieldLength] = {};
    std::string_view View() const { return std::string_view(key, length); }
  };
  Texts texts;
  std::vector<Entry> pool;
  std::vector<Named> named;
  std::vector<Block> blocks;      // storage, by block number
  std::vector<uint32_t> order;    // block numbers in list order
  std::vector<uint32_t> slot_of;  // block number -> its place in order
  std::vector<int64_t> tree;      // minimums: leaves from `leaves` on, in list order
  size_t leaves = 0;
  // The table: kEmptySlot, kGoneSlot, or the record's number in the low id_bits bits and bits of its
  // key's hash above them, so that a probe rarely has to look at the record itself. A key's probes
  // start at the slot its hash scales to and go on upwards, round to the start.
  std::vector<uint32_t> names;
  size_t names_used = 0;  // slots not empty (live and gone)
  int id_bits = 0;
  std::vector<uint32_t> maybe_low;  // records of entries that may be at or below the floor
  std::vector<size_t> found;        // the slots of a name being combined
  KeySet wanted;                    // while the master list is appended: the update's keys
  int64_t load_floor = 0;
  bool exists = false;

  // The master list's entries whose keys are still to be tested against `wanted`. An update of some
  // hundred thousand names makes a filter larger than the processor's nearest caches, and one entry's
  // test would wait for memory: so each entry's word of the filter is asked for when it is appended, and
  // tested kAhead entries later, in the order they came, by when it has arrived.
  struct Pending {
    uint64_t hash;
    uint32_t id;
    uint32_t block;
    int32_t score;
  };
  static constexpr size_t kAhead = 16;
  Pending pending[kAhead];  // entry id's at id % kAhead

  static constexpr uint32_t kEmptySlot = UINT32_MAX;
  static constexpr uint32_t kGoneSlot = UINT32_MAX - 1;
  // A block loaded from the file holds kBlock items and room for a quarter more; one that outgrows its
  // room gets room for 2 * kBlock, and one that outgrows that is split in two.
  static constexpr size_t kLoadRoom = kBlock + kBlock / 4;

  std::string_view Name(uint32_t id) const { return texts.Name(pool[id].fields); }

  // The first slot probed for a hash: its high half scaled to the table's size.
  size_t Home(uint64_t hash) const { return static_cast<size_t>(((hash >> 32) * names.size()) >> 32); }
  size_t Next(size_t k) const { return k + 1 == names.size() ? 0 : k + 1; }

  // A table with room for `count` keys at most 75 % full, and for record numbers below `ids`.
  void SizeNames(size_t count, size_t ids) {
    names.assign(std::max<size_t>(16, count + count / 3 + 1), kEmptySlot);
    names_used = 0;
    id_bits = 1;
    while (id_bits < 32 && (uint64_t{1} << id_bits) < ids + 3) ++id_bits;
  }

  uint32_t IdOf(uint32_t slot) const {
    return id_bits >= 32 ? slot : slot & static_cast<uint32_t>((uint64_t{1} << id_bits) - 1);
  }
  // The tag is taken from the hash's low half, which does not decide where the probes start.
  uint32_t SlotOf(uint32_t id, uint64_t hash) const {
    return id_bits >= 32 ? id : (static_cast<uint32_t>(hash) << id_bits) | id;
  }

  // An empty list with a small table: a list started anew after a win costs what it holds.
  void Clear() {
    pool.clear();
    named.clear();
    blocks.clear();
    order.clear();
    maybe_low.clear();
    SizeNames(0, 0);
    Rebuild();
  }

  // The table again with only the live records, room for as many again, and for record numbers below ids.
  void Rehash(size_t ids) {
    size_t live = 0;
    for (uint32_t x : names) live += x < kGoneSlot;
    std::vector<uint32_t> old = std::move(names);
    const int old_bits = id_bits;
    SizeNames(2 * (live + 1), std::max(ids, 2 * named.size()));
    for (uint32_t x : old) {
      if (x >= kGoneSlot) continue;
      const uint32_t r = old_bits >= 32 ? x : x & static_cast<uint32_t>((uint64_t{1} << old_bits) - 1);
      AddName(r, KeyHash(named[r].View()));
    }
  }

  void AddName(uint32_t r, uint64_t hash) {
    if ((names_used + 1) * 20 > names.size() * 17 || (uint64_t{r} + 3) > (uint64_t{1} << id_bits))
      Rehash(uint64_t{r} + 1);
    size_t k = Home(hash);
    while (names[k] != kEmptySlot) k = Next(k);
    names[k] = SlotOf(r, hash);
    ++names_used;
  }

  // A record for entry `id` in `block`, in the table; its number.
  uint32_t NewNamed(uint32_t id, uint32_t block, int32_t score, const Key& key, uint64_t hash) {
    const uint32_t r = static_cast<uint32_t>(named.size());
    pool[id].fields.flags |= kNamed;
    Named n;
    n.id = id;
    n.block = block;
    n.score = score;
    n.length = key.length;
    std::copy(key.text, key.text + key.length, n.key);
    named.push_back(n);
    AddName(r, hash);
    return r;
  }

  // Calls f(slot) for every live record of the key (whose hash is given).
  template <typename F>
  void ForEachNamed(const Key& key, uint64_t hash, F f) {
    if (names.empty()) return;
    const uint32_t tag = SlotOf(0, hash);
    for (size_t k = Home(hash); names[k] != kEmptySlot; k = Next(k)) {
      const uint32_t x = names[k];
      if (x != kGoneSlot && (x ^ tag) == IdOf(x) && named[IdOf(x)].View() == key.View()) f(k);
    }
  }

  // Loads, for a run of the update's entries, the memory their look-ups will touch: the table slots
  // of their keys, then the records those hold (the first of each), then those records' blocks. The
  // loads of one step do not wait for each other, so a run costs about three trips to memory instead
  // of three for each entry; the look-ups that follow find it all in the cache. (A prefetch would not
  // do: the processor may drop one that misses its address translation, as most of these do.)
  template <size_t N>
  void Warm(const Gain* run, size_t count) const {
    if (names.empty()) return;
    uint32_t refs[N];
    for (size_t j = 0; j < count; ++j) refs[j] = names[Home(KeyHash(texts.Name(run[j].fields)))];
    for (size_t j = 0; j < count; ++j) {
      const uint32_t r = IdOf(refs[j]);
      refs[j] = refs[j] < kGoneSlot && r < named.size() ? named[r].block : kEmptySlot;
    }
    for (size_t j = 0; j < count; ++j) {
      if (refs[j] < blocks.size() && !blocks[refs[j]].items.empty()) Keep(blocks[refs[j]].items.front().score);
    }
  }

  // A value the compiler must compute, so that the load of it is made.
  static void Keep(int32_t value) { __asm__ volatile("" : : "r"(value)); }

  void RemoveName(uint32_t r) {
    const Key key(named[r].View());
    ForEachNamed(key, KeyHash(key.View()), [&](size_t k) {
      if (IdOf(names[k]) == r) names[k] = kGoneSlot;
    });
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

  static int64_t MinOf(const Block& b) {
    int64_t min = kNoScore;
    for (const Item& item : b.items) min = std::min<int64_t>(min, item.score);
    return min;
  }

  // The first place in list order whose block holds a score lower than `score`; order.size() when none.
  size_t FirstBlockBelow(int64_t score) const {
    if (order.empty() || tree[1] >= score) return order.size();
    size_t k = 1;
    while (k < leaves) k = tree[2 * k] < score ? 2 * k : 2 * k + 1;
    return k - leaves;
  }

  // Before the master list's entries are appended: the update to be combined, at most `ids` entries
  // (those of the list and of the update), and the floor.
  void Begin(const std::vector<Gain>& update, size_t ids, int64_t floor) {
    load_floor = floor;
    pool.reserve(ids);
    blocks.reserve(2 * (ids / kBlock) + 2);  // loaded ones, at most one split each, and new ones
    wanted.Build(update, texts);
    named.reserve(2 * update.size() + 16);
    SizeNames(2 * update.size() + 16, 2 * update.size() + 16);
  }

  // The next entry of the master list, in file order.
  void Append(int32_t score, const Fields& fields) {
    const uint32_t id = static_cast<uint32_t>(pool.size());
    pool.push_back(Entry{score, fields});
    if (id % kBlock == 0) {
      blocks.emplace_back();
      blocks.back().items.reserve(kLoadRoom);
      order.push_back(static_cast<uint32_t>(blocks.size() - 1));
    }
    const uint32_t block = static_cast<uint32_t>(blocks.size() - 1);
    const uint64_t hash = KeyHash(Name(id));
    wanted.Fetch(hash);
    Pending& p = pending[id % kAhead];
    if (id >= kAhead) Test(p);
    p = Pending{hash, id, block, score};
    Block& b = blocks[block];
    b.items.push_back(Item{score, id});
    b.min = std::min<int64_t>(b.min, score);
  }

  // An appended entry that the update may name, or that is to be dropped at the floor, gets its record.
  void Test(const Pending& p) {
    const bool low = p.score <= load_floor;
    if (low || wanted.MayHold(p.hash)) {
      const uint32_t r = NewNamed(p.id, p.block, p.score, Key(Name(p.id)), p.hash);
      if (low) maybe_low.push_back(r);
    }
  }

  // After the last entry of the master list.
  void Finish() {
    // The list's entries are the pool's first ones: the last kAhead of them are still to be tested.
    for (size_t k = pool.size() > kAhead ? pool.size() - kAhead : 0; k < pool.size(); ++k) Test(pending[k % kAhead]);
    wanted = KeySet{};
    Rebuild();
  }

  // Takes a record's entry out of its block (not out of the table; the caller does that).
  void Remove(uint32_t r) {
    Named& n = named[r];
    if (n.gone) return;
    n.gone = true;
    Block& b = blocks[n.block];
    const uint32_t id = n.id;
    auto it = std::find_if(b.items.begin(), b.items.end(), [id](const Item& item) { return item.id == id; });
    if (it != b.items.end()) b.items.erase(it);
    if (n.score == b.min) SetMin(n.block, MinOf(b));
  }

  // Puts a new entry after every entry of the longest run from the front whose scores are all at least
  // its score. Returns its record.
  uint32_t Insert(int64_t score, const Fields& fields, const Key& key, uint64_t hash) {
    const int32_t total = Score32(score);
    size_t slot = FirstBlockBelow(total);
    size_t at = 0;
    if (slot < order.size()) {
      const Block& b = blocks[order[slot]];
      while (b.items[at].score >= total) ++at;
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
    const uint32_t id = static_cast<uint32_t>(pool.size());
    pool.push_back(Entry{total, fields});
    const uint32_t r = NewNamed(id, target, total, key, hash);
    Block& b = blocks[target];
    if (b.items.size() == b.items.capacity()) b.items.reserve(std::max(2 * kBlock + 1, b.items.size() + 1));
    b.items.insert(b.items.begin() + static_cast<std::ptrdiff_t>(at), Item{total, id});
    if (total < b.min) SetMin(target, total);
    if (b.items.size() > 2 * kBlock) Split(slot);
    return r;
  }

  void Split(size_t slot) {
    const uint32_t from = order[slot];
    blocks.emplace_back();
    const uint32_t to = static_cast<uint32_t>(blocks.size() - 1);
    Block& a = blocks[from];
    Block& b = blocks[to];
    const size_t half = a.items.size() / 2;
    b.items.reserve(kLoadRoom);
    b.items.assign(a.items.begin() + static_cast<std::ptrdiff_t>(half), a.items.end());
    a.items.resize(half);
    for (const Item& item : b.items)
      if (pool[item.id].fields.flags & kNamed) MoveNamed(item.id, to);
    a.min = MinOf(a);
    b.min = MinOf(b);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(slot + 1), to);
    Shifted(slot);
  }

  // The tree after the blocks from place `from` of the order on changed or moved up one place: only
  // those leaves and the nodes above them are made again, so that the splits near the end of the list,
  // where new players come in, cost little however long the list is.
  void Shifted(size_t from) {
    if (order.size() > leaves) return Rebuild();
    slot_of.resize(blocks.size());
    for (size_t k = from; k < order.size(); ++k) {
      slot_of[order[k]] = static_cast<uint32_t>(k);
      tree[leaves + k] = blocks[order[k]].min;
    }
    for (size_t lo = leaves + from, hi = leaves + order.size() - 1; lo > 1;) {
      lo /= 2;
      hi /= 2;
      for (size_t k = lo; k <= hi; ++k) tree[k] = std::min(tree[2 * k], tree[2 * k + 1]);
    }
  }

  // The record of entry `id` now in block `to`. (Found through the table: items name their entries,
  // so that writing the list never goes through the records.)
  void MoveNamed(uint32_t id, uint32_t to) {
    const Key key(Name(id));
    ForEachNamed(key, KeyHash(key.View()), [&](size_t k) {
      Named& n = named[IdOf(names[k])];
      if (n.id == id) n.block = to;
    });
  }

  // Calls f(entry) for every entry in list order.
  template <typename F>
  void ForEach(F f) const {
    for (uint32_t k : order)
      for (const Item& item : blocks[k].items) f(pool[item.id]);
  }

  ScoreEntry ToScoreEntry(int64_t score, const Fields& f) const {
    return ScoreEntry{score, std::string(texts.Name(f)), std::string(texts.Info(f))};
  }

  std::vector<ScoreEntry> Entries() const {
    std::vector<ScoreEntry> out;
    ForEach([&](const Entry& e) { out.push_back(ToScoreEntry(e.score, e.fields)); });
    return out;
  }
};

void AddOne(FastList& list, const Gain& entry, size_t number, const ScoreSettings& settings, const ScoreLog& log,
            CombineOutcome& outcome) {
  const int64_t floor = settings.ScoreFloor;
  const std::string_view name = list.texts.Name(entry.fields);
  const Key key(name);
  const uint64_t hash = KeyHash(key.View());
  if (!list.exists) {
    // A new master list: the entry alone, neither floor nor winning score tested.
    list.Clear();
    list.exists = true;
    list.maybe_low.push_back(list.Insert(entry.score, entry.fields, key, hash));
    outcome.touched = true;
    return;
  }
  int64_t total = entry.score;
  list.found.clear();
  list.ForEachNamed(key, hash, [&](size_t k) {
    list.found.push_back(k);
    total += list.named[list.IdOf(list.names[k])].score;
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
  for (size_t k : list.found) {
    const uint32_t r = list.IdOf(list.names[k]);
    list.names[k] = FastList::kGoneSlot;
    list.Remove(r);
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
  if (total > floor) list.Insert(total, entry.fields, key, hash);
  for (uint32_t r : list.maybe_low) {
    if (!list.named[r].gone && list.named[r].score <= floor) {
      list.Remove(r);
      list.RemoveName(r);
    }
  }
  list.maybe_low.clear();

  if (won) {
    outcome.standings.push_back(list.Entries());
    outcome.winners.push_back(list.ToScoreEntry(winning, entry.fields));
    list.Clear();
    list.exists = false;
    if (carry > 0) AddOne(list, Gain{carry, entry.fields}, number, settings, log, outcome);
  }
}

// Adds the update's entries one by one to the list (loaded, or none when exists is false).
void Combine(FastList& list, const std::vector<Gain>& update, const ScoreSettings& settings, const ScoreLog& log,
             CombineOutcome& outcome) {
  constexpr size_t kRun = 16;
  for (size_t i = 0; i < update.size(); ++i) {
    if (i % kRun == 0) list.Warm<kRun>(&update[i], std::min(kRun, update.size() - i));
    const Gain& e = update[i];
    if (e.score < -32768 || e.score > 32767) {
      Error(log, " Score gain out of range, entry not combined.");
      Line(log, "  File        = " + settings.UpdateName);
      Line(log, "  Entry       = " + std::to_string(i + 1));
      Line(log, "  Name        = " + Printable(std::string(list.texts.Name(e.fields))));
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
void WriteList(const std::string& file, const FastList& list, dos::SyncGroup* deferred) {
  constexpr size_t kChunk = 1 << 20;
  dos::Replacement r;
  int rc = dos::BeginReplace(file, r);
  std::string chunk;
  chunk.reserve(kChunk + 64);
  list.ForEach([&](const Entry& e) {
    AppendEntry(chunk, e.score, list.texts.Name(e.fields), list.texts.Info(e.fields));
    if (chunk.size() >= kChunk && rc == 0) {
      rc = dos::WriteReplacement(r, chunk);
      chunk.clear();
    }
  });
  if (rc == 0) rc = dos::WriteReplacement(r, chunk);
  if (rc == 0) rc = deferred ? dos::Commit(r, *deferred) : dos::Commit(r);
  if (rc != 0) {
    dos::Abandon(r);
    dos::RunTimeError(rc, "writing", file);
  }
}

void WriteList(const std::string& file, const std::vector<ScoreEntry>& entries, dos::SyncGroup* deferred) {
  const std::string text = FormatEntries(entries);
  dos::Check(deferred ? dos::ReplaceWholeFile(file, text, *deferred) : dos::ReplaceWholeFile(file, text), "writing",
             file);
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
                               const std::vector<Gain>& update, const ScoreLog& log) {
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
    list.Begin(update, master_text.size() / 4 + update.size() + 16, settings.ScoreFloor);
    BadEntry bad;
    ParseScoreText(master_text, 0, true, bad,
                   [&](int64_t score, const Fields& f) { list.Append(FastList::Score32(score), f); });
    if (bad.entry != 0) {
      report.result = CombineResult::UpdateKept;
      report.kept_as = KeepUpdate(settings);
      ReportRefused(log, settings.WinnersName, bad, report.kept_as, settings);
      return report;
    }
    list.exists = true;
    list.Finish();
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
    WriteList(settings.TopFile, outcome.standings.back(), settings.Deferred);
  }
  if (list.exists) {
    WriteList(settings.WinnersFile, list, settings.Deferred);
  } else {
    rc = dos::Delete(settings.WinnersFile);
    if (rc != 0 && rc != dos::kFileNotFound) dos::RunTimeError(rc, "deleting", settings.WinnersFile);
  }
  return report;
}

// The text of a list of entries for the entries to point into (Name and Info cut to 17, as a file holds
// them), and each entry's score and fields through add(score, fields).
template <typename Add>
void ToText(const std::vector<ScoreEntry>& from, uint8_t flags, std::string& text, Add add) {
  size_t bytes = 0;
  for (const ScoreEntry& e : from) bytes += e.Name.size() + e.Info.size();
  text.reserve(bytes);
  for (const ScoreEntry& e : from) {
    Fields f;
    f.flags = flags;
    f.name = static_cast<uint32_t>(text.size());
    f.name_length = static_cast<uint8_t>(std::min(e.Name.size(), kFieldLength));
    text.append(e.Name, 0, f.name_length);
    f.info = static_cast<uint32_t>(text.size());
    f.info_length = static_cast<uint8_t>(std::min(e.Info.size(), kFieldLength));
    text.append(e.Info, 0, f.info_length);
    add(e.Score, f);
  }
}

}  // namespace

int ReadScoreEntries(const std::string& file, std::vector<ScoreEntry>& entries, bool totals, size_t& bad_entry) {
  std::string text;
  int rc = ReadScoreText(file, text);
  if (rc != 0) return rc;
  BadEntry bad;
  const Texts texts{&text, &text};
  ParseScoreText(text, 0, totals, bad, [&](int64_t score, const Fields& f) {
    entries.push_back(ScoreEntry{score, std::string(texts.Name(f)), std::string(texts.Info(f))});
  });
  bad_entry = bad.entry;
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
  std::vector<Gain> gains;
  gains.reserve(update.size());
  ToText(update, kInUpdate, update_text, [&](int64_t score, const Fields& f) { gains.push_back(Gain{score, f}); });
  FastList fast;
  fast.texts = Texts{&master_text, &update_text};
  fast.exists = list.exists;
  if (list.exists) {
    fast.Begin(gains, list.entries.size() + update.size() + 16, settings.ScoreFloor);
    ToText(list.entries, 0, master_text,
           [&](int64_t score, const Fields& f) { fast.Append(FastList::Score32(score), f); });
    fast.Finish();
  }
  list.entries.clear();
  Combine(fast, gains, settings, log, outcome);
  list.exists = fast.exists;
  if (fast.exists) list.entries = fast.Entries();
}

CombineReport CombineScores(const ScoreSettings& settings, const ScoreLog& log) {
  CombineReport report;
  std::string text;
  int rc = ReadScoreText(settings.UpdateFile, text);
  if (rc == dos::kFileNotFound) return report;
  if (rc != 0) dos::RunTimeError(rc, "reading", settings.UpdateFile);
  std::vector<Gain> update;
  BadEntry bad;
  ParseScoreText(text, kInUpdate, false, bad, [&](int64_t score, const Fields& f) { update.push_back(Gain{score, f}); });
  if (bad.entry != 0) {
    report.result = CombineResult::UpdateKept;
    report.kept_as = KeepUpdate(settings);
    ReportRefused(log, settings.UpdateName, bad, report.kept_as, settings);
    return report;
  }
  return CombineIntoFiles(settings, text, update, log);
}


}  // namespace scores
