// Score combining at a million players and beyond, against the floor of the same file work.
//
// For master lists of 100,000, 1,000,000 and 3,000,000 players with an update of a tenth as many
// entries (70 % known players in any letter case, 30 % new ones), each measured in a process of its own:
//   combine   CombineScores on the files (WINNERS.ORB read, combined, written back)
//   floor     the least any combining must do: WINNERS.ORB read whole, split into its lines and
//             written back line by line, replaced as the combining replaces it
// Prints the time of each (best of three rounds, taken in turns), combine against floor (goal <= 4x at
// a million), the peak resident memory per entry and against the file's size (goal < 3x), and the
// exponent of a power law fitted to the combining times (goal <= 1.05).
//
//   scores_scale                 everything above
//   scores_scale combine DIR     one combining in DIR (what the first form runs)
//   scores_scale floor DIR       one floor run in DIR
//   scores_scale files DIR N     the files of N players in DIR (for a profiler)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "link/scores/scores.h"

namespace {

std::string PlayerName(int i, std::mt19937& rng) {
  char name[32];
  std::snprintf(name, sizeof name, "Player %07d", i);
  std::string s = name;
  if (rng() % 2) s[0] = 'p';
  if (rng() % 3 == 0) s[1] = 'L';
  return s;
}

std::string MasterText(int count) {
  std::mt19937 rng(7);
  std::string out;
  out.reserve(static_cast<size_t>(count) * 34);
  for (int i = 0; i < count; ++i) {
    const int64_t score = 60000 - (static_cast<int64_t>(i) * 59999) / count;
    out += std::to_string(score) + "\r\n" + PlayerName(i, rng) + "\r\nInfo " + std::to_string(i % 977) + "\r\n";
  }
  return out;
}

std::string UpdateText(int count, int master) {
  std::mt19937 rng(11);
  std::string out;
  for (int i = 0; i < count; ++i) {
    const int who = rng() % 10 < 7 ? static_cast<int>(rng() % master) : master + static_cast<int>(rng() % (count + 1));
    out += std::to_string(static_cast<int>(rng() % 600) - 100) + "\r\n" + PlayerName(who, rng) + "\r\nUpd\r\n";
  }
  return out;
}

int Combine() {
  scores::InitScoreFiles(0, 65535);
  scores::CombineScores({});
  return 0;
}

int Floor() {
  const std::string file = "WINNERS.ORB";
  std::string text;
  dos::Check(dos::ReadWholeFile(file, text), "reading", file);
  dos::Replacement r;
  dos::Check(dos::BeginReplace(file, r), "writing", file);
  std::string chunk;
  chunk.reserve((1 << 20) + 64);
  size_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t cut = end > at && text[end - 1] == '\r' ? end - 1 : end;
    chunk.append(text, at, cut - at);
    chunk += "\r\n";
    ++lines;
    if (chunk.size() >= (1 << 20)) {
      dos::Check(dos::WriteReplacement(r, chunk), "writing", file);
      chunk.clear();
    }
    at = end + 1;
  }
  dos::Check(dos::WriteReplacement(r, chunk), "writing", file);
  dos::Check(dos::Commit(r), "writing", file);
  return lines > 0 ? 0 : 1;
}

struct Run {
  double seconds = 0;
  long max_rss_kb = 0;
};

// Runs this program with `mode` in `dir` and waits: wall time and the child's peak resident memory.
Run Child(const char* self, const char* mode, const std::string& dir) {
  Run run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, mode, dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.max_rss_kb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "scores_scale: %s in %s failed\n", mode, dir.c_str());
    std::exit(1);
  }
  return run;
}

void Put(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "scores_scale: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "files") == 0) {
    const int n = std::atoi(argv[3]);
    Put(std::string(argv[2]) + "/WINNERS.ORB", MasterText(n));
    Put(std::string(argv[2]) + "/UPDSCORE.ORB", UpdateText(n / 10, n));
    return 0;
  }
  if (argc == 3) {
    if (chdir(argv[2]) != 0) return 1;
    if (std::strcmp(argv[1], "combine") == 0) return Combine();
    if (std::strcmp(argv[1], "floor") == 0) return Floor();
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/scores_scale.XXXXXX";
  if (!mkdtemp(dir.data())) return 1;
  const int sizes[] = {100000, 1000000, 3000000};
  std::vector<double> xs, ys;
  std::printf("Score combining: a master list of N players and an update of N/10 entries, each run a process\n");
  std::printf("%10s %10s %10s %8s %12s %10s %10s\n", "players", "combine s", "floor s", "ratio", "RSS/entry B",
              "RSS/file", "file MB");
  double ratio_1m = 0, rss_1m = 0;
  for (int n : sizes) {
    const std::string master = MasterText(n);
    const std::string update = UpdateText(n / 10, n);
    Run best_combine, best_floor;
    best_combine.seconds = best_floor.seconds = 1e30;
    for (int round = 0; round < 3; ++round) {
      Put(dir + "/WINNERS.ORB", master);
      Run f = Child(argv[0], "floor", dir);
      Put(dir + "/WINNERS.ORB", master);
      Put(dir + "/UPDSCORE.ORB", update);
      Run c = Child(argv[0], "combine", dir);
      if (f.seconds < best_floor.seconds) best_floor = f;
      if (c.seconds < best_combine.seconds) best_combine = c;
    }
    const double ratio = best_combine.seconds / best_floor.seconds;
    const double rss_bytes = static_cast<double>(best_combine.max_rss_kb) * 1024;
    const double rss_file = rss_bytes / static_cast<double>(master.size());
    std::printf("%10d %10.3f %10.3f %7.2fx %12.1f %9.2fx %10.1f\n", n, best_combine.seconds, best_floor.seconds, ratio,
                rss_bytes / n, rss_file, static_cast<double>(master.size()) / 1e6);
    if (n == 1000000) {
      ratio_1m = ratio;
      rss_1m = rss_file;
    }
    xs.push_back(std::log(static_cast<double>(n)));
    ys.push_back(std::log(best_combine.seconds));
  }
  for (const char* f : {"/WINNERS.ORB", "/UPDSCORE.ORB", "/WINNERS.TOP"}) std::remove((dir + f).c_str());
  rmdir(dir.c_str());
  double mx = 0, my = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    mx += xs[i] / static_cast<double>(xs.size());
    my += ys[i] / static_cast<double>(ys.size());
  }
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) * (xs[i] - mx);
  }
  const double exponent = sxy / sxx;
  std::printf("  1,000,000 players: combining %.2fx the floor (goal <= 4x: %s); peak memory %.2fx the list's file "
              "(goal < 3x: %s)\n",
              ratio_1m, ratio_1m <= 4 ? "PASS" : "FAIL", rss_1m, rss_1m < 3 ? "PASS" : "FAIL");
  std::printf("  growth from 100,000 to 3,000,000 players: time ~ n^%.3f (goal <= 1.05: %s)\n", exponent,
              exponent <= 1.05 ? "PASS" : "FAIL");
  return 0;
}
