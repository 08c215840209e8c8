// The score lists the score benchmarks combine: a master list of N players, highest first, and an
// update of a tenth as many entries or any other count (70 % known players in any letter case, 30 % new
// ones), the same for the same arguments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "dos/dos.h"
#include "link/scores/scores.h"

namespace bench {

inline std::string PlayerName(int i, std::mt19937& rng) {
  char name[32];
  std::snprintf(name, sizeof name, "Player %07d", i);
  std::string s = name;
  if (rng() % 2) s[0] = 'p';
  if (rng() % 3 == 0) s[1] = 'L';
  return s;
}

inline void AppendEntry(std::string& out, int64_t score, const std::string& name, const std::string& info) {
  out += std::to_string(score);
  out += "\r\n";
  out += name;
  out += "\r\n";
  out += info;
  out += "\r\n";
}

inline std::string MasterText(int count) {
  std::mt19937 rng(7);
  std::string out;
  out.reserve(static_cast<size_t>(count) * 34);
  for (int i = 0; i < count; ++i) {
    const int64_t score = 60000 - (static_cast<int64_t>(i) * 59999) / count;
    AppendEntry(out, score, PlayerName(i, rng), "Info " + std::to_string(i % 977));
  }
  return out;
}

inline std::string UpdateText(int count, int master) {
  std::mt19937 rng(11);
  std::string out;
  for (int i = 0; i < count; ++i) {
    const int who = rng() % 10 < 7 ? static_cast<int>(rng() % master) : master + static_cast<int>(rng() % (count + 1));
    const int gain = static_cast<int>(rng() % 600) - 100;
    AppendEntry(out, gain, PlayerName(who, rng), "Upd");
  }
  return out;
}

// The game's score settings with its three files in the host directory `dir` instead of the current one.
inline scores::ScoreSettings SettingsIn(const std::string& dir) {
  scores::ScoreSettings settings = scores::GameScoreSettings(0, 65535);
  const std::string at = dos::ArgumentToDosPath(dir) + "\\";
  settings.WinnersFile = at + scores::kWinnersName;
  settings.UpdateFile = at + scores::kUpdateName;
  settings.TopFile = at + scores::kTopName;
  return settings;
}

}  // namespace bench
