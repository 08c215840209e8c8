// The game's files as the runs see them: game numbers in file names, where each kind of file is looked
// for, the age of a game, the change list LYNTER.$$$ and the packet counter LYNTER.DAT.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "link/gamecfg/gamecfg.h"
#include "link/scores/scores.h"
#include "link/transport/digest.h"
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
inline constexpr const char* kLauListName = "LAU.DAT";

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

// Reads a change list in the format of LYNTER.$$$ (logging "Processing LYNTER.$$$" first). found is false
// (and nothing is logged) when there is no such file. A number line that holds no number 0 to 255 is
// skipped with a log line. The file is left as it is.
struct ChangeListResult {
  ChangeList list;
  bool found = false;
};
ChangeListResult ReadChangeListFile(const std::string& path);

// The changes an outbound run has taken on: LYNTER.$$$ is claimed by renaming it to LYNTER.CL$ (the game
// starts a new LYNTER.$$$ at its next change, which the next run takes), and what it names is written to
// the claim journal LYNTER.CLM before anything is moved. Each entry is marked done as soon as its files
// are in OUTFILES\, and the journal is deleted only after the packet is made, so a run that is stopped
// anywhere is finished by the next one, and an entry that failed (a full disk, a missing file) waits there
// for the next run.
inline constexpr const char* kClaimedListName = "LYNTER.CL$";
inline constexpr const char* kClaimJournalName = "LYNTER.CLM";

struct ClaimEntry {
  char kind = 0;    // 'N' new application, 'U' updated game, 'S' score update (node); 'G' game, 'H' score (hub)
  int game = 0;     // N, U, G: the game number
  int packet = 0;   // N, S: the packet counter value given to it
  bool also_new = false;  // U: the same list sent the game as a new application (nothing is left to copy)
  std::string before;     // H: digest of WINNERS.ORB before the update was combined; empty: not claimed yet
  bool done = false;
};

struct Claim {
  std::vector<ClaimEntry> entries;
  std::string merged;  // digest of the last claimed list taken into the journal
  bool taken_up = false;  // the journal was there when the run began (an earlier run had claimed changes)
};

// Loads the claim journal, then claims LYNTER.$$$ and adds what it names (for a hub, new and updated games
// alike as 'G', a score change as 'H'; for a node 'N' with its packet number, 'U', 'S' with its packet
// number), writes the journal and deletes the claimed list. Logs "Processing LYNTER.$$$" when there was a
// change list and one line when it takes up the journal of an earlier run. False (with an error line
// naming the file and the reason) when the journal could not be written: then nothing more is taken.
bool ClaimChanges(const transport::WorkDirsRecord& dirs, bool hub, Claim& claim);

// Writes the journal as it stands (deletes it when it holds no entry). 0 or the DOS error.
int SaveClaim(const transport::WorkDirsRecord& dirs, const Claim& claim);

// Removes the done entries and saves the journal (the run has sent what they put in OUTFILES\).
void FinishClaim(const transport::WorkDirsRecord& dirs, Claim& claim);

// Tells whether a file changed (digest.h).
using transport::FileFingerprint;

}  // namespace core
