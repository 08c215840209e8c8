// The reader of coded streams written as plainly as the rules allow: a bit and a byte at a time, a
// circular window, and a tree that recounts from every exchanged node up to the root. The tests decode
// random and adversarial streams with it and with DecodeStream and compare every byte, and compare the
// codec's tree with this one after every symbol.
#pragma once

#include <new>

#include "install/qub/codec.h"

namespace qub::reference {

struct Tree {
  int16_t up[1258], freq[1258], left[629], right[629];
  uint32_t halvings = 0;

  int other(int x, int y) const { return left[x] == y ? right[x] : left[x]; }
  void Init() {
    for (int i = 2; i <= 1257; ++i) {
      up[i] = static_cast<int16_t>(i / 2);
      freq[i] = 1;
    }
    for (int i = 1; i <= 628; ++i) {
      left[i] = static_cast<int16_t>(2 * i);
      right[i] = static_cast<int16_t>(2 * i + 1);
    }
    freq[1] = 0;
    halvings = 0;
  }
  void Recount(int a, int b) {
    do {
      freq[up[a]] = static_cast<int16_t>(static_cast<uint16_t>(freq[a] + freq[b]));
      a = up[a];
      if (a != 1) b = other(up[a], a);
    } while (a != 1);
    if (freq[1] == 2000) {
      for (int i = 1; i <= 1257; ++i) freq[i] = static_cast<int16_t>(freq[i] >> 1);
      ++halvings;
    }
  }
  void Update(int s) {
    int a = s + 629;
    freq[a] = static_cast<int16_t>(static_cast<uint16_t>(freq[a] + 1));
    if (up[a] == 1) return;
    int ua = up[a];
    Recount(a, other(ua, a));
    do {
      const int uua = up[ua];
      const int b = other(uua, ua);
      if (freq[a] > freq[b]) {
        if (left[uua] == ua) right[uua] = static_cast<int16_t>(a); else left[uua] = static_cast<int16_t>(a);
        int c;
        if (left[ua] == a) {
          left[ua] = static_cast<int16_t>(b);
          c = right[ua];
        } else {
          right[ua] = static_cast<int16_t>(b);
          c = left[ua];
        }
        up[b] = static_cast<int16_t>(ua);
        up[a] = static_cast<int16_t>(uua);
        Recount(b, c);
        a = b;
      }
      a = up[a];
      ua = up[a];
    } while (ua != 1);
  }
};

struct BitReader {
  ByteSource* source;
  unsigned byte = 0;
  int left = 0;  // bits of `byte` not yet read
};

// One bit, most significant first; false when the input ended where a byte was needed.
inline bool ReadBit(BitReader& reader, int& bit) {
  if (reader.left == 0) {
    uint8_t b;
    if (!GetByte(*reader.source, b)) return false;
    reader.byte = b;
    reader.left = 8;
  }
  --reader.left;
  bit = (reader.byte >> reader.left) & 1;
  return true;
}

// k bits, the first read with weight 1.
inline bool ReadBits(BitReader& reader, int k, int& value) {
  value = 0;
  for (int i = 0; i < k; ++i) {
    int bit;
    if (!ReadBit(reader, bit)) return false;
    value |= bit << i;
  }
  return true;
}

inline bool DecodeSymbol(BitReader& reader, Tree& tree, int& s) {
  int a = 1;
  while (a <= 628) {
    int bit;
    if (!ReadBit(reader, bit)) return false;
    a = bit ? tree.right[a] : tree.left[a];
  }
  s = a - 629;
  tree.Update(s);
  return true;
}

inline void PutByte(ByteSink& output, unsigned char byte) { PutBytes(output, &byte, 1); }

// `tree`, when given, is the tree as the stream left it.
inline DecodeResult DecodeStream(ByteSource& archive, ByteSink& output, const ProgressOutput& progress,
                                 Tree* tree_out = nullptr) {
  BitReader reader{&archive};
  Tree local;
  Tree& tree = tree_out != nullptr ? *tree_out : local;
  tree.Init();
  constexpr int kWindow = 21903;
  auto* window = new (std::nothrow) unsigned char[kWindow]();
  if (window == nullptr) return kNoMemory;
  int n = 0;
  int counter = 0;
  DecodeResult result = kDecoded;
  for (;;) {
    int s;
    if (!DecodeSymbol(reader, tree, s)) {
      result = kUnexpectedEnd;
      break;
    }
    if (s == 256) break;
    if (++counter == 2400) {
      counter = 0;
      if (progress) progress(".");
    }
    if (s < 256) {
      PutByte(output, static_cast<unsigned char>(s));
      window[n] = static_cast<unsigned char>(s);
      if (++n == kWindow) n = 0;
      continue;
    }
    static const int bits[6] = {4, 6, 8, 10, 12, 14};
    static const int base[6] = {0, 16, 80, 336, 1360, 5456};
    const int c = (s - 257) / 62;
    const int length = s - 257 - 62 * c + 3;
    int extra;
    if (!ReadBits(reader, bits[c], extra)) {
      result = kUnexpectedEnd;
      break;
    }
    const int d = extra + length + base[c];
    int j = n;
    int k = n - d;
    if (k < 0) k += kWindow;
    for (int i = 0; i < length; ++i) {
      const unsigned char byte = window[k];
      PutByte(output, byte);
      window[j] = byte;
      if (++j == kWindow) j = 0;
      if (++k == kWindow) k = 0;
    }
    n += length;
    if (n >= kWindow) n -= kWindow;
  }
  delete[] window;
  FlushSink(output);
  return result;
}

}  // namespace qub::reference
