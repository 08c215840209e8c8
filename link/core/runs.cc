// The outbound runs OUT (node) and OUTHUB (hub); the inbound runs are in inbound_runs.cc.
#include "link/core/runs.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "link/core/gamefiles.h"
#include "link/dosutil/files.h"
#include "link/dosutil/runner.h"
#include "link/dosutil/stamp.h"
#include "link/scores/scores.h"
#include "link/transport/errors.h"
#include "link/transport/log.h"
#include "link/transport/outbound.h"
#include "link/transport/settings.h"

namespace core {
namespace {

using transport::LogLine;
using transport::WorkDirsRecord;

// IBBS.CFG missing: an outbound run takes nothing from the change list and makes no packet (it would
// have neither a name nor a password).
bool LinkSettingsRead(const transport::LinkContext& link) {
  if (!link.Config.SendFilename.empty()) return true;
  transport::LogError(std::string(" ") + transport::kLinkConfigNotFound +
                      " Nothing is taken from LYNTER.$$$ and no packet is made.");
  return false;
}

// The start of OUT and OUTHUB: the start line; packets that earlier runs could not hand on are handed on;
// the change list is claimed. False (the run ended) without IBBS.CFG.
bool BeginOutboundRun(const transport::LinkContext& link, const std::string& word, bool hub, Claim& claim) {
  LogLine("LYNTER " + word + " started " + dosutil::DateTimeStamp());
  if (!LinkSettingsRead(link)) {
    LogRunEnd(word);
    return false;
  }
  transport::HandOnWaitingPackets(link);
  ClaimChanges(link.Dirs, hub, claim);
  return true;
}

void SaveProgress(const WorkDirsRecord& dirs, const Claim& claim) {
  if (int rc = SaveClaim(dirs, claim); rc != dos::kOk) {
    transport::LogError(" Error writing " + dirs.GameDir + kClaimJournalName + ": " + dos::ErrorMeaning(rc) +
                        "; the next run takes up the changes as they were claimed");
  }
}

constexpr const char* kScoreUpdateWaits = "; the hub's score update waits for the next run";

// The digest of a file that tells a run taking up a stopped one what was done already. A file that
// cannot be read tells nothing and is never taken for a changed one: false, with the error and `then`
// (what waits) logged.
bool ReadableDigest(const std::string& file, const char* then, std::string& digest) {
  digest = FileFingerprint(file);
  if (digest[0] != '!') return true;
  transport::LogError(" Error reading " + file + ": " + dos::ErrorMeaning(std::atoi(digest.c_str() + 1)) + then);
  return false;
}

// The Hall of Fame utility after a won contest: LAU.EXE reads WINNERS.TOP and writes BULLETIN.ANS. The
// digest of LAU.DAT from before it ran (kept in the journal entry) tells a run that takes up a stopped
// one whether the utility has run already, so a winner is never entered twice.
void RunHallOfFame(const WorkDirsRecord& dirs, const Claim& claim, ClaimEntry& e) {
  const std::string lau_list = dirs.GameDir + kLauListName;
  size_t comma = e.before.find(',');
  std::string now;
  if (!ReadableDigest(lau_list, "; WINNERS.TOP stays for the next score update", now)) return;
  if (comma == std::string::npos) {
    e.before += "," + now;
    SaveProgress(dirs, claim);
  } else if (now != e.before.substr(comma + 1)) {
    dosutil::DeleteFile(dirs.GameDir + kWinnersTopName);  // the utility had run: only what follows is left
    LogLine(" Copying Bulletin file to outfiles dir.");
    dosutil::CopyFile(dirs.GameDir + kBulletinName, dirs.OutFilesDir + kBulletinName);
    return;
  }
  if (!RunHallOfFameUtility()) return;  // WINNERS.TOP stays, so the next score update runs the utility again
  dosutil::DeleteFile(dirs.GameDir + kWinnersTopName);
  LogLine(" Copying Bulletin file to outfiles dir.");
  dosutil::CopyFile(dirs.GameDir + kBulletinName, dirs.OutFilesDir + kBulletinName);
}

// Renames a file into OUTFILES\ (or copies it and deletes the source where the rename cannot be done).
// 0 or the DOS error.
int MoveInto(const std::string& from, const std::string& to) {
  int rc = dos::Rename(from, to);
  if (rc == dos::kNotSameDevice) {
    dosutil::CopyCode code = dosutil::MoveFile(from, to);
    rc = code == dosutil::kCopied ? dos::kOk : dos::kWriteFault;
  }
  return rc;
}

// A new game application q goes to OUTFILES\ as NEWmm.DAT, .LOG and .MSG, all three or none. Done when
// a run that stopped before had already moved the game.
bool MoveNewGame(const WorkDirsRecord& dirs, int q, int mm) {
  const std::string dat = dirs.GameDir + GameFileName("ORB", q, ".DAT");
  if (!dosutil::FileExists(dat) && !dosutil::FileExists(dirs.OutFilesDir + GameFileName("NEW", mm, ".DAT"))) {
    transport::LogError("  Error: " + dat + " not found; new game application " + dosutil::NumberToText(q) +
                        " waits for the next run");
    return false;
  }
  std::vector<std::pair<std::string, std::string>> moved;
  for (const char* ext : kGameExtensions) {
    const std::string from = dirs.GameDir + GameFileName("ORB", q, ext);
    const std::string to = dirs.OutFilesDir + GameFileName("NEW", mm, ext);
    if (!dosutil::FileExists(from)) continue;
    if (int rc = MoveInto(from, to); rc != dos::kOk) {
      transport::LogError("  Error moving " + from + " to " + to + ": " + dos::ErrorMeaning(rc) +
                          "; new game application " + dosutil::NumberToText(q) + " waits for the next run");
      for (auto& m : moved) dos::Rename(m.second, m.first);  // back, so the game stays whole
      return false;
    }
    moved.push_back({from, to});
  }
  dos::SyncDirectory(dirs.OutFilesDir);
  dos::SyncDirectory(dirs.GameDir);
  return true;
}

// Copies a file into OUTFILES\; a failure is an error line naming the file and the reason.
bool CopyOut(const std::string& from, const std::string& to, const std::string& what) {
  dosutil::CopyCode code = dosutil::CopyFile(from, to);
  if (code == dosutil::kCopied) return true;
  transport::LogError("  Error copying " + from + " to " + to + ": " + dosutil::CopyCodeText(code) + "; " + what +
                      " waits for the next run");
  return false;
}

// Game q's three files are copied into OUTFILES\ under their own names, all or none. also_new: the
// same change list sent it as a new application, so nothing is left to copy.
bool CopyGameOut(const WorkDirsRecord& dirs, int q, bool also_new) {
  const std::string what = "game " + dosutil::NumberToText(q);
  if (!dosutil::FileExists(dirs.GameDir + GameFileName("ORB", q, ".DAT"))) {
    if (also_new) return true;
    transport::LogError("  Error: " + dirs.GameDir + GameFileName("ORB", q, ".DAT") + " not found; " + what +
                        " waits for the next run");
    return false;
  }
  for (const char* ext : kGameExtensions) {
    const std::string from = dirs.GameDir + GameFileName("ORB", q, ext);
    const std::string to = dirs.OutFilesDir + GameFileName("ORB", q, ext);
    bool ok = dosutil::FileExists(from) ? CopyOut(from, to, what) : dosutil::DeleteFile(to) != dosutil::kDeleteRefused;
    if (!ok) {
      // None of the game goes out rather than a part of it.
      for (const char* e : kGameExtensions) dosutil::DeleteFile(dirs.OutFilesDir + GameFileName("ORB", q, e));
      return false;
    }
  }
  return true;
}

// The score update goes to OUTFILES\ as SCOREmm.ORB. Done when it is there already (a run that stopped
// before had moved it) or when there is no update.
bool MoveScoreUpdate(const WorkDirsRecord& dirs, int mm) {
  const std::string to = dirs.OutFilesDir + GameFileName("SCORE", mm, ".ORB");
  const std::string from = dirs.GameDir + kUpdScoreName;
  if (dosutil::FileExists(to) || !dosutil::FileExists(from)) return true;
  if (int rc = MoveInto(from, to); rc != dos::kOk) {
    transport::LogError("  Error moving " + from + " to " + to + ": " + dos::ErrorMeaning(rc) +
                        "; the score update waits for the next run");
    return false;
  }
  dos::SyncDirectory(dirs.OutFilesDir);
  dos::SyncDirectory(dirs.GameDir);
  return true;
}

// The hub's own score update is claimed under this name while it is combined.
constexpr const char* kClaimedScoreName = "UPDSCORE.CLM";

// Combines the hub's own UPDSCORE.ORB into the master list as a node's update is combined, exactly once:
// the list's digest from before is in the journal, so a run stopped anywhere tells whether the update
// is in the list already. The Hall of Fame runs when the contest was won.
bool CombineHubScore(const WorkDirsRecord& dirs, const scores::ScoreSettings& game_scores, const Claim& claim,
                     ClaimEntry& e) {
  const std::string winners = dirs.GameDir + kWinnersName;
  const std::string claimed = dirs.GameDir + kClaimedScoreName;
  if (e.before.empty()) {
    if (dosutil::FileExists(claimed)) {
      transport::LogError("  Error: " + claimed + " of an earlier combining is still there and was combined then;" +
                          " delete it by hand. The hub's score update waits for the next run");
      return false;
    }
    if (!ReadableDigest(winners, kScoreUpdateWaits, e.before)) {  // the Hall of Fame adds LAU.DAT's after a comma
      e.before.clear();
      return false;
    }
    if (int rc = SaveClaim(dirs, claim); rc != dos::kOk) {
      transport::LogError(" Error writing " + dirs.GameDir + kClaimJournalName + ": " + dos::ErrorMeaning(rc) +
                          "; the hub's score update waits for the next run");
      e.before.clear();
      return false;
    }
  }
  std::string now;
  if (!ReadableDigest(winners, kScoreUpdateWaits, now)) return false;
  bool combined = now != e.before.substr(0, e.before.find(','));
  if (!combined && !dosutil::FileExists(claimed) && dosutil::FileExists(dirs.GameDir + kUpdScoreName)) {
    if (int rc = dos::Rename(dirs.GameDir + kUpdScoreName, claimed); rc != dos::kOk) {
      transport::LogError(" Error claiming " + dirs.GameDir + kUpdScoreName + ": " + dos::ErrorMeaning(rc) +
                          "; the hub's score update waits for the next run");
      return false;
    }
    dos::SyncDirectory(dirs.GameDir);
  }
  if (!combined && dosutil::FileExists(claimed)) {
    LogLine(" Combining the hub's own score update.");
    scores::ScoreSettings settings = game_scores;
    settings.UpdateFile = kClaimedScoreName;
    scores::CombineReport report = scores::CombineScores(settings, ActivityScoreLog());
    (void)report;  // an update that could not be combined has been kept under another name
  }
  if (dosutil::FileExists(dirs.GameDir + kWinnersTopName)) RunHallOfFame(dirs, claim, e);
  if (dosutil::FileExists(claimed)) {
    if (int rc = dos::Delete(claimed); rc != dos::kOk) {
      transport::LogError(" Error deleting " + claimed + ": " + dos::ErrorMeaning(rc) +
                          "; it has been combined, delete it by hand");
    }
  }
  return true;
}
}  // namespace

void LogRunEnd(const std::string& word) {
  LogLine("LYNTER " + word + " completed " + dosutil::DateTimeStamp());
  LogLine("");
}

scores::ScoreLog ActivityScoreLog() {
  scores::ScoreLog log;
  log.LogLine = [](const std::string& text) { transport::LogLine(text); };
  log.LogError = [](const std::string& text) { transport::LogError(text); };
  return log;
}

bool RunHallOfFameUtility() {
  LogLine(" Hall of Fame won. Running LAU utility.");
  uint8_t exit_code = 0;
  uint16_t dos_error = dosutil::RunProgram(kHallOfFameProgram, "", exit_code);
  if (dos_error == 0 && exit_code == 0) return true;
  transport::LogError("  Error running LAU");
  for (const std::string& line : transport::FailedProgramLines(kHallOfFameProgram, "", "", dos_error, "Errorlevel",
                                                               dosutil::NumberToText(exit_code)))
    LogLine(line);
  return false;
}

void RunNodeOut(const transport::LinkContext& link) {
  const WorkDirsRecord& dirs = link.Dirs;
  Claim claim;
  if (!BeginOutboundRun(link, "OUT", false, claim)) return;
  for (ClaimEntry& e : claim.entries) {
    if (e.done) continue;
    switch (e.kind) {
      case 'N':
        LogLine(" Copying new game application to outfiles directory");
        e.done = MoveNewGame(dirs, e.game, e.packet);
        break;
      case 'U':
        LogLine(" Copying updated game " + dosutil::NumberToText(e.game) + " to outfiles directory");
        e.done = CopyGameOut(dirs, e.game, e.also_new);
        break;
      case 'S':
        LogLine(" Copying score update to outfiles directory.");
        e.done = MoveScoreUpdate(dirs, e.packet);
        break;
      default:
        continue;  // a hub's entry: not this run's
    }
    if (e.done) SaveProgress(dirs, claim);
  }
  if (transport::SendOutboundPacket(link, transport::HubDestination(link), true) != transport::SendResult::Waiting)
    FinishClaim(dirs, claim);
  LogRunEnd("OUT");
}

void RunHubOut(const transport::LinkContext& link, const scores::ScoreSettings& score_settings) {
  const WorkDirsRecord& dirs = link.Dirs;
  Claim claim;
  if (!BeginOutboundRun(link, "OUTHUB", true, claim)) return;
  bool send = false;
  for (ClaimEntry& e : claim.entries) {
    if (e.done) {
      send = true;  // put in OUTFILES\ by a run that stopped before its broadcast
      continue;
    }
    if (e.kind == 'G') {
      LogLine(" Copying game " + dosutil::NumberToText(e.game) + " to outfiles dir.");
      e.done = CopyGameOut(dirs, e.game, false);
    } else if (e.kind == 'H') {
      e.done = CombineHubScore(dirs, score_settings, claim, e);
      if (e.done) {
        LogLine(" Copying scores to outfiles dir.");
        if (dosutil::FileExists(dirs.GameDir + kWinnersName)) {
          e.done = CopyOut(dirs.GameDir + kWinnersName, dirs.OutFilesDir + kWinnersName, "the score list");
        }
      }
    } else {
      continue;  // a node's entry: not this run's
    }
    if (e.done) {
      send = true;
      SaveProgress(dirs, claim);
    }
  }
  if (send && transport::BroadcastToNodes(link)) FinishClaim(dirs, claim);
  LogRunEnd("OUTHUB");
}

}  // namespace core
