// The coded stream of a QUB member: a sliding-window coder whose literals and copies are symbols of one
// alphabet, each coded with one adaptive two-way code tree that writer and reader update alike.
//
// Symbols 0..255 are literal bytes, 256 ends the stream, 257..628 are copies: class c = (s-257) div 62,
// length L = (s-257) mod 62 + 3. A copy is followed by an extra number of 4, 6, 8, 10, 12 or 14 bits
// (by class, least significant bit first); its distance value is the extra number plus the class base
// (0, 16, 80, 336, 1360, 5456) and its source lies distance value + L bytes behind the write position.
// Code bits are taken from bit 7 of each byte down; after the end code the last byte is filled with zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "dos/dos.h"

namespace qub {

constexpr int kEndCode = 256;
constexpr int kFirstCopyCode = 257;
constexpr int kSymbolCount = 629;
constexpr int kCodesPerClass = 62;
constexpr int kMinCopy = 3;
constexpr int kMaxCopy = 64;
constexpr int kClassCount = 6;
constexpr int kInnerNodes = 628;   // nodes 1..628 have two children
constexpr int kTreeNodes = 1257;   // leaves are nodes 629..1257, symbol s at s + 629
constexpr int16_t kMaxCount = 2000;
constexpr int kWindowSize = 21903;
constexpr int kMaxDistanceValue = 21839;
constexpr int kSymbolsPerDot = 2400;

inline constexpr int kClassBits[kClassCount] = {4, 6, 8, 10, 12, 14};
inline constexpr int kClassBase[kClassCount] = {0, 16, 80, 336, 1360, 5456};

// The adaptive code tree, kept by places: inner node n has two places, 2n (its left link) and 2n + 1 (its
// right link). The node in a place is the child that link leads to, and the node's count is kept in the
// same place, so that a node's count sits beside its sibling's, and an exchange of two nodes swaps the
// contents of their two places. The root has place 1, which holds only its count. In the starting tree
// node i is in place i.
//
// Counts are 16-bit two's-complement numbers: they wrap modulo 65536, compare signed and halve by an
// arithmetic shift.
struct CodeTree {
  int16_t child[2 * (kTreeNodes + 1)];  // by place (2..1257): the node there; 2n and 2n + 1 of a leaf n: n
  int16_t count[kTreeNodes + 1];  // by place (1..1257): the count of the node there
  int16_t place[kTreeNodes + 1];  // by node (1..1257): its place (the root's is 1)
  uint32_t halvings = 0;  // how often the counts were halved (for tests and tuning)
};

void InitTree(CodeTree& tree);
// Counts one more of symbol s and restores the order of the tree.
void UpdateTree(CodeTree& tree, int s);
// The same, for a caller that knows the way from the root to the leaf of the symbol counted: way[k] is the
// place of the node at depth k, from the root's (way[0] == kRootPlace) down to the leaf's (way[depth]);
// the place way[k + 1] is thus the link taken from the node at depth k. Gives where links changed, so
// that a table of the codes can be mended: bit j (j < 32) is set when an exchange moved the child off the
// way of the node at depth j and the child on the way of the node at depth j + 1 (way[j + 1] ^ 1 and
// way[j + 2] now hold each other's nodes). Every other link of the tree is as it was.
inline uint32_t UpdateTreeAlong(CodeTree& tree, const int16_t* way, int depth);
// The way from the root to the leaf of symbol s, as UpdateTreeAlong takes it (room for kInnerNodes + 1
// places); gives its depth.
int PathTo(const CodeTree& tree, int s, int16_t* way);
// Recomputes the counts from the parent of node a up to the root; halves all counts when the root count
// is exactly kMaxCount.
void RecountPath(CodeTree& tree, int a);

constexpr int kRootPlace = 1;

// 16-bit two's-complement sum.
inline int16_t Add16(int16_t x, int16_t y) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(x) + static_cast<uint16_t>(y)));
}

// The rest of an update whose walk up stopped at level j (see UpdateTreeAlong), with the sum fua stored
// at way[j]: the sums on to the root, then the halving or the exchanges.
uint32_t FinishUpdate(CodeTree& tree, const int16_t* way, int depth, int j, int16_t fua);

// The recount and the exchanges in one walk up. The exchange test at each level needs only the count of
// the node on the walk (already summed below it) and of its uncle (off the walk, untouched), and the sums
// stored above an exchange are the same either way, so one walk gives what the recount followed by the
// exchange walk gives, as long as the recount does not halve: that is, unless the root count comes out
// as kMaxCount. That count is known before the first exchange (the sums above do not depend on it), so
// in that rare case the steps are done one after another instead.
//
// The walk visits exactly the places that lead from the root to the leaf (an exchange moves a child of
// ua and ua's sibling, never ua itself), so the caller that has just walked down gives them as `way`.
// At each level the count of the node on the walk and its sibling's sit side by side, and the sibling's
// count is the uncle of the level below. Most updates exchange nothing, and this walk, kept here so that
// the reader's loop holds it, is all they do.
inline uint32_t UpdateTreeAlong(CodeTree& tree, const int16_t* way, int depth) {
  int16_t* const count = tree.count;
  const int16_t* w = way + depth;
  const unsigned pa = static_cast<uint16_t>(w[0]);
  int16_t fa = Add16(count[pa], 1);
  count[pa] = fa;
  if (depth == 1) return 0;  // the leaf hangs directly under the root
  unsigned pua = static_cast<uint16_t>(*--w);
  int16_t fua = Add16(fa, count[pa ^ 1]);
  count[pua] = fua;
  // At w = way + j (level j), fa is the count of the node in place w[1], its uncle's count sits beside
  // w[0], and fua is the count just stored in place w[0]. Places are taken unsigned, so that the sibling's
  // place (p ^ 1) indexes without a sign extension.
  for (; w != way; --w) {
    const int16_t fb = count[pua ^ 1];
    if (fa > fb) return FinishUpdate(tree, way, depth, static_cast<int>(w - way), fua);
    fa = fua;
    fua = Add16(fua, fb);
    pua = static_cast<uint16_t>(w[-1]);
    count[pua] = fua;
  }
  return fua == kMaxCount ? FinishUpdate(tree, way, depth, 0, fua) : 0;  // fua: the root count just stored
}

// ---------------------------------------------------------------------------------------------------
// Buffered byte input: from an open file or from memory.
struct ByteSource {
  dos::File* file = nullptr;  // null: the memory given to SourceFromMemory is all there is
  const unsigned char* data = nullptr;
  size_t pos = 0;
  size_t len = 0;
  int error = 0;  // first read error; input then counts as ended
  unsigned char buffer[16384];
};
void SourceFromFile(ByteSource& source, dos::File& file);
void SourceFromMemory(ByteSource& source, const std::string& bytes);  // bytes must outlive the source
// False at the end of the input.
bool GetByte(ByteSource& source, uint8_t& byte);
// Reads up to n bytes; gives the number read (fewer only at the end of the input).
size_t GetBytes(ByteSource& source, void* out, size_t n);
// Passes over n bytes (n >= 0); past the end of a file the next read simply finds the end.
void SkipBytes(ByteSource& source, int64_t n);

// Buffered byte output: to an open file or appended to a string.
struct ByteSink {
  dos::File* file = nullptr;
  std::string* memory = nullptr;
  size_t used = 0;
  int error = 0;  // first write failure: 101 when the disk was full, else the DOS error
  unsigned char buffer[32768];
};
void SinkToFile(ByteSink& sink, dos::File& file);
void SinkToMemory(ByteSink& sink, std::string& bytes);
void PutBytes(ByteSink& sink, const void* data, size_t n);
int FlushSink(ByteSink& sink);  // gives sink.error

// ---------------------------------------------------------------------------------------------------
// Decoding.

enum DecodeResult { kDecoded = 0, kUnexpectedEnd = 1, kNoMemory = 2 };

// Progress output: receives "." once for every 2400 symbols, before that symbol's bytes are written.
using ProgressOutput = std::function<void(const std::string&)>;

// Decodes one member's stream from the archive into the sink until the end code. On return the archive
// stands directly behind the byte that held the end code's last bit. The sink is flushed.
DecodeResult DecodeStream(ByteSource& archive, ByteSink& output, const ProgressOutput& progress);

// DecodeStream that ends the program on failure: " UNEXPECTED END OF FILE" or "Error allocating memory"
// and a line end on standard output, the output flushed (it keeps what was written), exit code 1.
void DecodeMember(ByteSource& archive, ByteSink& output, const ProgressOutput& progress);

// Where the two fatal messages go; empty restores the default (standard output, then exit code 1).
// The installer's main program uses it to give the terminal back before the message is written.
using FatalOutput = std::function<void(const std::string& message)>;
void SetFatalOutput(FatalOutput output);

// ---------------------------------------------------------------------------------------------------
// Encoding.

struct Encoder {
  CodeTree tree;
  std::string* out = nullptr;
  unsigned acc = 0;  // bits not yet stored, filled from bit 7 down
  int bits = 0;
};
void BeginStream(Encoder& encoder, std::string& out);
void PutLiteral(Encoder& encoder, uint8_t byte);
// A copy of `length` bytes (3..64) whose source begins `reach` bytes back; length <= reach and
// reach - length <= 21839.
void PutCopy(Encoder& encoder, int length, int reach);
// The end code and the zero bits that complete the last byte.
void EndStream(Encoder& encoder);

struct EncodeOptions {
  int max_chain = 32;    // candidates looked at per position; 0 codes every byte as a literal
  bool lazy = true;      // look one byte ahead for a longer copy
};
// The whole coded stream of the given bytes.
std::string EncodeBytes(const std::string& data, const EncodeOptions& options = {});

}  // namespace qub
