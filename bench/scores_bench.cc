// Combining a score update into the master list: the fast combining (the list in memory, each file
// written once) against the reference that adds one entry at a time, reading and writing the whole
// list for every entry.
//
//   Combine/<master>/<update>   CombineScores on files: a master list of <master> players and an update
//                         of <update> entries (70% known players in any letter case, 30% new ones).
//                         First with the master list of 100,000 and updates of 1,250 to 20,000
//                         entries, then with both growing together (the fitted complexity).
//   Reference/10000       the reference on the same input, the 10,000-entry update. Each of its entries
//                         costs a full pass over the list, so by default it runs the first 100 entries
//                         and reports the time per entry and the estimate for all 10,000; with
//                         ORB_BENCH_FULL=1 in the environment it runs all 10,000 (minutes).
//
// At the end one line gives the ratio at 10,000 entries into 100,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/score_lists.h"
#include "dos/dos.h"
#include "link/scores/scores.h"
#include "link/scores/tests/per_entry.h"

namespace {

constexpr int kMaster = 100000;
constexpr int kUpdate = 10000;
constexpr int kWinning = 65535;

double g_fast_seconds = 0;          // Combine/10000, per run
double g_reference_per_entry = 0;   // seconds per update entry
int g_reference_entries = 0;

// A fresh directory for the score files of a benchmark, and the settings that name them there.
struct WorkDir {
  std::string path;
  scores::ScoreSettings settings;
  WorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/scores_bench_" + std::to_string(std::random_device{}());
    if (dos::MakeDirectory(dos::ArgumentToDosPath(path)) != 0) std::abort();
    settings = bench::SettingsIn(path);
  }
  ~WorkDir() {
    for (const std::string* f : {&settings.WinnersFile, &settings.UpdateFile, &settings.TopFile}) dos::Delete(*f);
    dos::RemoveDirectory(dos::ArgumentToDosPath(path));
  }
};

void Combine(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const std::string master = bench::MasterText(players);
  const std::string update = bench::UpdateText(count, players);
  WorkDir dir;
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dos::ReplaceWholeFile(dir.settings.WinnersFile, master);
    dos::ReplaceWholeFile(dir.settings.UpdateFile, update);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    scores::CombineScores(dir.settings, {});
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  if (players == kMaster && count == kUpdate && runs > 0) g_fast_seconds = total / runs;
  state.SetComplexityN(players + count);
}
BENCHMARK(Combine)
    ->ArgNames({"master", "update"})
    ->Args({kMaster, 1250})
    ->Args({kMaster, 2500})
    ->Args({kMaster, 5000})
    ->Args({kMaster, 10000})
    ->Args({kMaster, 20000})
    ->Unit(benchmark::kMillisecond);

void CombineScaled(benchmark::State& state) { Combine(state); }
BENCHMARK(CombineScaled)
    ->ArgNames({"master", "update"})
    ->Args({25000, 2500})
    ->Args({50000, 5000})
    ->Args({100000, 10000})
    ->Args({200000, 20000})
    ->Args({400000, 40000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void Reference(benchmark::State& state) {
  const char* full = std::getenv("ORB_BENCH_FULL");
  const int run = (full && *full == '1') ? kUpdate : 100;
  // The same update as Combine/10000, cut to its first `run` entries.
  std::vector<scores::ScoreEntry> update = scores::reference::ParseEntries(bench::UpdateText(kUpdate, kMaster));
  update.resize(run);
  const scores::ScoreSettings settings = scores::GameScoreSettings(0, kWinning);
  const std::string master = bench::MasterText(kMaster);
  const std::string update_text = scores::FormatEntries(update);
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scores::reference::MemoryDisk disk;
    disk.Store("WINNERS.ORB", master);
    disk.Store("UPDSCORE.ORB", update_text);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    scores::reference::CombineScores(disk, settings, nullptr);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  g_reference_entries = run;
  g_reference_per_entry = total / runs / run;
  state.counters["entries_run"] = run;
  state.counters["s_per_entry"] = g_reference_per_entry;
  state.counters["estimate_10000_s"] = g_reference_per_entry * kUpdate;
}
BENCHMARK(Reference)->Arg(kUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_fast_seconds > 0 && g_reference_per_entry > 0) {
    double reference = g_reference_per_entry * kUpdate;
    std::printf("10,000 entries into 100,000: fast %.3f s, per-entry reference %.1f s (%s), %.0f times faster\n",
                g_fast_seconds, reference,
                g_reference_entries == kUpdate ? "measured" : "from the first 100 entries", reference / g_fast_seconds);
  }
  return 0;
}
