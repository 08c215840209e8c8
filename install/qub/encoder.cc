// The writer of coded streams: a hash-chain match finder over the same code tree as the reader.
#include <cstring>
#include <utility>
#include <vector>

#include "install/qub/codec.h"

namespace qub {

namespace {

inline void PutBit(Encoder& e, unsigned bit) {
  e.acc = (e.acc << 1) | bit;
  if (++e.bits == 8) {
    e.out->push_back(static_cast<char>(e.acc & 0xFF));
    e.acc = 0;
    e.bits = 0;
  }
}

// The links from the root down to the symbol's leaf (1 for a right link), then the tree update.
void PutSymbol(Encoder& e, int s) {
  int16_t way[kInnerNodes + 1];
  const int depth = PathTo(e.tree, s, way);
  for (int k = 1; k <= depth; ++k) PutBit(e, way[k] & 1);
  UpdateTreeAlong(e.tree, way, depth);
}

}  // namespace

void BeginStream(Encoder& encoder, std::string& out) {
  InitTree(encoder.tree);
  encoder.out = &out;
  encoder.acc = 0;
  encoder.bits = 0;
}

void PutLiteral(Encoder& encoder, uint8_t byte) { PutSymbol(encoder, byte); }

void PutCopy(Encoder& encoder, int length, int reach) {
  const int value = reach - length;
  int c = kClassCount - 1;
  while (c > 0 && value < kClassBase[c]) --c;
  PutSymbol(encoder, kFirstCopyCode + kCodesPerClass * c + (length - kMinCopy));
  const int extra = value - kClassBase[c];
  for (int i = 0; i < kClassBits[c]; ++i) PutBit(encoder, (extra >> i) & 1);
}

void EndStream(Encoder& encoder) {
  PutSymbol(encoder, kEndCode);
  while (encoder.bits != 0) PutBit(encoder, 0);
}

namespace {

constexpr int kHashBits = 15;
constexpr int kChainSize = 1 << 15;  // more than the farthest reach, so live links are never reused
constexpr int kChainMask = kChainSize - 1;
constexpr int kMaxReach = kMaxDistanceValue + kMaxCopy;
constexpr int kGoodLength = 40;  // a copy this long ends the search
constexpr int kLazyBelow = 24;   // only a shorter copy is worth looking one byte further for

struct MatchFinder {
  const unsigned char* data;
  size_t size;
  int max_chain;
  std::vector<int32_t> head;
  std::vector<int32_t> prev;
};

inline uint32_t Hash3(const unsigned char* p) {
  const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

inline void Insert(MatchFinder& m, size_t i) {
  if (i + kMinCopy > m.size) return;
  const uint32_t h = Hash3(m.data + i);
  m.prev[i & kChainMask] = m.head[h];
  m.head[h] = static_cast<int32_t>(i);
}

// The longest usable copy for position i (not yet inserted): length 0 when none.
void FindMatch(const MatchFinder& m, size_t i, int& best_length, int& best_reach) {
  best_length = 0;
  best_reach = 0;
  if (i + kMinCopy > m.size) return;
  const size_t room = std::min<size_t>(kMaxCopy, m.size - i);
  const unsigned char* here = m.data + i;
  int32_t p = m.head[Hash3(here)];
  for (int steps = 0; p >= 0 && steps < m.max_chain; ++steps, p = m.prev[p & kChainMask]) {
    const int reach = static_cast<int>(i - static_cast<size_t>(p));
    if (reach > kMaxReach) break;
    const int limit = static_cast<int>(std::min<size_t>(room, static_cast<size_t>(reach)));
    if (limit <= best_length) continue;
    const unsigned char* there = m.data + p;
    if (there[best_length] != here[best_length]) continue;
    int length = 0;
    while (length < limit && there[length] == here[length]) ++length;
    int used_reach = reach;
    if (length == reach && static_cast<size_t>(reach) < room) {
      // The copy is cut only by its own reach: the bytes repeat every `reach` bytes, so a source a
      // whole number of periods further back gives the longer copy a short reach cannot.
      const int periods = static_cast<int>((room + static_cast<size_t>(reach) - 1) / static_cast<size_t>(reach));
      const int far = reach * periods;
      if (static_cast<size_t>(far) <= i && far <= kMaxReach) {
        const unsigned char* source = here - far;
        const int far_limit = static_cast<int>(room);
        int far_length = 0;
        while (far_length < far_limit && source[far_length] == here[far_length]) ++far_length;
        if (far_length > length && far - far_length <= kMaxDistanceValue) {
          length = far_length;
          used_reach = far;
        }
      }
    }
    if (length < kMinCopy || length <= best_length) continue;
    if (used_reach - length > kMaxDistanceValue) continue;
    // A three-byte copy from far away costs about as much as three literals.
    if (length == kMinCopy && used_reach - length >= kClassBase[4]) continue;
    best_length = length;
    best_reach = used_reach;
    if (static_cast<size_t>(length) == room || length >= kGoodLength) break;
  }
}

}  // namespace

std::string EncodeBytes(const std::string& data, const EncodeOptions& options) {
  std::string out;
  out.reserve(data.size() / 2 + 16);
  Encoder e;
  BeginStream(e, out);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (options.max_chain <= 0) {
    for (unsigned char b : data) PutLiteral(e, b);
    EndStream(e);
    return out;
  }
  MatchFinder m{bytes, data.size(), options.max_chain, std::vector<int32_t>(size_t{1} << kHashBits, -1),
                std::vector<int32_t>(kChainSize, -1)};
  size_t i = 0;
  int length = 0;
  int reach = 0;
  bool have = false;  // length and reach hold the match at i
  while (i < data.size()) {
    if (!have) FindMatch(m, i, length, reach);
    have = false;
    if (length < kMinCopy) {
      PutLiteral(e, bytes[i]);
      Insert(m, i);
      ++i;
      continue;
    }
    if (options.lazy && length < kLazyBelow && i + 1 < data.size()) {
      Insert(m, i);
      int next_length, next_reach;
      FindMatch(m, i + 1, next_length, next_reach);
      if (next_length > length) {
        PutLiteral(e, bytes[i]);
        ++i;
        length = next_length;
        reach = next_reach;
        have = true;
        continue;
      }
      PutCopy(e, length, reach);
      for (int k = 1; k < length; ++k) Insert(m, i + k);
    } else {
      PutCopy(e, length, reach);
      for (int k = 0; k < length; ++k) Insert(m, i + k);
    }
    i += length;
  }
  EndStream(e);
  return out;
}

}  // namespace qub
