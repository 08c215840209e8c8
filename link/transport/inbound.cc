// Inbound packets: copy into INZIP\, unzip every waiting archive into INFILES\, check the keys.
//
// Each archive is unzipped into an INFILES\ that holds only its own files: what an earlier archive left
// there waits in a hidden holding directory meanwhile and comes back afterwards (a file of the same name
// from the newer archive wins, as the unzip's overwrite would have it). So the key check sees the archive's
// own IBBS.KEY, and the files of an archive without a valid key can be discarded alone.
#include "link/transport/inbound.h"

#include <vector>

#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/dosutil/runner.h"
#include "link/dosutil/stamp.h"
#include "link/transport/digest.h"
#include "link/transport/errors.h"
#include "link/transport/key.h"
#include "link/transport/log.h"
#include "link/transport/settings.h"
#include "link/transport/words.h"

namespace transport {
namespace {

// Names of the plain files that match a pattern, in directory order.
std::vector<std::string> PlainFiles(const std::string& pattern) {
  std::vector<std::string> names;
  dos::FindData data;
  for (int rc = dos::FindFirst(pattern, 0, data); rc == dos::kOk; rc = dos::FindNext(data)) {
    if ((data.attributes & (dos::kAttrDirectory | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrVolume)) == 0)
      names.push_back(data.name);
  }
  return names;
}

std::string HoldDir(const WorkDirsRecord& dirs) { return dirs.InFilesDir + ".HELD\\"; }

// Moves what lies in INFILES\ into the holding directory.
void HoldEarlierFiles(const WorkDirsRecord& dirs) {
  std::vector<std::string> names = PlainFiles(dirs.InFilesDir + "*.*");
  if (names.empty()) return;
  const std::string hold = HoldDir(dirs);
  dos::MakeDirectory(hold.substr(0, hold.size() - 1));
  for (const std::string& name : names) {
    // A file that cannot be moved aside stays; it then shares the fate of the next archive's files.
    dos::Rename(dirs.InFilesDir + name, hold + name);
  }
}

// Brings the held files back; a file of the same name that the last archive brought wins.
void RestoreEarlierFiles(const WorkDirsRecord& dirs) {
  const std::string hold = HoldDir(dirs);
  if (!dosutil::DirExists(hold)) return;
  for (const std::string& name : PlainFiles(hold + "*.*")) {
    if (dosutil::FileExists(dirs.InFilesDir + name))
      dos::Delete(hold + name);
    else
      dos::Rename(hold + name, dirs.InFilesDir + name);
  }
  dos::RemoveDirectory(hold.substr(0, hold.size() - 1));
}

// Runs PKUNZIP for one archive of INZIP\ and reports a failure. True when it unzipped without error.
bool Unzip(const LinkContext& link, const std::string& name) {
  const WorkDirsRecord& dirs = link.Dirs;
  const std::string params = PkunzipParameters(link, name, true);
  const std::string shown = PkunzipParameters(link, name, false);
  std::string problem = WordsProblem(params,
                                     {{"-E", "-E"},
                                      {"-O", "-O"},
                                      {"-S" + link.Config.ZipPassword, "the zip password"},
                                      {dirs.InZipDir + name, "the archive name"},
                                      {dirs.InFilesDir, "the directory"}});
  uint16_t dos_error = 0;
  uint8_t exit_code = 0;
  if (problem.empty()) dos_error = dosutil::RunProgram("PKUNZIP.EXE", params, exit_code);
  if (problem.empty() && dos_error == 0 && exit_code == 0) return true;

  LogError("  Error unzipping " + dirs.InZipDir + name);
  LogLine("  Command       = PKUNZIP.EXE" + shown);
  if (!problem.empty()) {
    LogLine("  DOS error     = " + DosErrorText(87));
    LogLine("  Reason        = " + problem + "; PKUNZIP.EXE was not run");
  } else {
    LogLine("  DOS error     = " + DosErrorText(dos_error));
    LogLine("  PKUNZIP error = " + PkunzipErrorText(exit_code));
  }
  return false;
}

// Adds an accepted packet's digest to LYNTER.DIG; a failure is logged, and the packet is taken in all the
// same.
void RememberAccepted(const std::string& digest) {
  int remembered = digest.empty() ? dos::kDiskReadError : RememberPacket(digest);
  if (remembered != dos::kOk) {
    LogError("  Error code " + dosutil::NumberToText(remembered) + " writing " + kAcceptedPacketsFile +
             "; a second copy of this packet would be taken in again.");
  }
}

}  // namespace

std::string WorkingCopyPath(const LinkContext& link, const std::string& packet_path) {
  return link.Dirs.InZipDir + dosutil::NamePart(packet_path) + ".ZIP";
}

std::string PkunzipParameters(const LinkContext& link, const std::string& archive_name, bool show_password) {
  std::string text = "-E -O -S" + (show_password ? link.Config.ZipPassword : std::string()) + " " +
                     link.Dirs.InZipDir + archive_name + " " + link.Dirs.InFilesDir;
  return text;
}

void GetInboundPacket(const LinkContext& link, const std::string& packet_path) {
  const WorkDirsRecord& dirs = link.Dirs;
  const std::string& packet = packet_path;
  if (!dosutil::FileExists(packet)) {
    LogLine("Inbound packet " + packet + " not found.");
    return;
  }
  LogLine("Getting inbound packet " + packet);
  // A packet whose very bytes were taken in before (a mailer delivering a file twice) is not taken in
  // again: its scores would be combined twice and its new games numbered twice.
  const std::string digest = FileDigest(packet);
  if (PacketAccepted(digest)) {
    LogLine(" Packet " + packet + " was already accepted. Deleting it.");
    dosutil::DeleteFile(packet);
    LogLine("Finished getting inbound packet " + packet);
    return;
  }
  const std::string copy = WorkingCopyPath(link, packet);
  LogLine(" Copying " + packet + " to " + copy);
  uint8_t rc = dosutil::CopyFile(packet, copy);
  if (rc != 0) {
    LogError("  Error code " + dosutil::NumberToText(rc) + " copying file.");
    return;
  }
  const std::string copy_name = dosutil::UpCaseText(copy.substr(dirs.InZipDir.size()));

  bool delivered_valid = false;
  std::string delivered_sender;

  RestoreEarlierFiles(dirs);  // a holding directory left by an interrupted run
  for (const std::string& name : PlainFiles(dirs.InZipDir + "*.ZIP")) {
    // An archive left here by an earlier run is the copy of a packet delivered then. When that packet
    // was accepted (its key was valid although the unzip reported an error), its files were taken in
    // then: unzipped again they would be taken in twice.
    std::string stale_digest;
    if (name != copy_name) {
      stale_digest = FileDigest(dirs.InZipDir + name);
      if (PacketAccepted(stale_digest)) {
        LogLine(" Packet " + dirs.InZipDir + name + " was already accepted. Deleting it.");
        dosutil::DeleteFile(dirs.InZipDir + name);
        continue;
      }
    }
    LogLine(" Unzipping " + dirs.InZipDir + name + " to " + dirs.InFilesDir);
    HoldEarlierFiles(dirs);
    if (Unzip(link, name)) dosutil::DeleteFile(dirs.InZipDir + name);

    // Nothing that came out of a packet may be run as a program.
    std::vector<std::string> unpacked = PlainFiles(dirs.InFilesDir + "*.*");
    for (const std::string& file : unpacked) dos::ClearExecute(dirs.InFilesDir + file);

    std::string sender;
    bool valid = CheckKeyFileAt(link, dirs.InFilesDir + kKeyFileName, sender);
    if (valid) {
      dosutil::DeleteFile(dirs.InFilesDir + kKeyFileName);
      // An earlier packet taken in now on its own key: a second delivery of it is refused like any other.
      if (!stale_digest.empty()) RememberAccepted(stale_digest);
    } else {
      dosutil::DeleteFiles(dirs.InFilesDir + "*.*");
      if (name != copy_name && !unpacked.empty())
        LogError(" No valid key of its own in " + dirs.InZipDir + name + ". Its files were discarded.");
    }
    if (name == copy_name) {
      delivered_valid = valid;
      delivered_sender = sender;
    }
    RestoreEarlierFiles(dirs);
  }

  if (delivered_valid) {
    LogLine(" Valid Key. Packet from " + delivered_sender + ". Deleting " + packet);
    RememberAccepted(digest);
    dosutil::DeleteFile(packet);
    dosutil::DeleteFile(dirs.InFilesDir + kKeyFileName);
  } else {
    LogError(" Invalid or no key found in " + packet);
    dosutil::DeleteFiles(dirs.InFilesDir + "*.*");
  }
  LogLine("Finished getting inbound packet " + packet);
}

}  // namespace transport
