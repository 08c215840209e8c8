// Buffered byte streams and the reader of coded streams.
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

int FlushSink(ByteSink& sink) {
  if (sink.used == 0) return sink.error;
  if (sink.memory != nullptr) {
    sink.memory->append(reinterpret_cast<const char*>(sink.buffer), sink.used);
  } else if (sink.file != nullptr && sink.error == 0) {
    size_t put = 0;
    const int rc = dos::Write(*sink.file, sink.buffer, sink.used, put);
    if (rc != 0) {
      sink.error = rc;
    } else if (put < sink.used) {
      sink.error = dos::kDiskWriteError;
    }
  }
  sink.used = 0;
  return sink.error;
}

// ---------------------------------------------------------------------------------------------------
// The reader.

namespace {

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

FatalOutput g_fatal_output;

}  // namespace

DecodeResult DecodeStream(ByteSource& archive, ByteSink& output, const ProgressOutput& progress) {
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
