// The game's files as the runs see them: game numbers in file names, where each kind of file is looked
// for, the age of a game, the change list LYNTER.$$$ and the packet counter LYNTER.DAT.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "link/gamecfg/gamecfg.h"
#include "link/scores/scores.h"
#include "link/transport/settings.h"

namespace core {

// Fixed names in the game directory and the work directories.
inline constexpr const char* kChangeListName = "LYNTER.$$$";
inline constexpr const char* kPacketCounterName = "LYNTER.DAT";
inline constexpr const char* kUpdScoreName = scores::kUpdateName;
inline constexpr const char* kWinnersName = scores::kWinnersName;
inline constexpr const char* kWinnersTopName = scores::kTopName;
inline constexpr const char* kBulletinName = "BULLETIN.ANS";
inline constexpr const char* kOrbCfgName = gamecfg::kDefaultConfigName;
inline constexpr const char* kIbbsCfgName = transport::kLinkConfigName;
inline constexpr const char* kHallOfFameProgram = "LAU.EXE";

// The line of ORBnn.DAT that holds the game's age, and the age of a copy that ends before it.
inline constexpr int kAgeLine = 134;
inline constexpr uint16_t kShortFileAge = 100;

// A set of game numbers 0 to 255. 0 can be read from a file; no run acts on it.
using GameSet = std::bitset<256>;

// What the game reported in LYNTER.$$$.
struct ChangeList {
  GameSet NewGames;      // "N" records: new game applications
  GameSet UpdatedGames;  // "U" records: games that changed
  bool ScoresChanged = false;  // "S" record: UPDSCORE.ORB waits
};

// Decimal digits of n, with a 0 in front of a single digit: 7 -> "07", 123 -> "123".
std::string GameNumberText(int n);

// prefix + GameNumberText(n) + extension: ("ORB", 7, ".DAT") -> "ORB07.DAT".
std::string GameFileName(const std::string& prefix, int n, const std::string& extension);

// The three extensions of a game, in the order they travel.
inline constexpr const char* kGameExtensions[3] = {".DAT", ".LOG", ".MSG"};

bool LocalGameExists(const transport::WorkDirsRecord& dirs, int n);        // GameDir + ORBnn.DAT
bool IncomingGameExists(const transport::WorkDirsRecord& dirs, int n);     // INFILES\ORBnn.DAT
bool IncomingNewGameExists(const transport::WorkDirsRecord& dirs, int n);  // INFILES\NEWnn.DAT
bool IncomingScoreExists(const transport::WorkDirsRecord& dirs, int n);    // INFILES\SCOREnn.ORB

// How far the copy of game n in the directory has advanced: the number at the start of line 134 of its
// ORBnn.DAT. 0 when the file does not exist, 100 when it ends before line 134, 0 when the line does
// not begin with a number or holds one outside 0 to 65535. directory ends in a backslash (or is empty).
uint16_t GameAge(const std::string& directory, int n);

// Advances the packet counter LYNTER.DAT and gives its new value, 1 to 255. A missing or empty
// counter counts as 0, so it hands out 1. The file is replaced in one step.
uint8_t NextPacketNumber(const transport::WorkDirsRecord& dirs);

// Reads LYNTER.$$$ from the game directory and deletes it. found is false (and nothing is logged) when
// there is none. A number line that holds no number 0 to 255 is skipped with a log line.
struct ChangeListResult {
  ChangeList list;
  bool found = false;
};
ChangeListResult ReadChangeList(const transport::WorkDirsRecord& dirs);

}  // namespace core
