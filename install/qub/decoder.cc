// Buffered byte streams and the reader of coded streams.
#include <bit>
#include <cstring>
#include <new>

#include "install/qub/codec.h"

namespace qub {

// ---------------------------------------------------------------------------------------------------
// Byte streams.

void SourceFromFile(ByteSource& source, dos::File& file) {
  source.file = &file;
  source.data = source.buffer;
  source.pos = source.len = 0;
  source.error = 0;
}

void SourceFromMemory(ByteSource& source, const std::string& bytes) {
  source.file = nullptr;
  source.data = reinterpret_cast<const unsigned char*>(bytes.data());
  source.pos = 0;
  source.len = bytes.size();
  source.error = 0;
}

namespace {

// Refills the buffer; false at the end of the input.
bool Refill(ByteSource& source) {
  if (source.file == nullptr || source.error != 0) return false;
  size_t got = 0;
  const int rc = dos::Read(*source.file, source.buffer, sizeof source.buffer, got);
  source.data = source.buffer;
  source.pos = 0;
  source.len = rc == 0 ? got : 0;
  if (rc != 0) source.error = rc;
  return source.len > 0;
}

}  // namespace

bool GetByte(ByteSource& source, uint8_t& byte) {
  if (source.pos == source.len && !Refill(source)) return false;
  byte = source.data[source.pos++];
  return true;
}

size_t GetBytes(ByteSource& source, void* out, size_t n) {
  auto* dest = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < n) {
    if (source.pos == source.len && !Refill(source)) break;
    const size_t take = std::min(n - done, source.len - source.pos);
    std::memcpy(dest + done, source.data + source.pos, take);
    source.pos += take;
    done += take;
  }
  return done;
}

void SkipBytes(ByteSource& source, int64_t n) {
  if (n <= 0) return;
  const size_t buffered = source.len - source.pos;
  if (static_cast<uint64_t>(n) <= buffered) {
    source.pos += static_cast<size_t>(n);
    return;
  }
  n -= static_cast<int64_t>(buffered);
  source.pos = source.len;
  if (source.file == nullptr || source.error != 0) return;
  int64_t where = 0;
  const int rc = dos::Seek(*source.file, n, dos::SeekFrom::Current, where);
  if (rc != 0) source.error = rc;
}

void SinkToFile(ByteSink& sink, dos::File& file) {
  sink.file = &file;
  sink.memory = nullptr;
  sink.used = 0;
  sink.error = 0;
}

void SinkToMemory(ByteSink& sink, std::string& bytes) {
  sink.file = nullptr;
  sink.memory = &bytes;
  sink.used = 0;
  sink.error = 0;
}

namespace {

// Bytes past the sink's buffer, to where it leads.
void WriteOut(ByteSink& sink, const void* data, size_t n) {
  if (sink.memory != nullptr) {
    sink.memory->append(static_cast<const char*>(data), n);
  } else if (sink.file != nullptr && sink.error == 0) {
    size_t put = 0;
    const int rc = dos::Write(*sink.file, data, n, put);
    if (rc != 0) {
      sink.error = rc;
    } else if (put < n) {
      sink.error = dos::kDiskWriteError;
    }
  }
}

}  // namespace

void PutBytes(ByteSink& sink, const void* data, size_t n) {
  if (sink.used + n > sizeof sink.buffer) {
    FlushSink(sink);
    if (n >= sizeof sink.buffer) {
      WriteOut(sink, data, n);
      return;
    }
  }
  std::memcpy(sink.buffer + sink.used, data, n);
  sink.used += n;
}

int FlushSink(ByteSink& sink) {
  if (sink.used == 0) return sink.error;
  WriteOut(sink, sink.buffer, sink.used);
  sink.used = 0;
  return sink.error;
}

// ---------------------------------------------------------------------------------------------------
// The reader.

namespace {

// Eight bytes as one number, the first byte the most significant.
inline uint64_t BigEndian64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Code bits, most significant first, taken from the source a word at a time. Bytes are taken only
// from the source's buffer in hand, and the buffer is refilled only when every bit taken before has
// been used, so that the whole bytes not yet used can be given back to the source when the stream ends.
// Below the `count` bits in hand, `bits` holds zeros or the bits that follow them in the stream. The
// reader keeps its own pointers into the buffer in hand (the source's position is brought up to date
// when the buffer is refilled and when decoding ends), and tops its bits up before every symbol: with
// eight bytes or more left in the buffer that takes no test of how many bits are in hand.
struct BitReader {
  ByteSource* source;
  uint64_t bits = 0;  // the next bits at the top
  int count = 0;      // how many of them there are
  const unsigned char* next = nullptr;  // the source's buffer in hand, from its next byte to its end
  const unsigned char* end = nullptr;

  explicit BitReader(ByteSource* s) : source(s) { Take(); }
  void Take() {
    next = source->data + source->pos;
    end = source->data + source->len;
  }
  void Put() { source->pos = static_cast<size_t>(next - source->data); }

  // False at the end of the input.
  bool Load() {
    if (next == end) {
      Put();
      if (!Refill(*source)) return false;
      Take();
    }
    size_t n = static_cast<size_t>(end - next);
    if (n > 8) n = 8;
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) word = word << 8 | next[i];
    next += n;
    count = static_cast<int>(8 * n);
    bits = word << (64 - count);
    return true;
  }

  // At least 56 bits in hand, unless the buffer in hand runs out first (then as many as it has; none
  // at the end of the input).
  void TopUp() {
    if (end - next >= 8) [[likely]] {
      bits |= BigEndian64(next) >> count;
      next += (63 - count) >> 3;
      count |= 56;
    } else if (count == 0) {
      Load();
    } else {
      while (count <= 56 && next != end) {
        bits |= uint64_t{*next++} << (56 - count);
        count += 8;
      }
    }
  }

  bool Bit(int& bit) {
    if (count == 0 && !Load()) return false;
    bit = static_cast<int>(bits >> 63);
    bits <<= 1;
    --count;
    return true;
  }

  // k bits, the first read with weight 1.
  bool Bits(int k, int& value) {
    value = 0;
    for (int i = 0; i < k; ++i) {
      int bit;
      if (!Bit(bit)) return false;
      value |= bit << i;
    }
    return true;
  }

  // Gives the whole bytes not used back to the source: it stands behind the byte of the last bit used.
  void GiveBack() {
    next -= count / 8;
    Put();
    bits = 0;
    count = 0;
  }
};

constexpr uint8_t ReverseByte(unsigned b) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
  return static_cast<uint8_t>(r);
}

struct ReversedBytes {
  uint8_t of[256];
  constexpr ReversedBytes() : of() {
    for (unsigned b = 0; b < 256; ++b) of[b] = ReverseByte(b);
  }
};
constexpr ReversedBytes kReversed;

// The codes of the tree's first kTableBits levels, read several bits at a time. Entry e, for the next
// kTableBits code bits e, tells how far down the table knows the way: the node that the first bits of e
// lead to from the root, how many bits that takes, and the places of the nodes passed. An entry is whole
// when its node is a leaf (its code is that short) or lies kTableBits levels down; a walk from an entry
// that is not makes it whole. The table follows the tree's links, not its counts: most updates move no
// link, and one that does takes the entries below a moved link back to the level of that link.
constexpr int kTableBits = 8;
constexpr unsigned kTableSize = 1u << kTableBits;
constexpr int kNodeBits = 11;  // node numbers are below 2048
static_assert(kTreeNodes < (1 << kNodeBits));
constexpr uint16_t kFromTheRoot = 1;  // the root, no bits taken
// Each entry's way has room for the places of longer codes too, so that the walk below the table's
// levels and the update work on the entry itself; a code longer still goes on in a way of its own.
constexpr int kWayRoom = 16;

struct CodeTable {
  uint16_t reach[kTableSize];  // node | bits taken << kNodeBits
  int16_t way[kTableSize][kWayRoom];  // the places of the nodes from the root down, as UpdateTreeAlong takes them
};

void StartTable(CodeTable& table) {
  for (uint16_t& reach : table.reach) reach = kFromTheRoot;
  for (auto& way : table.way) way[0] = kRootPlace;
}

// The link from `parent` (at depth bits - 1 on the way of code) now leads to `node`: the entries of the
// codes that begin with the first `bits` bits of code and know the way further down know it to `node`.
inline void MovedLink(CodeTable& table, unsigned code, int bits, int node) {
  const int below = kTableBits - bits;
  const unsigned first = code >> below << below;
  const auto reach = static_cast<uint16_t>(node | bits << kNodeBits);
  for (unsigned e = first; e < first + (1u << below); ++e) {
    if (table.reach[e] >> kNodeBits >= static_cast<unsigned>(bits)) table.reach[e] = reach;
  }
}

// One symbol: its code, then the tree's update, then the table mended where links moved.
inline bool DecodeSymbol(BitReader& reader, CodeTree& tree, CodeTable& table, int& s) {
  int16_t long_way[kInnerNodes + 1];
  reader.TopUp();
  const auto code = static_cast<unsigned>(reader.bits >> (64 - kTableBits));
  // With fewer bits in hand than the table's and two more (at the end of the buffer), the code is walked
  // bit by bit.
  const bool whole = reader.count >= kTableBits + 2;
  int16_t* way = long_way;
  way[0] = kRootPlace;
  int depth = 0;
  int a = 1;
  if (whole) {
    const unsigned reach = table.reach[code];
    depth = static_cast<int>(reach >> kNodeBits);
    a = static_cast<int>(reach & ((1u << kNodeBits) - 1));
    way = table.way[code];
    reader.bits <<= depth;
    reader.count -= depth;
  }
  const int known = depth;
  if (whole && depth == kTableBits && a <= kInnerNodes) {
    // A code longer than the table's: the next two levels are taken without a test between them. The
    // places below a leaf lead back to it, so a step from a leaf takes no bit.
    const int p0 = 2 * a + static_cast<int>(reader.bits >> 63);
    const int a1 = tree.child[p0];
    const int p1 = 2 * a1 + static_cast<int>(reader.bits >> 62 & 1);
    way[depth + 1] = static_cast<int16_t>(p0);
    way[depth + 2] = static_cast<int16_t>(p1);
    const int steps = 1 + (a1 <= kInnerNodes);
    depth += steps;
    reader.bits <<= steps;
    reader.count -= steps;
    a = tree.child[p1];
  }
  while (a <= kInnerNodes) {
    if (reader.count == 0 && !reader.Load()) return false;
    if (depth + 1 == kWayRoom && way != long_way) {
      std::memcpy(long_way, way, sizeof table.way[0]);
      way = long_way;
    }
    const int p = 2 * a + static_cast<int>(reader.bits >> 63);
    way[++depth] = static_cast<int16_t>(p);
    a = tree.child[p];
    reader.bits <<= 1;
    --reader.count;
  }
  if (whole && known < kTableBits && depth > known) {
    // The walk went on from an entry that was not whole: the entries of every code that begins with
    // this one's bits become whole.
    const int taken = depth < kTableBits ? depth : kTableBits;
    const int node = depth <= kTableBits ? a : tree.child[way[kTableBits]];
    const int below = kTableBits - taken;
    const unsigned first = code >> below << below;
    for (unsigned e = first; e < first + (1u << below); ++e) {
      table.reach[e] = static_cast<uint16_t>(node | taken << kNodeBits);
      if (way != table.way[e]) std::memcpy(table.way[e], way, sizeof table.way[e][0] * (kTableBits + 1));
    }
  }
  s = a - (kInnerNodes + 1);
  uint32_t exchanged = UpdateTreeAlong(tree, way, depth) & ((1u << kTableBits) - 1);
  if (exchanged != 0 && !whole) {
    StartTable(table);
    return true;
  }
  // The lowest exchange first, so that a link moved higher up has the last word below it.
  while (exchanged != 0) {
    const int j = 31 - __builtin_clz(exchanged);
    exchanged &= ~(1u << j);
    // The nodes in places way[j + 2] (on the way) and way[j + 1] ^ 1 (off the way) were exchanged.
    if (j + 2 <= kTableBits) MovedLink(table, code, j + 2, tree.child[way[j + 2]]);
    MovedLink(table, code ^ (1u << (kTableBits - 1 - j)), j + 1, tree.child[way[j + 1] ^ 1]);
  }
  return true;
}

// What a copy symbol stands for: its length, the width of its extra number, and how far back its source
// lies when the extra number is zero (its class base plus its length). One look-up instead of a division
// and two.
struct CopySymbol {
  uint8_t length;
  uint8_t bits;
  uint16_t reach;
};

struct CopySymbols {
  CopySymbol of[kSymbolCount - kFirstCopyCode];
  constexpr CopySymbols() : of() {
    for (int i = 0; i < kSymbolCount - kFirstCopyCode; ++i) {
      const int c = i / kCodesPerClass;
      const int length = i % kCodesPerClass + kMinCopy;
      of[i] = CopySymbol{static_cast<uint8_t>(length), static_cast<uint8_t>(kClassBits[c]),
                         static_cast<uint16_t>(kClassBase[c] + length)};
    }
  }
};
constexpr CopySymbols kCopySymbols;

// The extra number of a copy: k bits (at most 16), the first read with weight 1.
inline bool ExtraBits(BitReader& reader, int k, int& value) {
  if (reader.count < k) return reader.Bits(k, value);
  const auto top = static_cast<unsigned>(reader.bits >> 48);
  const unsigned reversed = kReversed.of[top >> 8] | static_cast<unsigned>(kReversed.of[top & 0xFF]) << 8;
  value = static_cast<int>(reversed & ((1u << k) - 1));
  reader.bits <<= k;
  reader.count -= k;
  return true;
}

// The decoded bytes, in one buffer that is also the window: a copy reads the bytes it repeats from
// the output behind it. The first kWindowSize bytes stand for what lies before the member's first byte
// (zeros: a damaged stream that reaches back there gets zero bytes); whenever the buffer is nearly full,
// what it holds goes to the sink and its last kWindowSize bytes move to the front.
constexpr size_t kOutputRoom = size_t{1} << 16;
constexpr size_t kHistorySize = kWindowSize + kOutputRoom;

struct History {
  unsigned char* bytes;
  size_t pos = kWindowSize;   // where the next byte goes
  size_t handed = kWindowSize;  // the bytes before this have gone to the sink

  void Hand(ByteSink& sink) {
    PutBytes(sink, bytes + handed, pos - handed);
    handed = pos;
  }
};

FatalOutput g_fatal_output;

}  // namespace

DecodeResult DecodeStream(ByteSource& archive, ByteSink& output, const ProgressOutput& progress) {
  BitReader reader(&archive);
  CodeTree tree;
  InitTree(tree);
  CodeTable table;
  StartTable(table);
  History out{new (std::nothrow) unsigned char[kHistorySize]()};
  if (out.bytes == nullptr) return kNoMemory;
  int counter = 0;
  DecodeResult result = kDecoded;
  for (;;) {
    // Room for the longest copy, which may write up to kMaxCopy bytes (whole blocks of 16).
    if (out.pos > kHistorySize - kMaxCopy) {
      out.Hand(output);
      std::memmove(out.bytes, out.bytes + out.pos - kWindowSize, kWindowSize);
      out.pos = out.handed = kWindowSize;
    }
    int s;
    if (!DecodeSymbol(reader, tree, table, s)) {
      result = kUnexpectedEnd;
      break;
    }
    if (s == kEndCode) break;
    if (++counter == kSymbolsPerDot) {
      counter = 0;
      if (progress) {
        out.Hand(output);  // everything before this symbol, and nothing of it
        progress(".");
      }
    }
    if (s < kEndCode) {
      out.bytes[out.pos++] = static_cast<unsigned char>(s);
      continue;
    }
    const CopySymbol copy = kCopySymbols.of[s - kFirstCopyCode];
    const int length = copy.length;
    int extra;
    if (!ExtraBits(reader, copy.bits, extra)) {
      result = kUnexpectedEnd;
      break;
    }
    // The source lies at least `length` bytes behind (and at most kWindowSize), so every byte a copy
    // repeats was there before it began: the copy goes in blocks of 16, and the bytes a block writes past
    // `length` are written over by what follows.
    const size_t d = static_cast<size_t>(extra + copy.reach);
    unsigned char* const to = out.bytes + out.pos;
    const unsigned char* const from = to - d;
    for (int i = 0; i < length; i += 16) {
      unsigned char block[16];
      std::memcpy(block, from + i, sizeof block);
      std::memcpy(to + i, block, sizeof block);
    }
    out.pos += static_cast<size_t>(length);
  }
  if (result == kDecoded) {
    reader.GiveBack();
  } else {
    reader.Put();
  }
  out.Hand(output);
  delete[] out.bytes;
  FlushSink(output);
  return result;
}

void SetFatalOutput(FatalOutput output) { g_fatal_output = std::move(output); }

void DecodeMember(ByteSource& archive, ByteSink& output, const ProgressOutput& progress) {
  const DecodeResult result = DecodeStream(archive, output, progress);
  if (result == kDecoded) return;
  if (output.file != nullptr) dos::Close(*output.file);
  const std::string message = result == kNoMemory ? "Error allocating memory" : " UNEXPECTED END OF FILE";
  if (g_fatal_output) {
    g_fatal_output(message);
  } else {
    dos::ConsoleWrite(message + "\n");
    dos::ConsoleFlush();
  }
  dos::Exit(1);
}

}  // namespace qub
