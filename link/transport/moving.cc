// LYNTER.MOV: one line "<packet digest before PKZIP, or * once it is known to hold the files> <packet>",
// then one line "<digest> <name>" per file of OUTFILES\ that PKZIP -M was given.
#include "link/transport/moving.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "link/transport/digest.h"
#include "link/transport/log.h"

namespace transport {
namespace {

constexpr const char* kWritten = "*";

struct MoveRecord {
  std::string packet_before;  // the packet's fingerprint before PKZIP ran, or kWritten
  std::string packet;
  std::vector<std::pair<std::string, std::string>> files;  // fingerprint, name
};

std::string RecordText(const MoveRecord& r) {
  std::string text = r.packet_before + " " + r.packet + "\r\n";
  for (const auto& [fingerprint, name] : r.files) text += fingerprint + " " + name + "\r\n";
  return text;
}

// Parses a record; r.packet stays empty when it holds no packet line.
void ParseRecord(const std::string& text, MoveRecord& r) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0 || blank + 1 == line.size()) continue;
    if (r.packet.empty()) {
      r.packet_before = line.substr(0, blank);
      r.packet = line.substr(blank + 1);
    } else {
      r.files.push_back({line.substr(0, blank), line.substr(blank + 1)});
    }
  }
}

int DeleteRecord(const LinkContext& link) {
  int rc = dos::Delete(MoveRecordPath(link));
  return rc == dos::kOk ? dos::SyncDirectory(link.Dirs.GameDir) : rc;
}

}  // namespace

std::string MoveRecordPath(const LinkContext& link) { return link.Dirs.GameDir + kMoveRecordName; }

int RecordMove(const LinkContext& link, const std::string& packet) {
  MoveRecord r;
  r.packet = packet;
  r.packet_before = FileFingerprint(packet);
  dos::FindData found;
  for (int rc = dos::FindFirst(link.Dirs.OutFilesDir + "*.*", 0, found); rc == dos::kOk; rc = dos::FindNext(found)) {
    std::string fingerprint = FileFingerprint(link.Dirs.OutFilesDir + found.name);
    // One this run cannot read is never deleted as moved: PKZIP deletes it itself if it could take it.
    if (fingerprint[0] != '!') r.files.push_back({fingerprint, found.name});
  }
  return dos::ReplaceWholeFile(MoveRecordPath(link), RecordText(r));
}

void FinishMove(const LinkContext& link) {
  const std::string path = MoveRecordPath(link);
  std::string text;
  int rc = dos::ReadWholeFile(path, text);
  if (rc == dos::kFileNotFound || rc == dos::kPathNotFound) return;
  if (rc != dos::kOk) {
    LogError(" Error reading " + path + ": " + dos::ErrorMeaning(rc) + "; the next run tries again");
    return;
  }
  MoveRecord r;
  ParseRecord(text, r);
  // What is still in OUTFILES\ as it was given to PKZIP.
  MoveRecord left = r;
  left.files.clear();
  for (const auto& file : r.files)
    if (FileFingerprint(link.Dirs.OutFilesDir + file.second) == file.first) left.files.push_back(file);
  if (!r.packet.empty() && !left.files.empty() && r.packet_before != kWritten) {
    // PKZIP writes the packet anew and renames it into place before it deletes anything.
    const std::string now = FileFingerprint(r.packet);
    if (now[0] == '!') {
      LogError(" Error reading " + r.packet + ": " + dos::ErrorMeaning(std::atoi(now.c_str() + 1)) +
               "; whether the files in OUTFILES\\ are in it is found out by the next run");
      return;
    }
    bool written = now != "-" ? now != r.packet_before
                              // Gone: taken away by the mail software. It held the files if PKZIP began deleting them.
                              : r.packet_before != "-" && left.files.size() < r.files.size();
    if (!written) left.files.clear();
  }
  if (!left.files.empty()) {
    LogLine(" Finishing the interrupted move of OUTFILES\\ into " + r.packet + ".");
    MoveRecord failed = left;
    failed.packet_before = kWritten;
    failed.files.clear();
    for (const auto& file : left.files) {
      const std::string moved = link.Dirs.OutFilesDir + file.second;
      if (int del = dos::Delete(moved); del != dos::kOk) {
        LogError(" Error deleting " + moved + ": " + dos::ErrorMeaning(del) + "; it is in " + r.packet +
                 " and is deleted by the next run");
        failed.files.push_back(file);
      }
    }
    dos::SyncDirectory(link.Dirs.OutFilesDir);
    if (!failed.files.empty()) {
      if (int w = dos::ReplaceWholeFile(path, RecordText(failed)); w != dos::kOk)
        LogError(" Error writing " + path + ": " + dos::ErrorMeaning(w) + "; the files left may go out again");
      return;
    }
  }
  if (int del = DeleteRecord(link); del != dos::kOk)
    LogError(" Error deleting " + path + ": " + dos::ErrorMeaning(del) + "; the next run deletes it");
}

}  // namespace transport
