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
using transport::WorkDirsRecord;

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
  const std::string& pattern = packet_spec;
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
void RunHallOfFame(const WorkDirsRecord& dirs) {
  LogLine(" Hall of Fame won. Running LAU utility.");
  uint8_t exit_code = 0;
  uint16_t dos_error = dosutil::RunProgram(kHallOfFameProgram, "", exit_code);
  if (dos_error != 0 || exit_code != 0) {
    transport::LogError("  Error running LAU");
    LogLine("  DOS error  = " + transport::DosErrorText(dos_error));
    LogLine("  Errorlevel = " + dosutil::NumberToText(exit_code));
    return;  // WINNERS.TOP stays, so the next score update runs the utility again
  }
  dosutil::DeleteFile(dirs.GameDir + kWinnersTopName);
  LogLine(" Copying Bulletin file to outfiles dir.");
  dosutil::CopyFile(dirs.GameDir + kBulletinName, dirs.OutFilesDir + kBulletinName);
}

// Moves every file of INFILES\ that matches the pattern into the game directory, replacing a file of the
// same name, as MoveFiles does. A replaced file keeps its permissions, so a program that a packet brings
// in place of an executable one (say a PKZIP.EXE the program search would start) has its execute
// permissions taken off: nothing a packet brings ever becomes a program that runs here.
void MoveInFiles(const WorkDirsRecord& dirs, const char* pattern) {
  dos::FindData found;
  for (int rc = dos::FindFirst(dirs.InFilesDir + pattern, 0, found); rc == 0; rc = dos::FindNext(found)) {
    const std::string to = dirs.GameDir + found.name;
    if (dosutil::CopyFile(dirs.InFilesDir + found.name, to) != dosutil::kCopied) continue;
    dos::ClearExecute(to);
    dosutil::DeleteFile(dirs.InFilesDir + found.name);
  }
}

// Where a new game application waits when every game number is in use: HELD\ in the game directory.
constexpr const char* kHeldDir = "HELD\\";
constexpr int kMaxHeld = 999;

// Every game number is in use, so application q cannot be imported now. Its files leave INFILES\ (which
// is emptied at the end of the run) for HELD\NEWnnn.DAT, .LOG and .MSG, nnn being the lowest number none
// of whose three names is taken, so no later run overwrites an application kept before. One log line
// says where they are.
void HoldNewGame(const WorkDirsRecord& dirs, int q) {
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
    std::string from = dirs.InFilesDir + application + ext;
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

void RunNodeIn(const transport::LinkContext& link, const std::string& packet_spec) {
  const WorkDirsRecord& dirs = link.Dirs;
  LogLine("LYNTER IN started " + dosutil::DateTimeStamp());
  ForEachPacket(packet_spec, [&](const std::string& packet) {
    transport::GetInboundPacket(link, packet);
    for (int n = 1; n <= 255; ++n) {
      if (!IncomingGameExists(dirs, n)) continue;
      // Equal ages are taken: the hub's copy is the network's.
      if (GameAge(dirs.InFilesDir, n) >= GameAge(dirs.GameDir, n)) {
        LogLine("Importing updated game " + dosutil::NumberToText(n));
        MoveGame(dirs.InFilesDir, "ORB", n, dirs.GameDir, "ORB", n);
      } else {
        LogLine("Old game " + dosutil::NumberToText(n) + " not imported.");
      }
    }
    if (dosutil::FileExists(dirs.InFilesDir + kOrbCfgName)) {
      MergeConfigFile(OrbCfgHubLines(), dirs.InFilesDir + kOrbCfgName, dirs.GameDir + kOrbCfgName);
    }
    if (dosutil::FileExists(dirs.InFilesDir + kIbbsCfgName)) {
      MergeConfigFile(IbbsCfgHubLines(), dirs.InFilesDir + kIbbsCfgName, dirs.GameDir + kIbbsCfgName);
    }
    for (const char* pattern : {"*.TOP", "*.ORB", "*.ANS", "*.EXE"}) MoveInFiles(dirs, pattern);
  });
  dosutil::DeleteFiles(dirs.InFilesDir + "*.*");
  LogRunEnd("IN");
}

void RunNodeOut(const transport::LinkContext& link) {
  const WorkDirsRecord& dirs = link.Dirs;
  LogLine("LYNTER OUT started " + dosutil::DateTimeStamp());
  ChangeList changes = ReadChangeList(dirs).list;
  for (int q = 1; q <= 255; ++q) {
    if (!changes.NewGames.test(static_cast<size_t>(q))) continue;
    int mm = NextPacketNumber(dirs);
    LogLine(" Copying new game application to outfiles directory");
    MoveGame(dirs.GameDir, "ORB", q, dirs.OutFilesDir, "NEW", mm);
  }
  for (int q = 1; q <= 255; ++q) {
    if (!changes.UpdatedGames.test(static_cast<size_t>(q))) continue;
    LogLine(" Copying updated game " + dosutil::NumberToText(q) + " to outfiles directory");
    CopyGame(dirs.GameDir, "ORB", q, dirs.OutFilesDir, "ORB", q);
  }
  if (changes.ScoresChanged) {
    LogLine(" Copying score update to outfiles directory.");
    int mm = NextPacketNumber(dirs);
    dosutil::MoveFile(dirs.GameDir + kUpdScoreName, dirs.OutFilesDir + GameFileName("SCORE", mm, ".ORB"));
  }
  transport::SendOutboundPacket(link, transport::HubDestination(link), true);
  LogRunEnd("OUT");
}

void RunHubIn(const transport::LinkContext& link, const std::string& packet_spec) {
  const WorkDirsRecord& dirs = link.Dirs;
  LogLine("LYNTER INHUB started " + dosutil::DateTimeStamp());
  ForEachPacket(packet_spec, [&](const std::string& packet) {
    transport::GetInboundPacket(link, packet);

    GameSet in_use;
    for (int n = 1; n <= 255; ++n) in_use.set(static_cast<size_t>(n), LocalGameExists(dirs, n));

    // New game applications get the lowest free game numbers.
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingNewGameExists(dirs, q)) continue;
      int k = 1;
      while (k <= 255 && in_use.test(static_cast<size_t>(k))) ++k;
      if (k > 255) {  // every number in use: the application is kept, not lost with INFILES
        HoldNewGame(dirs, q);
        continue;
      }
      in_use.set(static_cast<size_t>(k));
      LogLine("Importing new game application as game " + dosutil::NumberToText(k) + ".  Copying to outfiles.");
      CopyGame(dirs.InFilesDir, "NEW", q, dirs.GameDir, "ORB", k);
      MoveGame(dirs.InFilesDir, "NEW", q, dirs.OutFilesDir, "ORB", k);
    }

    // Updated games: only a strictly newer copy is taken.
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingGameExists(dirs, q)) continue;
      if (GameAge(dirs.InFilesDir, q) > GameAge(dirs.GameDir, q)) {
        LogLine("Importing updated game " + dosutil::NumberToText(q) + ". Copying to outfiles dir.");
        CopyGame(dirs.InFilesDir, "ORB", q, dirs.GameDir, "ORB", q);
        MoveGame(dirs.InFilesDir, "ORB", q, dirs.OutFilesDir, "ORB", q);
      } else {
        LogLine("Old game " + dosutil::NumberToText(q) + " not imported.");
      }
    }

    // Score updates, in ascending order, each combined into the master list.
    bool scores_changed = false;
    scores::ScoreLog log = TheScoreLog();
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingScoreExists(dirs, q)) continue;
      LogLine("Importing score update. Combining scores.");
      dosutil::MoveFile(dirs.InFilesDir + GameFileName("SCORE", q, ".ORB"), dirs.GameDir + kUpdScoreName);
      scores::CombineReport report = scores::CombineScores(log);
      if (dosutil::FileExists(dirs.GameDir + kWinnersTopName)) RunHallOfFame(dirs);
      // An update that could not be combined has been kept under another name by the combining.
      if (report.result != scores::CombineResult::UpdateKept) dosutil::DeleteFile(dirs.GameDir + kUpdScoreName);
      scores_changed = true;
    }
    if (scores_changed) {
      LogLine(" Copying updated master score file to outfiles dir");
      dosutil::CopyFile(dirs.GameDir + kWinnersName, dirs.OutFilesDir + kWinnersName);
    }

    transport::BroadcastToNodes(link);
  });
  dosutil::DeleteFiles(dirs.InFilesDir + "*.*");
  LogRunEnd("INHUB");
}

void RunHubOut(const transport::LinkContext& link) {
  const WorkDirsRecord& dirs = link.Dirs;
  LogLine("LYNTER OUTHUB started " + dosutil::DateTimeStamp());
  bool send = false;
  ChangeList changes = ReadChangeList(dirs).list;
  GameSet games = changes.NewGames | changes.UpdatedGames;
  for (int i = 1; i <= 255; ++i) {
    if (!games.test(static_cast<size_t>(i))) continue;
    LogLine(" Copying game " + dosutil::NumberToText(i) + " to outfiles dir.");
    CopyGame(dirs.GameDir, "ORB", i, dirs.OutFilesDir, "ORB", i);
    send = true;
  }
  if (changes.ScoresChanged) {
    LogLine(" Copying scores to outfiles dir.");
    dosutil::CopyFile(dirs.GameDir + kWinnersName, dirs.OutFilesDir + kWinnersName);
    dosutil::DeleteFile(dirs.GameDir + kUpdScoreName);
    send = true;
  }
  if (send) transport::BroadcastToNodes(link);
  LogRunEnd("OUTHUB");
}

}  // namespace core
