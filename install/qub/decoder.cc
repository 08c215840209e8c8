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

// Code bits, most significant first, taken from the source a word at a time. Bytes are taken only
// from the source's buffer in hand, and only when every bit taken before has been used, so that the
// whole bytes not yet used can be given back to the source when the stream ends.
struct BitReader {
  ByteSource* source;
  uint64_t bits = 0;  // the next bits at the top
  int count = 0;      // how many of them there are

  // False at the end of the input.
  bool Load() {
    ByteSource& src = *source;
    if (src.pos == src.len && !Refill(src)) return false;
    size_t n = src.len - src.pos;
    if (n > 8) n = 8;
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) word = word << 8 | src.data[src.pos + i];
    src.pos += n;
    count = static_cast<int>(8 * n);
    bits = word << (64 - count);
    return true;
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
    source->pos -= static_cast<size_t>(count / 8);
    bits = 0;
    count = 0;
  }
};

inline bool DecodeSymbol(BitReader& reader, CodeTree& tree, int& s) {
  const int16_t* const child[2] = {tree.left, tree.right};
  int16_t path[kInnerNodes + 1];
  int depth = 0;
  int a = 1;
  while (a <= kInnerNodes) {
    if (reader.count == 0 && !reader.Load()) return false;
    // As many levels as there are bits in hand, without a test for the end of the input.
    do {
      path[depth++] = static_cast<int16_t>(a);
      a = child[reader.bits >> 63][a];
      reader.bits <<= 1;
      --reader.count;
    } while (a <= kInnerNodes && reader.count > 0);
  }
  s = a - (kInnerNodes + 1);
  UpdateTreeAlong(tree, s, path, depth);
  return true;
}

// Room for n more bytes in the sink's buffer.
inline unsigned char* Room(ByteSink& sink, size_t n) {
  if (sink.used + n > sizeof sink.buffer) FlushSink(sink);
  return sink.buffer + sink.used;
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
      *Room(output, 1) = static_cast<unsigned char>(s);
      ++output.used;
      window[n] = static_cast<unsigned char>(s);
      if (++n == kWindowSize) n = 0;
      continue;
    }
    const int c = (s - kFirstCopyCode) / kCodesPerClass;
    const int length = s - kFirstCopyCode - kCodesPerClass * c + kMinCopy;
    int extra;
    if (!reader.Bits(kClassBits[c], extra)) {
      result = kUnexpectedEnd;
      break;
    }
    // The source lies at least `length` bytes behind, so source and destination never overlap.
    const int d = extra + length + kClassBase[c];
    int k = n - d;
    if (k < 0) k += kWindowSize;
    unsigned char* out = Room(output, static_cast<size_t>(length));
    if (k + length <= kWindowSize && n + length <= kWindowSize) {
      std::memcpy(out, window + k, static_cast<size_t>(length));
      std::memcpy(window + n, out, static_cast<size_t>(length));
      n += length;
      if (n == kWindowSize) n = 0;
    } else {
      for (int i = 0; i < length; ++i) {
        const unsigned char byte = window[k];
        out[i] = byte;
        window[n] = byte;
        if (++n == kWindowSize) n = 0;
        if (++k == kWindowSize) k = 0;
      }
    }
    output.used += static_cast<size_t>(length);
  }
  if (result == kDecoded) reader.GiveBack();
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
