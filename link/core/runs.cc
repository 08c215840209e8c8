// The outbound runs OUT (node) and OUTHUB (hub); the inbound runs are in inbound_runs.cc.
#include "link/core/runs.h"

#include "dos/dos.h"
#include "link/core/gamefiles.h"
#include "link/dosutil/files.h"
#include "link/dosutil/stamp.h"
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

}  // namespace

void LogRunEnd(const std::string& word) {
  LogLine("LYNTER " + word + " completed " + dosutil::DateTimeStamp());
  LogLine("");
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
