// The node and hub runs.
#include "link/core/runs.h"

#include <cstdint>

#include "dos/dos.h"
#include "link/core/gamefiles.h"
#include "link/core/merge.h"
#include "link/dosutil/files.h"
#include "link/dosutil/runner.h"
#include "link/dosutil/stamp.h"
#include "link/scores/scores.h"
#include "link/transport/errors.h"
#include "link/transport/inbound.h"
#include "link/transport/log.h"
#include "link/transport/outbound.h"
#include "link/transport/settings.h"

namespace core {
namespace {

using transport::LogLine;
using transport::WorkDirs;

const std::string& GameDir() { return WorkDirs.GameDir; }
const std::string& InFiles() { return WorkDirs.InFilesDir; }
const std::string& OutFiles() { return WorkDirs.OutFilesDir; }

// The three files of a game: from_dir + from_prefix + q + ext to to_dir + to_prefix + k + ext, in the
// order .DAT, .LOG, .MSG. A missing file is passed over.
void MoveGame(const std::string& from_dir, const std::string& from_prefix, int q, const std::string& to_dir,
              const std::string& to_prefix, int k) {
  for (const char* ext : kGameExtensions) {
    dosutil::MoveFile(from_dir + GameFileName(from_prefix, q, ext), to_dir + GameFileName(to_prefix, k, ext));
  }
}

void CopyGame(const std::string& from_dir, const std::string& from_prefix, int q, const std::string& to_dir,
              const std::string& to_prefix, int k) {
  for (const char* ext : kGameExtensions) {
    dosutil::CopyFile(from_dir + GameFileName(from_prefix, q, ext), to_dir + GameFileName(to_prefix, k, ext));
  }
}

void LogRunEnd(const std::string& word) {
  LogLine("LYNTER " + word + " completed " + dosutil::DateTimeStamp());
  LogLine("");
}

// Calls take(packet path) for every plain file that matches the packet file pattern, in the order of
// the directory search.
template <typename Take>
void ForEachPacket(const std::string& packet_spec, Take take) {
  if (packet_spec.empty()) return;
  std::string pattern = packet_spec.substr(0, dosutil::kMaxPath);
  std::string dir = dosutil::DirPart(pattern);
  dos::FindData found;
  for (int rc = dos::FindFirst(pattern, 0, found); rc == 0; rc = dos::FindNext(found)) {
    take(dir + found.name);
  }
}

scores::ScoreLog TheScoreLog() {
  scores::ScoreLog log;
  log.LogLine = [](const std::string& text) { transport::LogLine(text); };
  log.LogError = [](const std::string& text) { transport::LogError(text); };
  return log;
}

// The Hall of Fame utility after a won contest: LAU.EXE reads WINNERS.TOP and writes BULLETIN.ANS.
void RunHallOfFame() {
  LogLine(" Hall of Fame won. Running LAU utility.");
  uint8_t exit_code = 0;
  uint16_t dos_error = dosutil::RunProgram(kHallOfFameProgram, "", exit_code);
  if (dos_error != 0 || exit_code != 0) {
    transport::LogError("  Error running LAU");
    LogLine("  DOS error  = " + transport::DosErrorText(dos_error));
    LogLine("  Errorlevel = " + dosutil::NumberToText(exit_code));
    return;  // WINNERS.TOP stays, so the next score update runs the utility again
  }
  dosutil::DeleteFile(GameDir() + kWinnersTopName);
  LogLine(" Copying Bulletin file to outfiles dir.");
  dosutil::CopyFile(GameDir() + kBulletinName, OutFiles() + kBulletinName);
}

// Moves every file of INFILES\ that matches the pattern into the game directory, replacing a file of the
// same name, as MoveFiles does. A replaced file keeps its permissions, so a program that a packet brings
// in place of an executable one (say a PKZIP.EXE the program search would start) has its execute
// permissions taken off: nothing a packet brings ever becomes a program that runs here.
void MoveInFiles(const char* pattern) {
  dos::FindData found;
  for (int rc = dos::FindFirst(InFiles() + pattern, 0, found); rc == 0; rc = dos::FindNext(found)) {
    const std::string to = GameDir() + found.name;
    if (dosutil::CopyFile(InFiles() + found.name, to) != dosutil::kCopied) continue;
    dos::ClearExecute(to);
    dosutil::DeleteFile(InFiles() + found.name);
  }
}

// Where a new game application waits when every game number is in use: HELD\ in the game directory.
constexpr const char* kHeldDir = "HELD\\";
constexpr int kMaxHeld = 999;

// Every game number is in use, so application q cannot be imported now. Its files leave INFILES\ (which
// is emptied at the end of the run) for HELD\NEWnnn.DAT, .LOG and .MSG, nnn being the lowest number none
// of whose three names is taken, so no later run overwrites an application kept before. One log line
// says where they are.
void HoldNewGame(int q) {
  const std::string application = GameFileName("NEW", q, "");
  if (!dosutil::DirExists(kHeldDir)) dosutil::MakeDirPath(kHeldDir);
  std::string held;
  for (int n = 1; n <= kMaxHeld && held.empty(); ++n) {
    std::string name = "NEW" + std::string(n < 10 ? "00" : n < 100 ? "0" : "") + dosutil::NumberToText(n);
    bool taken = false;
    for (const char* ext : kGameExtensions) {
      uint8_t attributes = 0;
      taken = taken || dos::GetAttributes(kHeldDir + name + ext, attributes) == dos::kOk;
    }
    if (!taken) held = name;
  }
  if (held.empty()) {
    transport::LogError(" Every game number is in use: new game application " + application +
                        " not imported, and HELD\\ has no free name left for it.");
    return;
  }
  std::string kept;
  for (const char* ext : kGameExtensions) {
    std::string from = InFiles() + application + ext;
    if (!dosutil::FileExists(from)) continue;
    uint8_t rc = dosutil::MoveFile(from, kHeldDir + held + ext);
    if (rc != dosutil::kCopied) {
      transport::LogError(" Every game number is in use: new game application " + application +
                          " not imported, and error code " + dosutil::NumberToText(rc) + " keeping " + from +
                          " in HELD\\.");
      return;
    }
    kept += kept.empty() ? kHeldDir + held + ext : std::string(" ") + ext;
  }
  transport::LogError(" Every game number is in use: new game application " + application +
                      " not imported, kept as " + kept);
}

}  // namespace

void RunNodeIn(const std::string& packet_spec) {
  LogLine("LYNTER IN started " + dosutil::DateTimeStamp());
  ForEachPacket(packet_spec, [](const std::string& packet) {
    transport::GetInboundPacket(packet);
    for (int n = 1; n <= 255; ++n) {
      if (!IncomingGameExists(n)) continue;
      // Equal ages are taken: the hub's copy is the network's.
      if (GameAge(InFiles(), n) >= GameAge(GameDir(), n)) {
        LogLine("Importing updated game " + dosutil::NumberToText(n));
        MoveGame(InFiles(), "ORB", n, GameDir(), "ORB", n);
      } else {
        LogLine("Old game " + dosutil::NumberToText(n) + " not imported.");
      }
    }
    if (dosutil::FileExists(InFiles() + kOrbCfgName)) {
      MergeConfigFile(OrbCfgHubLines(), InFiles() + kOrbCfgName, GameDir() + kOrbCfgName);
    }
    if (dosutil::FileExists(InFiles() + kIbbsCfgName)) {
      MergeConfigFile(IbbsCfgHubLines(), InFiles() + kIbbsCfgName, GameDir() + kIbbsCfgName);
    }
    for (const char* pattern : {"*.TOP", "*.ORB", "*.ANS", "*.EXE"}) MoveInFiles(pattern);
  });
  dosutil::DeleteFiles(InFiles() + "*.*");
  LogRunEnd("IN");
}

void RunNodeOut() {
  LogLine("LYNTER OUT started " + dosutil::DateTimeStamp());
  ChangeList changes = ReadChangeList().list;
  for (int q = 1; q <= 255; ++q) {
    if (!changes.NewGames.test(static_cast<size_t>(q))) continue;
    int mm = NextPacketNumber();
    LogLine(" Copying new game application to outfiles directory");
    MoveGame(GameDir(), "ORB", q, OutFiles(), "NEW", mm);
  }
  for (int q = 1; q <= 255; ++q) {
    if (!changes.UpdatedGames.test(static_cast<size_t>(q))) continue;
    LogLine(" Copying updated game " + dosutil::NumberToText(q) + " to outfiles directory");
    CopyGame(GameDir(), "ORB", q, OutFiles(), "ORB", q);
  }
  if (changes.ScoresChanged) {
    LogLine(" Copying score update to outfiles directory.");
    int mm = NextPacketNumber();
    dosutil::MoveFile(GameDir() + kUpdScoreName, OutFiles() + GameFileName("SCORE", mm, ".ORB"));
  }
  transport::SendOutboundPacket(true);
  LogRunEnd("OUT");
}

void RunHubIn(const std::string& packet_spec) {
  LogLine("LYNTER INHUB started " + dosutil::DateTimeStamp());
  ForEachPacket(packet_spec, [](const std::string& packet) {
    transport::GetInboundPacket(packet);

    GameSet in_use;
    for (int n = 1; n <= 255; ++n) in_use.set(static_cast<size_t>(n), LocalGameExists(n));

    // New game applications get the lowest free game numbers.
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingNewGameExists(q)) continue;
      int k = 1;
      while (k <= 255 && in_use.test(static_cast<size_t>(k))) ++k;
      if (k > 255) {  // every number in use: the application is kept, not lost with INFILES
        HoldNewGame(q);
        continue;
      }
      in_use.set(static_cast<size_t>(k));
      LogLine("Importing new game application as game " + dosutil::NumberToText(k) + ".  Copying to outfiles.");
      CopyGame(InFiles(), "NEW", q, GameDir(), "ORB", k);
      MoveGame(InFiles(), "NEW", q, OutFiles(), "ORB", k);
    }

    // Updated games: only a strictly newer copy is taken.
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingGameExists(q)) continue;
      if (GameAge(InFiles(), q) > GameAge(GameDir(), q)) {
        LogLine("Importing updated game " + dosutil::NumberToText(q) + ". Copying to outfiles dir.");
        CopyGame(InFiles(), "ORB", q, GameDir(), "ORB", q);
        MoveGame(InFiles(), "ORB", q, OutFiles(), "ORB", q);
      } else {
        LogLine("Old game " + dosutil::NumberToText(q) + " not imported.");
      }
    }

    // Score updates, in ascending order, each combined into the master list.
    bool scores_changed = false;
    scores::ScoreLog log = TheScoreLog();
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingScoreExists(q)) continue;
      LogLine("Importing score update. Combining scores.");
      dosutil::MoveFile(InFiles() + GameFileName("SCORE", q, ".ORB"), GameDir() + kUpdScoreName);
      scores::CombineReport report = scores::CombineScores(log);
      if (dosutil::FileExists(GameDir() + kWinnersTopName)) RunHallOfFame();
      // An update that could not be combined has been kept under another name by the combining.
      if (report.result != scores::CombineResult::UpdateKept) dosutil::DeleteFile(GameDir() + kUpdScoreName);
      scores_changed = true;
    }
    if (scores_changed) {
      LogLine(" Copying updated master score file to outfiles dir");
      dosutil::CopyFile(GameDir() + kWinnersName, OutFiles() + kWinnersName);
    }

    transport::BroadcastToNodes();
  });
  dosutil::DeleteFiles(InFiles() + "*.*");
  LogRunEnd("INHUB");
}

void RunHubOut() {
  LogLine("LYNTER OUTHUB started " + dosutil::DateTimeStamp());
  bool send = false;
  ChangeList changes = ReadChangeList().list;
  GameSet games = changes.NewGames | changes.UpdatedGames;
  for (int i = 1; i <= 255; ++i) {
    if (!games.test(static_cast<size_t>(i))) continue;
    LogLine(" Copying game " + dosutil::NumberToText(i) + " to outfiles dir.");
    CopyGame(GameDir(), "ORB", i, OutFiles(), "ORB", i);
    send = true;
  }
  if (changes.ScoresChanged) {
    LogLine(" Copying scores to outfiles dir.");
    dosutil::CopyFile(GameDir() + kWinnersName, OutFiles() + kWinnersName);
    dosutil::DeleteFile(GameDir() + kUpdScoreName);
    send = true;
  }
  if (send) transport::BroadcastToNodes();
  LogRunEnd("OUTHUB");
}

}  // namespace core
