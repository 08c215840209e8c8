// The coded stream: published vectors, round trips through the writer, the 16-bit counts, distance
// classes, progress dots and streams that end early.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "install/qub/codec.h"
#include "reference_decoder.h"

namespace qub {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

struct Decoded {
  DecodeResult result;
  std::string out;
  size_t consumed;  // bytes of the input taken by the decoder
  int dots;
};

Decoded Decode(const std::string& stream) {
  ByteSource source;
  SourceFromMemory(source, stream);
  ByteSink sink;
  Decoded d{};
  SinkToMemory(sink, d.out);
  d.result = DecodeStream(source, sink, [&](const std::string& text) {
    EXPECT_EQ(text, ".");
    ++d.dots;
  });
  d.consumed = source.pos;
  return d;
}

std::string Roundtrip(const std::string& data, const EncodeOptions& options = {}) {
  const Decoded d = Decode(EncodeBytes(data, options) + "TRAILER");
  EXPECT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.consumed, EncodeBytes(data, options).size());
  return d.out;
}

TEST(Codec, PublishedVectors) {
  struct Case {
    std::string stream;
    std::string out;
  } cases[] = {
      {Bytes({0xBA, 0x80}), ""},
      {Bytes({0x6B, 0x46, 0xC2, 0xEA}), "abc"},
      {Bytes({0x6B, 0x46, 0xC2, 0xEC, 0x08, 0x20}), "abcabc"},
  };
  for (const Case& c : cases) {
    // Bytes after the stream are not touched: the next member starts right behind it.
    const Decoded d = Decode(c.stream + "\x55\x66");
    EXPECT_EQ(d.result, kDecoded);
    EXPECT_EQ(d.out, c.out);
    EXPECT_EQ(d.consumed, c.stream.size());
  }
  // The writer emits exactly these streams.
  EXPECT_EQ(EncodeBytes(""), Bytes({0xBA, 0x80}));
  EXPECT_EQ(EncodeBytes("abc"), Bytes({0x6B, 0x46, 0xC2, 0xEA}));
  std::string out;
  Encoder e;
  BeginStream(e, out);
  for (char ch : std::string("abc")) PutLiteral(e, static_cast<uint8_t>(ch));
  PutCopy(e, 3, 3);
  EndStream(e);
  EXPECT_EQ(out, Bytes({0x6B, 0x46, 0xC2, 0xEC, 0x08, 0x20}));
  EXPECT_EQ(EncodeBytes("abcabc"), out);
}

TEST(Codec, StartingTreeCodes) {
  // The first code of symbol s is s + 629 in base 2 without its leading 1: 9 bits up to 394, then 10.
  CodeTree t;
  InitTree(t);
  for (int s : {0, 394, 395, 628}) {
    int16_t way[kInnerNodes + 1];
    const int depth = PathTo(t, s, way);
    EXPECT_EQ(depth, s <= 394 ? 9 : 10) << s;
    EXPECT_EQ(way[0], 1);
    int code = 1;
    for (int k = 1; k <= depth; ++k) code = code << 1 | (way[k] & 1);
    EXPECT_EQ(code, s + 629) << s;
  }
}

std::string MixedData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* words[] = {"orbalon ", "game ", "score ", "node\r\n", "hub ", "PACKET.ZIP ", "\x01\x02\x03"};
  std::string s;
  while (s.size() < size) {
    switch (rng() % 4) {
      case 0:
        s += words[rng() % 7];
        break;
      case 1:
        s.push_back(static_cast<char>(rng()));
        break;
      case 2:
        if (s.size() > 100) s += s.substr(s.size() - 1 - rng() % std::min<size_t>(s.size() - 1, 30000), 1 + rng() % 80);
        break;
      default:
        s.append(1 + rng() % 10, static_cast<char>('A' + rng() % 3));
    }
  }
  s.resize(size);
  return s;
}

TEST(Codec, RoundTripsOfManySizes) {
  std::mt19937 rng(7);
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{63}, size_t{64}, size_t{65},
                      size_t{1000}, size_t{21903}, size_t{21904}, size_t{50000}, size_t{250000}}) {
    const std::string mixed = MixedData(size, static_cast<uint32_t>(size));
    EXPECT_EQ(Roundtrip(mixed), mixed) << size;
    EXPECT_EQ(Roundtrip(mixed, {0, false}), mixed) << size;
    EXPECT_EQ(Roundtrip(mixed, {8, false}), mixed) << size;
    std::string noise(size, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    EXPECT_EQ(Roundtrip(noise), noise) << size;
  }
}

TEST(Codec, CountsPastSixteenBitsWrap) {
  // Some 45000 bytes nearly all the same, coded as literals: the lone leaf under the root counts past
  // 32767 and wraps; the stream decodes only with the same 16-bit arithmetic.
  std::string data(45000, 'x');
  for (size_t i = 997; i < data.size(); i += 1499) data[i] = static_cast<char>('a' + i % 7);
  std::string stream;
  Encoder e;
  BeginStream(e, stream);
  bool wrapped = false;
  for (unsigned char c : data) {
    PutLiteral(e, c);
    for (int i = 1; i <= kTreeNodes; ++i) wrapped = wrapped || e.tree.count[i] < 0;
  }
  EndStream(e);
  EXPECT_TRUE(wrapped);
  const Decoded d = Decode(stream);
  EXPECT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.out, data);
  EXPECT_EQ(Roundtrip(data), data);
}

TEST(Codec, ManyHalvings) {
  std::mt19937 rng(3);
  std::string data(200000, '\0');
  for (char& c : data) c = static_cast<char>(rng() % 97);
  std::string stream;
  Encoder e;
  BeginStream(e, stream);
  for (unsigned char c : data) PutLiteral(e, c);
  EndStream(e);
  EXPECT_GT(e.tree.halvings, 150u);
  EXPECT_EQ(Decode(stream).out, data);
}

// The codec's tree against the plainly written one: every node's parent, side and count, every link.
bool SameTree(const CodeTree& tree, const reference::Tree& ref) {
  if (tree.count[1] != ref.freq[1]) return false;
  for (int i = 2; i <= kTreeNodes; ++i) {
    const int p = tree.place[i];
    if (tree.child[p] != i || p >> 1 != ref.up[i] || (p & 1) != (ref.right[ref.up[i]] == i)) return false;
    if (tree.count[p] != ref.freq[i]) return false;
  }
  return true;
}

// The codec's tree must stay equal to the plainly written one after every symbol.
TEST(Codec, TreeFollowsTheRulesStepByStep) {
  std::mt19937 rng(5);
  // Skewed symbols (many exchanges, halvings), one symbol almost alone (counts past 32767), uniform.
  std::vector<std::vector<int>> runs(3);
  for (int i = 0; i < 150000; ++i) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    runs[0].push_back(static_cast<int>(628.999 * u * u * u * u));
  }
  for (int i = 0; i < 70000; ++i) runs[1].push_back(i % 1500 == 0 ? static_cast<int>(rng() % 629) : 'x');
  for (int i = 0; i < 100000; ++i) runs[2].push_back(static_cast<int>(rng() % 629));
  for (const auto& symbols : runs) {
    CodeTree tree;
    InitTree(tree);
    reference::Tree ref;
    ref.Init();
    bool wrapped = false;
    size_t step = 0;
    for (int s : symbols) {
      UpdateTree(tree, s);
      ref.Update(s);
      ++step;
      ASSERT_TRUE(SameTree(tree, ref)) << "after symbol " << step;
      for (int i = 1; i <= 1257; ++i) wrapped = wrapped || tree.count[i] < 0;
    }
    if (&symbols == &runs[1]) {
      EXPECT_TRUE(wrapped);
    } else {
      EXPECT_GT(tree.halvings, 50u);
    }
  }
}

TEST(Codec, HalvingOnlyWhenRootEqualsMaxCount) {
  CodeTree t;
  InitTree(t);
  // Put the root count at 1999 by hand, then count one symbol: root 2000, everything halved.
  auto freq = [&t](int node) -> int16_t& { return node == 1 ? t.count[1] : t.count[t.place[node]]; };
  freq(2) = 1000;
  freq(3) = 998;
  RecountPath(t, 2);
  EXPECT_EQ(t.halvings, 0u);
  EXPECT_EQ(freq(1), 1998);
  freq(2) = 1002;
  RecountPath(t, 2);  // 2000 exactly
  EXPECT_EQ(t.halvings, 1u);
  EXPECT_EQ(freq(1), 1000);
  EXPECT_EQ(freq(2), 501);
  EXPECT_EQ(freq(3), 499);
  EXPECT_EQ(freq(1257), 0);  // each count on its own: 1 >> 1
  freq(2) = 1003;
  freq(3) = 998;
  RecountPath(t, 3);  // 2001: no halving
  EXPECT_EQ(t.halvings, 1u);
  EXPECT_EQ(freq(1), 2001);
}

TEST(Codec, CopiesAtEveryDistanceClassBoundary) {
  std::mt19937 rng(11);
  std::string expect;
  std::string stream;
  Encoder e;
  BeginStream(e, stream);
  auto literal = [&](uint8_t b) {
    PutLiteral(e, b);
    expect.push_back(static_cast<char>(b));
  };
  auto copy = [&](int length, int reach) {
    PutCopy(e, length, reach);
    for (int i = 0; i < length; ++i) expect.push_back(expect[expect.size() - reach]);
  };
  for (int i = 0; i < kWindowSize + 100; ++i) literal(static_cast<uint8_t>(rng()));
  for (int c = 0; c < kClassCount; ++c) {
    const int first = kClassBase[c];
    const int last = first + (1 << kClassBits[c]) - 1;
    for (int value : {first, last}) {
      for (int length : {kMinCopy, kMaxCopy}) {
        copy(length, value + length);
        literal(static_cast<uint8_t>(rng()));
      }
    }
  }
  EXPECT_EQ(kClassBase[5] + (1 << 14) - 1, kMaxDistanceValue);
  copy(kMaxCopy, kWindowSize);  // the farthest reach of all
  EndStream(e);
  const Decoded d = Decode(stream);
  EXPECT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.out, expect);
}

// Copies whose source lies close behind, so that the bytes repeated are being written by the copy itself:
// every reach from the length up, for lengths around the sizes the reader copies in.
TEST(Codec, CopiesOverlappingWhatTheyWrite) {
  std::mt19937 rng(12);
  std::string expect;
  std::string stream;
  Encoder e;
  BeginStream(e, stream);
  for (int i = 0; i < 100; ++i) {
    const auto b = static_cast<uint8_t>(rng());
    PutLiteral(e, b);
    expect.push_back(static_cast<char>(b));
  }
  for (int length : {kMinCopy, 15, 16, 17, 31, 32, 33, 47, 48, 49, kMaxCopy}) {
    for (int reach = length; reach <= length + 70; ++reach) {
      PutCopy(e, length, reach);
      for (int i = 0; i < length; ++i) expect.push_back(expect[expect.size() - reach]);
    }
  }
  EndStream(e);
  const Decoded d = Decode(stream);
  EXPECT_EQ(d.result, kDecoded);
  EXPECT_EQ(d.out, expect);
}

TEST(Codec, WindowIsClearedWhenAllocated) {
  // A damaged stream whose first symbol is a copy reads the window before anything was written.
  std::string stream;
  Encoder e;
  BeginStream(e, stream);
  PutCopy(e, 5, 300);
  PutLiteral(e, 'z');
  EndStream(e);
  EXPECT_EQ(Decode(stream).out, std::string(5, '\0') + "z");
}

TEST(Codec, ProgressDots) {
  struct Case {
    int literals;
    bool copy_last;  // the last symbol is a copy of 3
    int dots;
  } cases[] = {{2399, false, 0}, {2400, false, 1}, {2399, true, 1}, {4799, false, 1}, {4800, false, 2}};
  for (const Case& c : cases) {
    std::string stream;
    Encoder e;
    BeginStream(e, stream);
    for (int i = 0; i < c.literals; ++i) PutLiteral(e, static_cast<uint8_t>('a' + i % 3));
    if (c.copy_last) PutCopy(e, 3, 3);
    EndStream(e);
    const Decoded d = Decode(stream);
    EXPECT_EQ(d.dots, c.dots) << c.literals;
  }
  // The dot comes before the bytes of the 2400th symbol.
  std::string stream;
  Encoder e;
  BeginStream(e, stream);
  for (int i = 0; i < 2399; ++i) PutLiteral(e, 'q');
  PutCopy(e, 10, 20);
  EndStream(e);
  ByteSource source;
  SourceFromMemory(source, stream);
  std::string out;
  ByteSink sink;
  SinkToMemory(sink, out);
  size_t written_at_dot = 0;
  DecodeStream(source, sink, [&](const std::string&) { written_at_dot = out.size() + sink.used; });
  EXPECT_EQ(written_at_dot, 2399u);
  EXPECT_EQ(out.size(), 2409u);
}

TEST(Codec, StreamCutShort) {
  const std::string data = MixedData(30000, 5);
  const std::string stream = EncodeBytes(data);
  for (size_t keep : {size_t{0}, size_t{1}, stream.size() / 2, stream.size() - 1}) {
    const Decoded d = Decode(stream.substr(0, keep));
    EXPECT_EQ(d.result, kUnexpectedEnd) << keep;
    EXPECT_EQ(d.out, data.substr(0, d.out.size())) << keep;  // what was written is kept
  }
}

TEST(Codec, RandomBytesNeverBreakTheReader) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    std::string junk(1 + rng() % 3000, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    const Decoded d = Decode(junk);
    EXPECT_LE(d.consumed, junk.size());
  }
}

// The reader against the one that takes a bit and a byte at a time: the same bytes out, the same result
// and the same place in the input, on streams of real data, cut short, followed by more bytes, and on
// random and damaged bytes (copies reaching before the first byte, through the window's end).
TEST(Codec, SameBytesAsTheBitAtATimeReader) {
  std::mt19937 rng(4242);
  std::vector<std::string> inputs;
  for (int round = 0; round < 60; ++round) {
    std::string junk(1 + rng() % 5000, '\0');
    for (char& c : junk) c = static_cast<char>(rng() % (round % 2 ? 256 : 4));
    inputs.push_back(junk);
  }
  // Symbol streams made to move the tree: one symbol almost alone (its leaf climbs under the root and
  // its count wraps), a few symbols for a long time and then others (exchanges near the root, halvings
  // with exchanges pending), and literals and copies of every class mixed at random.
  auto stream_of = [](auto&& put_symbols) {
    std::string stream;
    Encoder e;
    BeginStream(e, stream);
    put_symbols(e);
    EndStream(e);
    return stream;
  };
  inputs.push_back(stream_of([&](Encoder& e) {
    for (int i = 0; i < 70000; ++i) PutLiteral(e, i % 1999 == 0 ? static_cast<uint8_t>(rng()) : 'x');
  }));
  inputs.push_back(stream_of([&](Encoder& e) {
    for (int phase = 0; phase < 6; ++phase) {
      const int first = static_cast<int>(rng() % 200);
      for (int i = 0; i < 12000; ++i) {
        const int pick = static_cast<int>(std::min(rng() % 60, rng() % 60));
        if (phase % 2 && pick > 30) {
          PutCopy(e, kMinCopy + pick % 62, 100 + pick);
        } else {
          PutLiteral(e, static_cast<uint8_t>(first + pick));
        }
      }
    }
  }));
  inputs.push_back(stream_of([&](Encoder& e) {
    for (int i = 0; i < 60000; ++i) {
      if (rng() % 3 == 0) {
        const int length = kMinCopy + static_cast<int>(rng() % 62);
        PutCopy(e, length, length + static_cast<int>(rng() % (kMaxDistanceValue + 1)));
      } else {
        PutLiteral(e, static_cast<uint8_t>(rng()));
      }
    }
  }));
  for (size_t i = inputs.size() - 2; i < inputs.size(); ++i) {
    ByteSource source;
    SourceFromMemory(source, inputs[i]);
    std::string out;
    ByteSink sink;
    SinkToMemory(sink, out);
    reference::Tree tree;
    EXPECT_EQ(reference::DecodeStream(source, sink, nullptr, &tree), kDecoded);
    EXPECT_GT(tree.halvings, 20u) << i;
  }
  for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{30000}, size_t{70000}}) {
    const std::string stream = EncodeBytes(MixedData(size, static_cast<unsigned>(size)));
    inputs.push_back(stream + "TRAILER");
    inputs.push_back(stream.substr(0, stream.size() / 2));
    std::string damaged = stream;
    for (int i = 0; i < 20 && !damaged.empty(); ++i) damaged[rng() % damaged.size()] ^= static_cast<char>(1 << (rng() % 8));
    inputs.push_back(damaged);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    ByteSource a, b;
    SourceFromMemory(a, inputs[i]);
    SourceFromMemory(b, inputs[i]);
    std::string out_a, out_b;
    ByteSink sa, sb;
    SinkToMemory(sa, out_a);
    SinkToMemory(sb, out_b);
    int dots_a = 0, dots_b = 0;
    EXPECT_EQ(DecodeStream(a, sa, [&](const std::string&) { ++dots_a; }),
              reference::DecodeStream(b, sb, [&](const std::string&) { ++dots_b; }));
    EXPECT_TRUE(out_a == out_b);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(dots_a, dots_b);
  }
}

// From a file the bits come a buffer at a time, and a code that straddles the end of a buffer is read
// bit by bit: the same bytes as from memory, and the file left directly behind the stream.
TEST(Codec, ReadsFromAFileAcrossBufferEnds) {
  std::mt19937 rng(77);
  std::string noise(120000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  for (const std::string& data : {MixedData(300000, 17), noise}) {
    const std::string stream = EncodeBytes(data) + "TRAILER";
    char name[] = "/tmp/qub_stream_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    close(fd);
    dos::File file;
    ASSERT_EQ(dos::Open(name, dos::Access::Read, file), 0);
    ByteSource from_file;
    SourceFromFile(from_file, file);
    std::string out;
    ByteSink sink;
    SinkToMemory(sink, out);
    EXPECT_EQ(DecodeStream(from_file, sink, nullptr), kDecoded);
    int64_t read_so_far = 0;
    ASSERT_EQ(dos::Seek(file, 0, dos::SeekFrom::Current, read_so_far), 0);
    dos::Close(file);
    unlink(name);
    EXPECT_TRUE(out == data);
    EXPECT_EQ(read_so_far - static_cast<int64_t>(from_file.len - from_file.pos),
              static_cast<int64_t>(stream.size() - 7));
  }
}

// DecodeMember on a cut stream: the message on standard output, exit code 1, the file keeps its bytes.
TEST(CodecDeathTest, UnexpectedEndEndsTheProgram) {
  char out_name[] = "/tmp/qub_stdout_XXXXXX";
  const int fd = mkstemp(out_name);
  ASSERT_GE(fd, 0);
  const std::string stream = EncodeBytes("hello hello hello").substr(0, 3);
  EXPECT_EXIT(
      {
        dup2(fd, 1);
        ByteSource source;
        SourceFromMemory(source, stream);
        std::string out;
        ByteSink sink;
        SinkToMemory(sink, out);
        DecodeMember(source, sink, nullptr);
      },
      testing::ExitedWithCode(1), "");
  std::string text(256, '\0');
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  close(fd);
  unlink(out_name);
  EXPECT_EQ(text, " UNEXPECTED END OF FILE\n");
}

TEST(Codec, CompressesMixedData) {
  const std::string data = MixedData(2 << 20, 1);
  const std::string stream = EncodeBytes(data);
  EXPECT_LT(stream.size(), data.size() / 2);
  EXPECT_EQ(Decode(stream).out, data);
}

}  // namespace
}  // namespace qub
