// The reader of coded streams as it was first written, a bit at a time and a byte at a time: the
// tests decode random and adversarial streams with it and with DecodeStream and compare every byte.
#pragma once

#include <new>

#include "install/qub/codec.h"

namespace qub::reference {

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

inline bool DecodeSymbol(BitReader& reader, CodeTree& tree, int& s) {
  const int16_t* const child[2] = {tree.left, tree.right};
  int16_t path[kInnerNodes + 1];
  int depth = 0;
  int a = 1;
  while (a <= kInnerNodes) {
    int bit;
    if (!ReadBit(reader, bit)) return false;
    path[depth++] = static_cast<int16_t>(a);
    a = child[bit][a];
  }
  s = a - (kInnerNodes + 1);
  UpdateTreeAlong(tree, s, path, depth);
  return true;
}

inline DecodeResult DecodeStream(ByteSource& archive, ByteSink& output, const ProgressOutput& progress) {
  BitReader reader{&archive};
  CodeTree tree;
  InitTree(tree);
  // Cleared when allocated: a damaged stream that reaches back before the first byte gets zeros.
  auto* window = new (std::nothrow) unsigned char[kWindowSize]();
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
    if (s == kEndCode) break;
    if (++counter == kSymbolsPerDot) {
      counter = 0;
      if (progress) progress(".");
    }
    if (s < kEndCode) {
      PutByte(output, static_cast<uint8_t>(s));
      window[n] = static_cast<unsigned char>(s);
      if (++n == kWindowSize) n = 0;
      continue;
    }
    const int c = (s - kFirstCopyCode) / kCodesPerClass;
    const int length = s - kFirstCopyCode - kCodesPerClass * c + kMinCopy;
    int extra;
    if (!ReadBits(reader, kClassBits[c], extra)) {
      result = kUnexpectedEnd;
      break;
    }
    const int d = extra + length + kClassBase[c];
    int j = n;
    int k = n - d;
    if (k < 0) k += kWindowSize;
    for (int i = 0; i < length; ++i) {
      const unsigned char byte = window[k];
      PutByte(output, byte);
      window[j] = byte;
      if (++j == kWindowSize) j = 0;
      if (++k == kWindowSize) k = 0;
    }
    n += length;
    if (n >= kWindowSize) n -= kWindowSize;
  }
  delete[] window;
  FlushSink(output);
  return result;
}

}  // namespace qub::reference
