// The master score list: WINNERS.ORB, the score updates UPDSCORE.ORB and the standings WINNERS.TOP.
//
// Each file is a sequence of entries of three CR LF lines: the score in decimal, the Name and the Info
// (each at most 17 characters). WINNERS.ORB holds one total per Name (letters a to z compared without
// regard to case), highest first; a total that reaches the winning score closes the contest: the
// standings go to WINNERS.TOP and the points above the winning score start the new list.
//
// The whole update is combined in memory and each output file is written once, replaced atomically;
// the files on disk afterwards are exactly those that adding the entries one by one would leave.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dos {
struct SyncGroup;
}

namespace scores {

// One entry of the score files. Score: a gain (update) or a total (master list, standings).
struct ScoreEntry {
  int64_t Score = 0;  // held wide: files hold 32-bit totals and 16-bit gains, checked where read
  std::string Name;  // at most 17 characters
  std::string Info;  // at most 17 characters
};

constexpr size_t kFieldLength = 17;

// The score files in the game directory.
inline constexpr const char* kWinnersName = "WINNERS.ORB";
inline constexpr const char* kUpdateName = "UPDSCORE.ORB";
inline constexpr const char* kTopName = "WINNERS.TOP";

// The score file names and the two settings from the game configuration. Loaded once at start-up
// (GameScoreSettings) and passed to the combining; a run that combines into copies elsewhere changes
// its own copy of the value.
struct ScoreSettings {
  std::string WinnersFile = kWinnersName;
  std::string UpdateFile = kUpdateName;
  std::string TopFile = kTopName;
  // What the log lines call the three files. A run may combine copies that wait elsewhere until they
  // replace the files of the game directory; its lines still name the files they stand for.
  std::string WinnersName = kWinnersName;
  std::string UpdateName = kUpdateName;
  std::string TopName = kTopName;
  // Where an update that cannot be combined is renamed to (BADSCnnn.ORB): the game directory when
  // empty, else this directory, from which the caller moves it into the game directory. Its number is
  // one that neither the game directory nor this directory has taken.
  std::string KeptDir;
  // When set, the lists written are left unsynced in this group: the caller makes them durable
  // together with the rest of what it prepares before anything relies on them.
  dos::SyncGroup* Deferred = nullptr;
  int32_t ScoreFloor = 0;        // entries at or below it are dropped
  uint32_t WinningScore = 65535;  // 6 to 65535
};

// Where progress and error lines go: the program's activity log. LogError is a line announcing a
// failure (the log sounds the alarm); detail lines follow through LogLine. Either may be empty, then
// LogError falls back to LogLine, and with both empty nothing is logged.
struct ScoreLog {
  std::function<void(const std::string&)> LogLine;
  std::function<void(const std::string&)> LogError;
};

// The settings of the game directory: its three files and the two settings of the game configuration.
ScoreSettings GameScoreSettings(int32_t score_floor, uint32_t winning_score);

// What CombineScores did (for the caller's information; the won contest shows as WINNERS.TOP on disk).
enum class CombineResult {
  NoUpdate,      // no UPDSCORE.ORB: nothing happened
  Combined,      // the update was combined (entries out of range were logged and passed over)
  UpdateKept,    // a score line was not a number: nothing combined, the update kept under KeptAs
};

struct CombineReport {
  CombineResult result = CombineResult::NoUpdate;
  int contests_won = 0;  // wins during this update
  std::string kept_as;   // with UpdateKept: the name the update was kept under (BADSCnnn.ORB, in KeptDir)
};

// Reads UPDSCORE.ORB and adds each entry to the master list, one at a time, in file order. Does not
// delete UPDSCORE.ORB (unless it was kept under another name). File failures end the program with a
// run-time error; WINNERS.ORB is never left half-written.
CombineReport CombineScores(const ScoreSettings& settings, const ScoreLog& log);

// ---------------------------------------------------------------------------------------------
// The combining itself, without files.

// The master list as it stands: exists is false when there is no WINNERS.ORB.
struct MasterList {
  bool exists = false;
  std::vector<ScoreEntry> entries;  // in file order
};

// What combining an update produced, besides the new master list.
struct CombineOutcome {
  std::vector<std::vector<ScoreEntry>> standings;  // every WINNERS.TOP written, in order
  std::vector<ScoreEntry> winners;                 // the winner of each of them
  bool touched = false;                           // at least one entry was added (files to be written)
};

// Adds the update's entries one by one to the list. Gains outside -32768..32767 and totals outside
// the 32-bit range are logged and passed over (entries are numbered from 1 in those lines). The list's
// totals are 32-bit ones, as the reader of WINNERS.ORB accepts them.
void CombineInMemory(MasterList& list, const std::vector<ScoreEntry>& update, const ScoreSettings& settings,
                     const ScoreLog& log, CombineOutcome& outcome);

// Reads a score file as the combining reads it, and nothing else: 0, 2 when there is none, or the open
// error. totals: scores are 32-bit totals (WINNERS.ORB), else 16-bit gains are not checked here.
// bad_entry: the number (from 1) of the first entry whose score is not a number, 0 when there is none.
int ReadScoreEntries(const std::string& file, std::vector<ScoreEntry>& entries, bool totals, size_t& bad_entry);

// The score file text of a list of entries (three CR LF lines each).
std::string FormatEntries(const std::vector<ScoreEntry>& entries);

// Upper-cases the letters a to z (the comparison key of Name).
std::string NameKey(const std::string& name);

}  // namespace scores
