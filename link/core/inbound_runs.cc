// The inbound runs IN (node) and INHUB (hub), each packet taken in as one step that either happens whole
// or is finished by the next run.
//
// For every packet: a journal LYNTER.JNL is written (durably) before anything of the packet is unpacked,
// naming the packet ("begun"). Everything the import will put in place is then prepared inside INFILES
// (the unpacked files, merged configuration files, the combined score list, copies for OUTFILES\), synced
// to disk, and the journal is rewritten with the list of renames and deletions that make the import
// visible and the packet's digests ("committed"). That rewrite is the one step that decides: before it,
// nothing outside INFILES\ and INZIP\ has changed; after it, the renames are carried out (each may be
// repeated harmlessly), the digests are recorded, the hub's follow-up steps run (the Hall of Fame, the
// score list for the nodes, the broadcast), and only then is the delivered packet deleted and the journal
// removed. A run that finds a journal first finishes a committed import or undoes a begun one, with one
// log line.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "link/core/gamefiles.h"
#include "link/core/merge.h"
#include "link/core/runs.h"
#include "link/dosutil/files.h"
#include "link/dosutil/runner.h"
#include "link/dosutil/stamp.h"
#include "link/scores/scores.h"
#include "link/transport/digest.h"
#include "link/transport/errors.h"
#include "link/transport/inbound.h"
#include "link/transport/log.h"
#include "link/transport/outbound.h"
#include "link/transport/settings.h"

namespace core {
namespace {

using transport::LogError;
using transport::LogLine;

constexpr const char* kJournalName = "LYNTER.JNL";
// Where a new game application waits when every game number is in use: HELD\ in the game directory.
constexpr const char* kHeldDir = "HELD\\";
constexpr int kMaxHeld = 999;

std::string ErrorText(int code) {
  return "error code " + dosutil::NumberToText(code) + " (" + dos::ErrorMeaning(code) + ")";
}

// What one packet's import does, as the journal keeps it.
struct Journal {
  bool committed = false;
  std::string run;  // "IN" or "INHUB"
  transport::InboundPacket packet;
  std::vector<std::pair<std::string, std::string>> moves;  // rename from -> to, replacing; to "" deletes from
  bool hall_of_fame = false;     // WINNERS.TOP in place: run the Hall of Fame utility
  std::string lau_before = "-";  // digest of LAU.DAT before it (or "-")
  bool send_scores = false;      // copy WINNERS.ORB to OUTFILES\ for the nodes
  bool broadcast = false;
};

std::string Serialise(const Journal& j) {
  std::string t = "LYNTER IMPORT\r\n";
  t += std::string("STATE ") + (j.committed ? "COMMITTED" : "BEGUN") + "\r\n";
  t += "RUN " + j.run + "\r\n";
  t += "PACKET " + j.packet.packet + "\r\n";
  t += "COPY " + j.packet.working_copy + "\r\n";
  if (j.committed) {
    t += "BYTES " + j.packet.bytes_digest + "\r\n";
    t += "CONTENT " + j.packet.content_digest + "\r\n";
    for (const auto& [from, to] : j.moves) t += (to.empty() ? "DELETE " + from : "MOVE " + from + "\t" + to) + "\r\n";
    if (j.hall_of_fame) t += "LAU " + j.lau_before + "\r\n";
    if (j.send_scores) t += "SCORES\r\n";
    if (j.broadcast) t += "BROADCAST\r\n";
  }
  return t;
}

bool Parse(const std::string& text, Journal& j) {
  size_t start = 0;
  bool header = false;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    size_t space = line.find(' ');
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (word == "LYNTER" && rest == "IMPORT") header = true;
    else if (word == "STATE") j.committed = rest == "COMMITTED";
    else if (word == "RUN") j.run = rest;
    else if (word == "PACKET") j.packet.packet = rest;
    else if (word == "COPY") j.packet.working_copy = rest;
    else if (word == "BYTES") j.packet.bytes_digest = rest;
    else if (word == "CONTENT") j.packet.content_digest = rest;
    else if (word == "DELETE") j.moves.emplace_back(rest, "");
    else if (word == "MOVE" && rest.find('\t') != std::string::npos)
      j.moves.emplace_back(rest.substr(0, rest.find('\t')), rest.substr(rest.find('\t') + 1));
    else if (word == "LAU") {
      j.hall_of_fame = true;
      j.lau_before = rest;
    } else if (word == "SCORES") j.send_scores = true;
    else if (word == "BROADCAST") j.broadcast = true;
  }
  return header && !j.packet.packet.empty();
}

int WriteJournal(const Journal& j) { return dos::ReplaceWholeFile(kJournalName, Serialise(j)); }

// Copies a file whole: read, then written under the new name in one step (the old file stays whole
// when that fails), durable at once or, with `later`, when that group is synced. 0, or the DOS error
// number; failed then says what failed ("writing X").
int CopyWhole(const std::string& from, const std::string& to, std::string& failed, dos::SyncGroup* later = nullptr) {
  std::string bytes;
  int rc = dos::ReadWholeFile(from, bytes);
  if (rc != dos::kOk) {
    failed = "reading " + from;
    return rc;
  }
  rc = later ? dos::ReplaceWholeFile(to, bytes, *later) : dos::ReplaceWholeFile(to, bytes);
  if (rc != dos::kOk) failed = "writing " + to;
  return rc;
}

// One inbound run: its settings and the steps of taking its packets in.
struct Importer {
  const transport::LinkContext& link;
  const scores::ScoreSettings& game_scores;

  // What is prepared for the packet being taken in: synced together just before the journal that
  // relies on it is committed, since nothing relies on it before (an import undone drops it all).
  dos::SyncGroup prepared;

  const std::string& GameDir() { return link.Dirs.GameDir; }
  const std::string& InFiles() { return link.Dirs.InFilesDir; }
  const std::string& OutFiles() { return link.Dirs.OutFilesDir; }
  // Files made for the game directory and copies for OUTFILES\ wait here until the journal is committed.
  std::string KeepDir() { return InFiles() + ".KEEP\\"; }
  std::string SendDir() { return InFiles() + ".SEND\\"; }

  void ClearInFiles() { dos::EmptyDirectory(InFiles()); }

  // Everything prepared for a packet is dropped; the delivered packet stays for the next run.
  void Undo(const Journal& j) {
    prepared = dos::SyncGroup{};
    ClearInFiles();
    if (!j.packet.working_copy.empty() && j.packet.working_copy != j.packet.packet) dos::Delete(j.packet.working_copy);
    dos::Delete(kJournalName);
  }

  // The directories whose entries the moves change.
  std::set<std::string> TargetDirs(const Journal& j) {
    std::set<std::string> dirs;
    for (const auto& [from, to] : j.moves) dirs.insert(dosutil::DirPart(to.empty() ? from : to));
    return dirs;
  }

  // A copy into OUTFILES\ that the import relies on. False, with an error line, when it failed; the
  // journal then stays and the next run makes the copy again.
  bool CopyToOutFiles(const Journal& j, const std::string& name) {
    std::string failed;
    int rc = CopyWhole(GameDir() + name, OutFiles() + name, failed);
    if (rc == dos::kOk) return true;
    LogError("  Error: " + ErrorText(rc) + " " + failed + "; the import of " + j.packet.packet +
             " is finished by the next run.");
    return false;
  }

  // After the Hall of Fame utility ran: the bulletin for the nodes, then the standings are done with.
  // WINNERS.TOP goes only once the bulletin is in OUTFILES\, so a run that stops between the two makes
  // the copy again.
  bool SendBulletin(const Journal& j) {
    LogLine(" Copying Bulletin file to outfiles dir.");
    if (dosutil::FileExists(GameDir() + kBulletinName) && !CopyToOutFiles(j, kBulletinName)) return false;
    dosutil::DeleteFile(GameDir() + kWinnersTopName);
    return true;
  }

  // The Hall of Fame utility after a won contest: LAU.EXE reads WINNERS.TOP and writes BULLETIN.ANS.
  bool RunHallOfFame(const Journal& j) {
    if (!RunHallOfFameUtility()) return true;  // WINNERS.TOP stays, so the next score update runs it again
    return SendBulletin(j);
  }

  // Carries out a committed journal: the renames (those already done are passed over), the digests, the
  // follow-up steps, the release of the packet. False when a step failed; the journal then stays and the
  // next run goes on from there.
  bool Finish(const Journal& j) {
    for (const auto& [from, to] : j.moves) {
      if (!dosutil::FileExists(from)) continue;  // done before
      int rc = to.empty() ? dos::Delete(from) : dos::RenameOver(from, to);
      if (rc != dos::kOk) {
        LogError("  Error: " + ErrorText(rc) + (to.empty() ? " deleting " + from : " moving " + from + " to " + to) +
                 "; the import of " + j.packet.packet + " is finished by the next run.");
        return false;
      }
    }
    // The directories side by side; only when that fails, one by one, to say which.
    dos::SyncGroup moved;
    int synced = dos::kOk;
    for (const std::string& dir : TargetDirs(j))
      if (synced == dos::kOk) synced = dos::AddDirectory(moved, dir);
    if (int rc = dos::SyncTogether(moved); synced == dos::kOk) synced = rc;
    for (const std::string& dir : TargetDirs(j)) {
      int rc = synced == dos::kOk ? dos::kOk : dos::SyncDirectory(dir);
      if (rc != dos::kOk) {
        LogError("  Error: " + ErrorText(rc) + " syncing " + (dir.empty() ? GameDir() : dir) + "; the import of " +
                 j.packet.packet + " is finished by the next run.");
        return false;
      }
    }
    int rc = transport::RememberPacket({j.packet.bytes_digest, j.packet.content_digest});
    if (rc != dos::kOk) {
      LogError("  Error: " + ErrorText(rc) + (rc == dos::kReadFault ? " reading " : " writing ") +
               transport::kAcceptedPacketsFile + "; the import of " +
               j.packet.packet + " is finished by the next run.");
      return false;
    }
    if (j.hall_of_fame && dosutil::FileExists(GameDir() + kWinnersTopName)) {
      // LAU.DAT changed since the journal was written: the utility had run, only what follows it is left.
      // One that cannot be read now tells nothing, and is never taken for changed.
      const std::string lau_now = FileFingerprint(kLauListName);
      if (lau_now.rfind('!', 0) == 0) {
        LogError("  Error: " + ErrorText(std::atoi(lau_now.c_str() + 1)) + " reading " + kLauListName +
                 "; the import of " + j.packet.packet + " is finished by the next run.");
        return false;
      }
      if (!(lau_now != j.lau_before ? SendBulletin(j) : RunHallOfFame(j))) return false;
    }
    if (j.send_scores) {
      LogLine(" Copying updated master score file to outfiles dir");
      if (dosutil::FileExists(GameDir() + kWinnersName) && !CopyToOutFiles(j, kWinnersName)) return false;
    }
    if (j.broadcast) transport::BroadcastToNodes(link);
    transport::ReleaseInboundPacket(j.packet);
    ClearInFiles();
    dos::Delete(kJournalName);
    return true;
  }

  // At the start of an inbound run: an import that an earlier run left unfinished is finished (committed)
  // or undone (begun), with one line. False when it could not be finished now.
  bool Recover() {
    std::string text;
    const int read = dos::ReadWholeFile(kJournalName, text);
    if (read == dos::kFileNotFound) return true;
    if (read != dos::kOk) {
      // A journal that cannot be read is not one that is not there: a new import would take its place.
      LogError("  Error: " + ErrorText(read) + " reading " + kJournalName +
               "; the unfinished import it names is finished by the next run.");
      return false;
    }
    Journal j;
    if (!Parse(text, j)) {
      LogError(" " + std::string(kJournalName) + " is damaged; the unfinished import it named is undone.");
      Undo(j);
      return true;
    }
    if (!j.committed) {
      LogLine(" Undoing the unfinished import of " + j.packet.packet + ": nothing of it was applied; it is taken in again.");
      Undo(j);
      return true;
    }
    LogLine(" Finishing the interrupted import of " + j.packet.packet + ".");
    return Finish(j);
  }

  // A file prepared for the journal: a copy under INFILES\ that the journal moves into place.
  bool Stage(const std::string& from, const std::string& staged) {
    std::string failed;
    int rc = CopyWhole(from, staged, failed, &prepared);
    if (rc == dos::kOk) return true;
    LogError("  Error: " + ErrorText(rc) + " " + failed + ".");
    return false;
  }

  void MakeStageDirs() {
    for (const std::string& dir : {KeepDir(), SendDir()}) dos::MakeDirectory(dir.substr(0, dir.size() - 1));
  }

  // The three files of a game, those that exist.
  void MoveGame(Journal& j, const std::string& from_prefix, int q, const std::string& to_dir, int k) {
    for (const char* ext : kGameExtensions) {
      std::string from = InFiles() + GameFileName(from_prefix, q, ext);
      if (dosutil::FileExists(from)) j.moves.emplace_back(from, to_dir + GameFileName("ORB", k, ext));
    }
  }

  // A game for the game directory and, through a copy, for OUTFILES\ (the hub passes it on).
  bool ImportAndSend(Journal& j, const std::string& from_prefix, int q, int k) {
    for (const char* ext : kGameExtensions) {
      std::string from = InFiles() + GameFileName(from_prefix, q, ext);
      if (!dosutil::FileExists(from)) continue;
      std::string copy = SendDir() + GameFileName("ORB", k, ext);
      if (!Stage(from, copy)) return false;
      j.moves.emplace_back(from, GameDir() + GameFileName("ORB", k, ext));
      j.moves.emplace_back(copy, OutFiles() + GameFileName("ORB", k, ext));
    }
    return true;
  }

  std::string OldGameLine(int n, const std::string& sender, uint16_t theirs, uint16_t ours) {
    return "Old game " + dosutil::NumberToText(n) + " not imported. " + sender + " sent age " +
           dosutil::NumberToText(theirs) + ", this BBS has age " + dosutil::NumberToText(ours) + ".";
  }

  // What the node takes from a packet of its hub.
  bool PlanNodeImport(Journal& j) {
    for (int n = 1; n <= 255; ++n) {
      if (!IncomingGameExists(link.Dirs, n)) continue;
      uint16_t theirs = GameAge(InFiles(), n);
      uint16_t ours = GameAge(GameDir(), n);
      // Equal ages are taken: the hub's copy is the network's.
      if (theirs >= ours) {
        LogLine("Importing updated game " + dosutil::NumberToText(n));
        MoveGame(j, "ORB", n, GameDir(), n);
      } else {
        LogLine(OldGameLine(n, j.packet.sender, theirs, ours));
      }
    }
    const std::pair<const char*, const LineSet*> configs[] = {{kOrbCfgName, &OrbCfgHubLines()},
                                                              {kIbbsCfgName, &IbbsCfgHubLines()}};
    for (const auto& [name, lines] : configs) {
      std::string staged = KeepDir() + name;
      if (dosutil::FileExists(InFiles() + name) &&
          MergeConfigFile(*lines, InFiles() + name, GameDir() + name, staged))
        j.moves.emplace_back(staged, GameDir() + name);
    }
    // Score lists, bulletins and programs replace the game directory's files of the same name.
    for (const char* pattern : {"*.TOP", "*.ORB", "*.ANS", "*.EXE"}) {
      dos::FindData found;
      for (int rc = dos::FindFirst(InFiles() + pattern, 0, found); rc == 0; rc = dos::FindNext(found))
        j.moves.emplace_back(InFiles() + found.name, GameDir() + found.name);
    }
    return true;
  }

  // Every game number is in use, so application q cannot be imported now: its files go to HELD\NEWnnn.DAT,
  // .LOG and .MSG, nnn being the lowest number none of whose names is taken (nor chosen for another
  // application of this packet), so nothing kept before is overwritten.
  void HoldNewGame(Journal& j, int q, std::set<std::string>& chosen) {
    const std::string application = GameFileName("NEW", q, "");
    std::string held;
    for (int n = 1; n <= kMaxHeld && held.empty(); ++n) {
      std::string name = "NEW" + std::string(n < 10 ? "00" : n < 100 ? "0" : "") + dosutil::NumberToText(n);
      bool taken = chosen.count(name) > 0;
      for (const char* ext : kGameExtensions) {
        uint8_t attributes = 0;
        taken = taken || dos::GetAttributes(kHeldDir + name + ext, attributes) == dos::kOk;
      }
      if (!taken) held = name;
    }
    if (held.empty()) {
      LogError(" Every game number is in use: new game application " + application +
               " not imported, and HELD\\ has no free name left for it.");
      return;
    }
    chosen.insert(held);
    if (!dosutil::DirExists(kHeldDir)) dosutil::MakeDirPath(kHeldDir);
    std::string kept;
    for (const char* ext : kGameExtensions) {
      std::string from = InFiles() + application + ext;
      if (!dosutil::FileExists(from)) continue;
      j.moves.emplace_back(from, kHeldDir + held + ext);
      kept += kept.empty() ? kHeldDir + held + ext : std::string(" ") + ext;
    }
    LogError(" Every game number is in use: new game application " + application + " not imported, kept as " + kept);
  }

  // The score updates combined into copies of WINNERS.ORB and WINNERS.TOP under INFILES\, which the
  // journal then puts in place.
  bool PlanScores(Journal& j) {
    const std::string staged_list = KeepDir() + kWinnersName;
    const std::string staged_top = KeepDir() + kWinnersTopName;
    bool combined = false;
    scores::ScoreSettings settings = game_scores;
    scores::ScoreLog log = ActivityScoreLog();
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingScoreExists(link.Dirs, q)) continue;
      if (!combined) {
        if (dosutil::FileExists(GameDir() + kWinnersName) && !Stage(GameDir() + kWinnersName, staged_list)) return false;
        if (dosutil::FileExists(GameDir() + kWinnersTopName) && !Stage(GameDir() + kWinnersTopName, staged_top))
          return false;
        settings.WinnersFile = staged_list;
        settings.TopFile = staged_top;
        settings.KeptDir = KeepDir();
        settings.Deferred = &prepared;
      }
      combined = true;
      LogLine("Importing score update. Combining scores.");
      settings.UpdateFile = InFiles() + GameFileName("SCORE", q, ".ORB");
      scores::CombineReport report = scores::CombineScores(settings, log);
      // An update that cannot be combined is kept in the game directory, as the journal decides.
      if (report.result == scores::CombineResult::UpdateKept) {
        if (report.kept_as.empty())
          j.moves.emplace_back(settings.UpdateFile, GameDir() + kUpdScoreName);
        else
          j.moves.emplace_back(KeepDir() + report.kept_as, GameDir() + report.kept_as);
      }
    }
    if (!combined) return true;
    if (dosutil::FileExists(staged_list))
      j.moves.emplace_back(staged_list, GameDir() + kWinnersName);
    else if (dosutil::FileExists(GameDir() + kWinnersName))
      j.moves.emplace_back(GameDir() + kWinnersName, "");
    if (dosutil::FileExists(staged_top)) {
      j.moves.emplace_back(staged_top, GameDir() + kWinnersTopName);
      j.hall_of_fame = true;
      j.lau_before = FileFingerprint(kLauListName);
      // What LAU.DAT holds tells afterwards whether the utility has run; when it cannot be read now, the
      // packet waits, so that the utility is never taken for run when it has not.
      if (j.lau_before.rfind('!', 0) == 0) {
        LogError("  Error: " + ErrorText(std::atoi(j.lau_before.c_str() + 1)) + " reading " + kLauListName + ".");
        return false;
      }
    }
    j.send_scores = true;
    return true;
  }

  // What the hub takes from a node's packet: new applications numbered, newer games, score updates.
  bool PlanHubImport(Journal& j) {
    GameSet in_use;
    for (int n = 1; n <= 255; ++n) in_use.set(static_cast<size_t>(n), LocalGameExists(link.Dirs, n));
    std::set<std::string> held;
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingNewGameExists(link.Dirs, q)) continue;
      int k = 1;
      while (k <= 255 && in_use.test(static_cast<size_t>(k))) ++k;
      if (k > 255) {  // every number in use: the application is kept, not lost with INFILES
        HoldNewGame(j, q, held);
        continue;
      }
      in_use.set(static_cast<size_t>(k));
      LogLine("Importing new game application as game " + dosutil::NumberToText(k) + ".  Copying to outfiles.");
      if (!ImportAndSend(j, "NEW", q, k)) return false;
    }
    for (int q = 1; q <= 255; ++q) {
      if (!IncomingGameExists(link.Dirs, q)) continue;
      uint16_t theirs = GameAge(InFiles(), q);
      uint16_t ours = GameAge(GameDir(), q);
      // Only a strictly newer copy is taken.
      if (theirs > ours) {
        LogLine("Importing updated game " + dosutil::NumberToText(q) + ". Copying to outfiles dir.");
        if (!ImportAndSend(j, "ORB", q, q)) return false;
      } else {
        LogLine(OldGameLine(q, j.packet.sender, theirs, ours));
      }
    }
    return PlanScores(j);
  }

  // One packet of an inbound run. False when the run must stop (an import that could not be finished).
  bool TakePacket(const std::string& path, transport::Receiver receiver) {
    const bool hub = receiver == transport::Receiver::Hub;
    Journal j;
    j.run = hub ? "INHUB" : "IN";
    j.packet.packet = path;
    j.packet.working_copy = transport::WorkingCopyPath(link, j.packet.packet);
    if (dosutil::FileExists(j.packet.packet)) {
      int rc = WriteJournal(j);
      if (rc != dos::kOk) {
        LogError(" Inbound packet " + j.packet.packet + " not taken in now: " + ErrorText(rc) + " writing " +
                 kJournalName + ".");
        return true;
      }
    }
    transport::InboundPacket p = transport::GetInboundPacket(link, path, receiver);
    if (p.result != transport::InboundResult::Accepted) {
      dos::Delete(kJournalName);
      bool seen = p.result != transport::InboundResult::NotFound && p.result != transport::InboundResult::PassedOver;
      if (hub && seen) transport::BroadcastToNodes(link);
      return true;
    }
    j.packet = p;
    MakeStageDirs();
    bool planned = hub ? PlanHubImport(j) : PlanNodeImport(j);
    if (!planned) {
      LogError(" Inbound packet " + p.packet + " not taken in now; it stays for the next run.");
      Undo(j);
      return true;
    }
    j.broadcast = hub;
    j.committed = true;
    // What the journal moves into place must be on disk before the journal says so: the files PKUNZIP
    // wrote, the copies prepared beside them, and the names of all of them, in one pass of syncs.
    int rc = dos::kOk;
    for (const auto& [from, to] : j.moves)
      if (rc == dos::kOk && !to.empty() && dosutil::DirPart(from) == InFiles()) rc = dos::AddFile(prepared, from);
    for (const std::string& dir : {KeepDir(), SendDir(), InFiles()})
      if (rc == dos::kOk) rc = dos::AddDirectory(prepared, dir);
    if (int synced = dos::SyncTogether(prepared); rc == dos::kOk) rc = synced;
    if (rc == dos::kOk) rc = WriteJournal(j);
    if (rc != dos::kOk) {
      LogError(" Inbound packet " + p.packet + " not taken in now: " + ErrorText(rc) + " writing " + kJournalName +
               "; it stays for the next run.");
      Undo(j);
      return true;
    }
    return Finish(j);
  }

  // Calls take(packet path) for every plain file that matches the packet file pattern, in the order of
  // the directory search; a copy that an earlier run left in INZIP\ comes first, taken in on its own.
  template <typename Take>
  void ForEachPacket(const std::string& packet_spec, Take take) {
    dos::FindData found;
    std::vector<std::string> waiting;
    for (int rc = dos::FindFirst(link.Dirs.InZipDir + "*.ZIP", 0, found); rc == 0; rc = dos::FindNext(found))
      waiting.push_back(link.Dirs.InZipDir + found.name);
    for (const std::string& packet : waiting)
      if (!take(packet)) return;
    if (packet_spec.empty()) return;
    const std::string& pattern = packet_spec;
    std::string dir = dosutil::DirPart(pattern);
    if (!dir.empty() && !dosutil::DirExists(dir)) {
      LogError(" Error: the inbound directory " + dir + " of " + pattern + " does not exist.");
      return;
    }
    std::vector<std::string> packets;
    for (int rc = dos::FindFirst(pattern, 0, found); rc == 0; rc = dos::FindNext(found)) packets.push_back(dir + found.name);
    for (const std::string& packet : packets)
      if (!take(packet)) return;
  }

  void RunInbound(const std::string& word, const std::string& packet_spec, transport::Receiver receiver) {
    LogLine("LYNTER " + word + " started " + dosutil::DateTimeStamp());
    if (Recover()) {
      ClearInFiles();
      ForEachPacket(packet_spec, [this, receiver](const std::string& packet) { return TakePacket(packet, receiver); });
    }
    LogRunEnd(word);
  }
};

}  // namespace

void RunNodeIn(const transport::LinkContext& link, const scores::ScoreSettings& score_settings,
               const std::string& packet_spec) {
  Importer{link, score_settings, {}}.RunInbound("IN", packet_spec, transport::Receiver::Node);
}

void RunHubIn(const transport::LinkContext& link, const scores::ScoreSettings& score_settings,
              const std::string& packet_spec) {
  Importer{link, score_settings, {}}.RunInbound("INHUB", packet_spec, transport::Receiver::Hub);
}

}  // namespace core
