// Score combining at a million players and beyond: the single measurements that
// bench/scores_scale.sh times, each in a process of its own, under /usr/bin/time.
//
//   scores_scale files DIR N     WINNERS.ORB of N players and UPDSCORE.ORB of N/10 entries (70 % known
//                                players in any letter case, 30 % new ones) in DIR
//   scores_scale combine DIR     CombineScores on the files in DIR (WINNERS.ORB read, combined, written
//                                back)
//   scores_scale floor DIR       the least any combining must do: WINNERS.ORB in DIR read whole, split
//                                into its lines and written back line by line, replaced as the combining
//                                replaces it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/score_lists.h"
#include "dos/dos.h"
#include "link/scores/scores.h"

namespace {

int Combine(const std::string& dir) {
  scores::CombineScores(bench::SettingsIn(dir), {});
  return 0;
}

int Floor(const std::string& dir) {
  const std::string file = bench::SettingsIn(dir).WinnersFile;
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

}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramName("scores_scale");
  const bool files = argc == 4 && std::strcmp(argv[1], "files") == 0;
  if (!files && argc != 3) {
    std::fprintf(stderr, "usage: scores_scale files DIR N | combine DIR | floor DIR\n");
    return 2;
  }
  const std::string dir = argv[2];
  if (files) {
    const int n = std::atoi(argv[3]);
    const scores::ScoreSettings in = bench::SettingsIn(dir);
    dos::Check(dos::ReplaceWholeFile(in.WinnersFile, bench::MasterText(n)), "writing", in.WinnersFile);
    dos::Check(dos::ReplaceWholeFile(in.UpdateFile, bench::UpdateText(n / 10, n)), "writing", in.UpdateFile);
    return 0;
  }
  if (std::strcmp(argv[1], "combine") == 0) return Combine(dir);
  if (std::strcmp(argv[1], "floor") == 0) return Floor(dir);
  return 2;
}
