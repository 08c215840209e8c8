// Decoding game text, mixed data and executable bytes from QUB streams, against zlib's inflate of the same bytes in the
// same run; and packing the same data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "install/qub/codec.h"

namespace {

// About 4 MB: text lines, tables of small numbers, binary records and stretches of noise.
const std::string& MixedData() {
  static const std::string data = [] {
    std::mt19937 rng(42);
    static const char* words[] = {"Orbalon ", "game ", "score ", "hub ", "node ", "packet ", "the ", "of ",
                                  "winner ", "\r\n", "ORB07.DAT ", "1997 ", "sysop ", "IBBS.CFG "};
    std::string s;
    while (s.size() < (4u << 20)) {
      const unsigned kind = rng() % 10;
      if (kind < 5) {
        for (int i = 0; i < 40; ++i) s += words[rng() % 14];
      } else if (kind < 7) {
        for (int i = 0; i < 200; ++i) s += std::to_string(rng() % 1000) + (i % 10 == 9 ? "\r\n" : "\t");
      } else if (kind < 9) {
        for (int i = 0; i < 100; ++i) {
          const uint32_t v = rng() % 4096;
          s.append(reinterpret_cast<const char*>(&v), 4);
          s.append(12, static_cast<char>(i & 3));
        }
      } else {
        for (int i = 0; i < 1500; ++i) s.push_back(static_cast<char>(rng()));
      }
    }
    s.resize(4u << 20);
    return s;
  }();
  return data;
}

// About 2 MB of game text: the lines of game files, logs and messages.
const std::string& GameText() {
  static const std::string data = [] {
    std::mt19937 rng(9);
    static const char* words[] = {"Orbalon", "fleet", "planet", "attacks", "defends", "colony", "sector", "trade",
                                  "the", "of", "and", "sysop", "node", "hub", "turn", "score"};
    std::string s;
    while (s.size() < (2u << 20)) {
      s += "game " + std::to_string(rng() % 255) + " turn " + std::to_string(rng() % 999) + ": ";
      for (int i = 0, n = 4 + static_cast<int>(rng() % 10); i < n; ++i) s += std::string(words[rng() % 16]) + " ";
      s += std::to_string(rng() % 100000) + "\r\n";
    }
    s.resize(2u << 20);
    return s;
  }();
  return data;
}

// 1 MB of executable bytes: this program itself, then the shared libraries it runs with (in the order
// of their names, not of the addresses they were loaded at, which change from run to run), as far as
// they are needed to make up 1 MB.
const std::string& ExecutableBytes() {
  static const std::string data = [] {
    constexpr size_t kSize = 1u << 20;
    std::string s;
    auto append = [&](const std::string& path) {
      if (FILE* f = std::fopen(path.c_str(), "rb")) {
        const size_t had = s.size();
        s.resize(kSize);
        s.resize(had + std::fread(s.data() + had, 1, kSize - had, f));
        std::fclose(f);
      }
    };
    append("/proc/self/exe");
    std::vector<std::string> libraries;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
      char line[4096];
      while (std::fgets(line, sizeof line, maps) != nullptr) {
        const char* path = std::strchr(line, '/');
        if (path == nullptr || std::strstr(path, ".so") == nullptr) continue;
        std::string name(path);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        libraries.push_back(name);
      }
      std::fclose(maps);
    }
    std::sort(libraries.begin(), libraries.end());
    libraries.erase(std::unique(libraries.begin(), libraries.end()), libraries.end());
    for (const std::string& name : libraries) {
      if (s.size() < kSize) append(name);
    }
    return s;
  }();
  return data;
}

const std::string& Input(int which) { return which == 0 ? GameText() : which == 1 ? MixedData() : ExecutableBytes(); }

const std::string& QubStream(int which) {
  static std::string streams[3];
  if (streams[which].empty()) streams[which] = qub::EncodeBytes(Input(which));
  return streams[which];
}

const std::string& ZlibStream(int which) {
  static std::string streams[3];
  if (streams[which].empty()) {
    const std::string& data = Input(which);
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              data.size(), 6);
    out.resize(size);
    streams[which] = out;
  }
  return streams[which];
}

double DecodeQub(int which, std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  out.clear();
  qub::ByteSource source;
  qub::SourceFromMemory(source, QubStream(which));
  qub::ByteSink sink;
  qub::SinkToMemory(sink, out);
  qub::DecodeStream(source, sink, nullptr);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Inflate(int which, std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  uLongf size = out.size();
  uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(ZlibStream(which).data()),
             ZlibStream(which).size());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration decodes the QUB stream and inflates the zlib stream of the same content.
void BM_DecodeAgainstInflate(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& data = Input(which);
  QubStream(which);  // made before the clock runs
  ZlibStream(which);
  std::string qub_out;
  qub_out.reserve(data.size());
  std::string zlib_out(data.size(), '\0');
  double qub_seconds = 0;
  double zlib_seconds = 0;
  for (auto _ : state) {
    const double q = DecodeQub(which, qub_out);
    zlib_seconds += Inflate(which, zlib_out);
    qub_seconds += q;
    state.SetIterationTime(q);
  }
  if (qub_out != data || zlib_out != data) state.SkipWithError("decoded bytes differ from the input");
  const double mb = static_cast<double>(data.size()) / 1e6 * static_cast<double>(state.iterations());
  state.counters["qub_MB/s"] = mb / qub_seconds;
  state.counters["inflate_MB/s"] = mb / zlib_seconds;
  state.counters["time_vs_inflate"] = qub_seconds / zlib_seconds;
  state.counters["qub_ratio_%"] = 100.0 * static_cast<double>(QubStream(which).size()) / static_cast<double>(data.size());
  state.counters["zlib_ratio_%"] = 100.0 * static_cast<double>(ZlibStream(which).size()) / static_cast<double>(data.size());
  state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
}
// 0: 2 MB of game text, 1: 4 MB of mixed data, 2: 1 MB of executable bytes. Goal: time_vs_inflate <= 3.
BENCHMARK(BM_DecodeAgainstInflate)->ArgName("input")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Pack(benchmark::State& state) {
  const std::string& data = MixedData();
  for (auto _ : state) benchmark::DoNotOptimize(qub::EncodeBytes(data));
  state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
