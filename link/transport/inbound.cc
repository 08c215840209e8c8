// Inbound packets: the working copy in INZIP\, the key unzipped and checked first, the sender's right to
// send here, the rest unzipped into INFILES\, duplicates by bytes and by contents, refusals to BAD\.
#include "link/transport/inbound.h"

#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/dosutil/runner.h"
#include "link/dosutil/stamp.h"
#include "link/transport/digest.h"
#include "link/transport/errors.h"
#include "link/transport/key.h"
#include "link/transport/log.h"
#include "link/transport/outbound.h"
#include "link/transport/settings.h"
#include "link/transport/signing.h"
#include "link/transport/words.h"

namespace transport {
namespace {

// What PKUNZIP's standard output is kept in while it runs, so that its reasons reach the log.
std::string ReportPath(const LinkContext& link) { return link.Dirs.InZipDir + "UNZIP.TXT"; }

std::string ErrorText(int code) { return "error code " + dosutil::NumberToText(code) + " (" + dos::ErrorMeaning(code) + ")"; }

// A ZIP archive as PKZIP writes it begins with a local header, or an empty one with its end record.
bool LooksLikeZip(const std::string& bytes) {
  return bytes.size() >= 22 && bytes.compare(0, 2, "PK") == 0 &&
         (bytes.compare(2, 2, "\x03\x04") == 0 || bytes.compare(2, 2, "\x05\x06") == 0);
}

enum class Unzipped { Ok, NoKey, WrongPassword, Damaged, TooLarge, Failed };

// One start of PKUNZIP for the working copy, for the members that match pattern (all when empty), and
// what it said on its standard output.
struct UnzipRun {
  std::string shown;    // the parameter text without the password
  std::string problem;  // why the parameter text could not be passed, if it could not
  uint16_t dos_error = 0;
  uint8_t exit_code = 0;
  std::string report;
};

// With `key_first` (the kit's own PKUNZIP only) nothing is extracted unless the key's first line is the
// zip password.
UnzipRun RunUnzip(const LinkContext& link, const std::string& name, const std::string& pattern, bool key_first = false) {
  UnzipRun run;
  const std::string key_option = std::string("--key=") + kKeyFileName;
  std::string params = (key_first ? key_option + " " : "") + PkunzipParameters(link, name, true);
  run.shown = (key_first ? key_option + " " : "") + PkunzipParameters(link, name, false);
  if (!pattern.empty()) {
    params += " " + pattern;
    run.shown += " " + pattern;
  }
  std::vector<Word> words;
  if (key_first) words.push_back({key_option, "the key option"});
  for (Word w : std::vector<Word>{{"-E", "-E"},
                                  {"-O", "-O"},
                                  {"-S" + link.Config.ZipPassword, "the zip password"},
                                  {link.Dirs.InZipDir + name, "the archive name"},
                                  {link.Dirs.InFilesDir, "the directory"}})
    words.push_back(w);
  if (!pattern.empty()) words.push_back({pattern, "the file pattern"});
  run.problem = WordsProblem(params, words);
  if (run.problem.empty()) {
    run.dos_error =
        dosutil::RunArchiver("PKUNZIP.EXE", params, run.shown, link.Config.ZipPassword, ReportPath(link), run.exit_code);
    dos::ReadWholeFile(ReportPath(link), run.report);
    dos::Delete(ReportPath(link));
  }
  return run;
}

// What PKUNZIP reported about single members, one log line each.
void LogMemberLines(const std::string& report) {
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    if (line.rfind("pkunzip: ", 0) == 0) LogLine("  PKUNZIP: " + line.substr(9));
    start = end + 1;
  }
}

// Runs PKUNZIP for the working copy, for the members that match pattern (all when empty). What PKUNZIP
// reported about single members goes to the log (one line each) when report_members is set. A failure
// that says nothing about the packet itself (the program cannot run, a full disk) gets the four-line
// report and Failed.
Unzipped Unzip(const LinkContext& link, const std::string& name, const std::string& pattern, bool report_members) {
  const UnzipRun run = RunUnzip(link, name, pattern);
  if (run.problem.empty() && run.dos_error == 0) {
    // Beyond the limits on members and sizes PKUNZIP wrote nothing and says which limit: that line is
    // logged with the refusal, whatever step it was.
    if (report_members || run.exit_code == 4) LogMemberLines(run.report);
    switch (run.exit_code) {
      case 0:
        return Unzipped::Ok;
      case 1:
        if (run.report.find("wrong password") != std::string::npos || run.report.find("no password") != std::string::npos)
          return Unzipped::WrongPassword;
        return pattern.empty() ? Unzipped::Ok : Unzipped::Damaged;  // a member refused; the rest is there
      case 11:
        return pattern.empty() ? Unzipped::Ok : Unzipped::NoKey;
      case 2:
      case 3:
      case 51:
        return Unzipped::Damaged;
      case 4:
        return Unzipped::TooLarge;
      default:
        break;
    }
  }

  LogError("  Error unzipping " + link.Dirs.InZipDir + name);
  for (const std::string& line : FailedProgramLines("PKUNZIP.EXE", "PKUNZIP.EXE" + run.shown, run.problem, run.dos_error,
                                                    "PKUNZIP error", PkunzipErrorText(run.exit_code)))
    LogLine(line);
  return Unzipped::Failed;
}

// A name in BAD\ that nothing there has: the packet's own name, else its first five letters and a number.
std::string FreeBadName(const std::string& packet) {
  const std::string name = dos::UpperCase(dosutil::NamePart(packet));
  const std::string ext = dos::UpperCase(dosutil::ExtPart(packet));
  uint8_t attributes = 0;
  if (dos::GetAttributes(kBadDir + name + ext, attributes) != dos::kOk) return kBadDir + name + ext;
  for (int n = 1; n <= 999; ++n) {
    std::string number = dosutil::NumberToText(n);
    std::string candidate = kBadDir + name.substr(0, 5) + std::string(3 - number.size(), '0') + number + ext;
    if (dos::GetAttributes(candidate, attributes) != dos::kOk) return candidate;
  }
  return "";
}

void ClearInFiles(const LinkContext& link) { dos::EmptyDirectory(link.Dirs.InFilesDir.empty() ? "." : link.Dirs.InFilesDir); }

// Moves a refused packet out of the inbound into BAD\ with the one line that says why. The working copy
// (a complete copy in the game directory's file system, made durable first) becomes the file in BAD\,
// then the delivered packet is deleted; where it cannot be, its bytes are remembered so that later runs pass it over while
// its copy lies in BAD\.
InboundPacket Refuse(const LinkContext& link, InboundPacket p, const std::string& line) {
  ClearInFiles(link);
  if (!dosutil::DirExists(kBadDir)) dosutil::MakeDirPath(kBadDir);
  std::string bad = FreeBadName(p.packet);
  // The working copy was written without a sync of its own; as the file the sysop finds in BAD\ in place
  // of the delivered packet, its contents reach the disk before its new name does.
  int rc = bad.empty() ? dos::kAccessDenied : p.working_copy != p.packet ? dos::SyncFile(p.working_copy) : dos::kOk;
  if (rc == dos::kOk) rc = dos::Rename(p.working_copy, bad);
  std::string where;
  if (rc != dos::kOk) {
    where = "; it could not be moved to " + std::string(kBadDir) + " (" + ErrorText(rc) + ") and stays";
    if (p.working_copy != p.packet) dos::Delete(p.working_copy);
  } else {
    dos::SyncDirectory(kBadDir);
    where = "; moved to " + bad;
    if (p.working_copy != p.packet) {
      dosutil::DeleteCode deleted = dosutil::DeleteFile(p.packet);
      if (deleted == dosutil::kDeleteRefused) {
        RememberRefused(p.bytes_digest, bad);
        where += " (" + p.packet + " itself cannot be deleted and is passed over from now on)";
      }
    }
  }
  LogError(line + where);
  LogLine("Finished getting inbound packet " + p.packet);
  p.result = InboundResult::Refused;
  return p;
}

InboundPacket RefuseKey(const LinkContext& link, const InboundPacket& p, const std::string& reason) {
  return Refuse(link, p, " Invalid or no key found in " + p.packet + " (" + reason + ")");
}

// Not taken in now; the packet stays in the inbound and the next run tries again.
InboundPacket Fail(const LinkContext& link, InboundPacket p) {
  ClearInFiles(link);
  if (p.working_copy != p.packet) dos::Delete(p.working_copy);
  LogLine("Finished getting inbound packet " + p.packet + " (it stays for the next run)");
  p.result = InboundResult::Failed;
  return p;
}

// A packet taken in before: deleted, said once. One that cannot be deleted is passed over silently.
InboundPacket Duplicate(const LinkContext& link, InboundPacket p, const std::string& line, bool logged_start) {
  ClearInFiles(link);
  if (p.working_copy != p.packet && !p.working_copy.empty()) dos::Delete(p.working_copy);
  p.result = InboundResult::Duplicate;
  if (dosutil::DeleteFile(p.packet) == dosutil::kDeleteRefused && !logged_start) {
    p.result = InboundResult::PassedOver;
    return p;
  }
  if (!logged_start) LogLine("Getting inbound packet " + p.packet);
  LogLine(line);
  LogLine("Finished getting inbound packet " + p.packet);
  return p;
}

// Whether the sender is a node of ROUTE.CFG. error: 0, or the DOS error of a ROUTE.CFG that exists but
// cannot be read now (the answer is then unknown, not no).
bool FromRouteNode(const std::string& sender, int& error) {
  error = dos::kOk;
  dos::TextReader reader;
  int rc = dos::OpenText(kRouteConfigName, reader);
  if (rc != dos::kOk) {
    if (rc != dos::kFileNotFound) error = rc;
    return false;
  }
  while (!dos::Eof(reader)) {
    std::string line;
    rc = dos::ReadLine(reader, line, dosutil::kMaxText);
    if (rc != dos::kOk) {
      error = rc;
      return false;
    }
    RouteEntry entry;
    if (ParseRouteLine(line, entry) && SameAddress(entry.Address, sender)) return true;
  }
  return false;
}

// Not taken in now because a file the checks read cannot be read: the packet stays for the next run.
InboundPacket Unreadable(const LinkContext& link, const InboundPacket& p, const std::string& file, int rc) {
  LogError("  Error: " + ErrorText(rc) + " reading " + file + "; " + p.packet + " is taken in by a later run.");
  return Fail(link, p);
}

std::string Trimmed(const std::string& text) {
  return dos::UpperCase(dosutil::StripLeadingBlanks(dosutil::StripTrailingBlanks(text)));
}

}  // namespace

bool SameAddress(const std::string& a, const std::string& b) { return Trimmed(a) == Trimmed(b); }

std::string WorkingCopyPath(const LinkContext& link, const std::string& packet_path) {
  return link.Dirs.InZipDir + dosutil::NamePart(packet_path) + ".ZIP";
}

std::string PkunzipParameters(const LinkContext& link, const std::string& archive_name, bool show_password) {
  std::string text = "-E -O -S" + (show_password ? link.Config.ZipPassword : std::string()) + " " +
                     link.Dirs.InZipDir + archive_name + " " + link.Dirs.InFilesDir;
  return text;
}

InboundPacket GetInboundPacket(const LinkContext& link, const std::string& packet_path, Receiver receiver) {
  InboundPacket p;
  p.packet = packet_path;
  if (!dosutil::FileExists(p.packet)) {
    LogLine("Inbound packet " + p.packet + " not found.");
    return p;
  }
  // Read, not opened for writing: the mail software's user may own the inbound and its files.
  std::string bytes;
  int rc = dos::ReadWholeFile(p.packet, bytes);
  if (rc != dos::kOk) {
    LogError(" Inbound packet " + p.packet + " cannot be read: " + ErrorText(rc) + ".");
    p.result = InboundResult::Failed;
    return p;
  }
  p.bytes_digest = Sha256Hex(bytes);
  bool accepted = false;
  std::string kept;
  rc = PacketAccepted(p.bytes_digest, accepted);
  if (rc == dos::kOk) rc = RefusedCopy(p.bytes_digest, kept);
  if (rc != dos::kOk) {
    // What was taken in before cannot be told: the packet waits rather than risk taking it in twice.
    LogError("  Error: " + ErrorText(rc) + " reading " + kAcceptedPacketsFile + "; " + p.packet +
             " is taken in by a later run.");
    p.result = InboundResult::Failed;
    return p;
  }
  if (accepted) return Duplicate(link, p, " Packet " + p.packet + " was already accepted. Deleting it.", false);
  if (!kept.empty() && dosutil::FileExists(kept)) {
    p.result = InboundResult::PassedOver;  // refused before; its copy waits in BAD\ for the sysop
    return p;
  }

  LogLine("Getting inbound packet " + p.packet);
  p.working_copy = WorkingCopyPath(link, p.packet);
  if (!dos::SameFile(p.packet, p.working_copy)) {
    LogLine(" Copying " + p.packet + " to " + p.working_copy);
    // Nothing relies on the working copy surviving a crash: the run's journal, on disk before the copy
    // is made, names it, and the recovery of an import not committed deletes it (the delivered packet
    // stays until the import is durable). So it is written without syncs of its own.
    dos::SyncGroup unsynced;
    rc = dos::ReplaceWholeFile(p.working_copy, bytes, unsynced);
    if (rc != dos::kOk) {
      // The copy's result as a file copy gives it (3: the copy cannot be created, 5: a write failed or
      // the disk is full), then the file and the host's reason.
      bool not_created = rc == dos::kPathNotFound || rc == dos::kAccessDenied;
      LogError("  Error code " +
               dosutil::NumberToText(dosutil::CodeNumber(not_created ? dosutil::kCopyNoDestination : dosutil::kCopyWriteFailed)) +
               " copying file.");
      LogLine("  File          = " + p.working_copy);
      LogLine("  Reason        = " + ErrorText(rc));
      p.result = InboundResult::Failed;
      return p;
    }
  } else {
    p.working_copy = p.packet;  // a copy left in INZIP\ by an earlier run, taken in on its own
  }
  ClearInFiles(link);
  if (!LooksLikeZip(bytes)) return RefuseKey(link, p, "not a ZIP archive");
  bytes.clear();

  const std::string name = dos::UpperCase(p.working_copy.substr(link.Dirs.InZipDir.size()));
  LogLine(" Unzipping " + link.Dirs.InZipDir + name + " to " + link.Dirs.InFilesDir);
  // The key is unzipped alone first, and the rest only once the key and its sender are good. The kit's
  // own PKUNZIP can check the key's first line itself (--key) and then unpack the rest in the same start,
  // so with it a packet whose key does not hold the password still has nothing else written; what a
  // packet brought is used only after the same checks (a refusal empties INFILES\ as always). A start
  // that does not end cleanly is taken again the long way, so every refusal and failure reads as it
  // always does.
  UnzipRun whole;
  const bool tried = dosutil::IsOwnArchiver("PKUNZIP.EXE");
  if (tried) whole = RunUnzip(link, name, "", true);
  const bool at_once = tried && whole.problem.empty() && whole.dos_error == 0 && whole.exit_code == 0;
  if (tried && !at_once) ClearInFiles(link);
  switch (at_once ? dosutil::FileExists(link.Dirs.InFilesDir + kKeyFileName) ? Unzipped::Ok : Unzipped::NoKey
                  : Unzip(link, name, kKeyFileName, false)) {
    case Unzipped::Ok:
      break;
    case Unzipped::NoKey:
      return RefuseKey(link, p, std::string("no ") + kKeyFileName);
    case Unzipped::WrongPassword:
      return RefuseKey(link, p, "wrong zip password");
    case Unzipped::Damaged:
      return RefuseKey(link, p, "damaged archive");
    case Unzipped::TooLarge:
      return RefuseKey(link, p, "too large to unpack");
    case Unzipped::Failed:
      return Fail(link, p);
  }
  std::string addressee;  // line 3 of the key
  int unreadable = dos::kOk;
  if (!CheckKeyFileAt(link, link.Dirs.InFilesDir + kKeyFileName, p.sender, &addressee, &unreadable)) {
    if (unreadable != dos::kOk) return Unreadable(link, p, link.Dirs.InFilesDir + kKeyFileName, unreadable);
    return RefuseKey(link, p, "wrong zip password");
  }
  // Any holder of the password can write any address into a key; these rules keep a packet to what its
  // sender may send.
  const std::string shown_sender = p.sender.empty() ? std::string("(no address)") : p.sender;
  const std::string refused = " Packet " + p.packet + " from " + shown_sender + " refused";
  const bool for_this_bbs = SameAddress(addressee, link.Config.FromAddress);
  bool relayed = false;  // a DOS hub passed on a node's key
  if (receiver == Receiver::Node && !SameAddress(p.sender, link.Config.ToAddress)) {
    if (!link.Extra.DosHub || !for_this_bbs) {
      return Refuse(link, p, refused + ": only the hub " + link.Config.ToAddress + " sends to this BBS");
    }
    relayed = true;
  }
  if (receiver == Receiver::Hub && !FromRouteNode(p.sender, unreadable)) {
    if (unreadable != dos::kOk) return Unreadable(link, p, kRouteConfigName, unreadable);
    return Refuse(link, p, refused + ": not a node of " + kRouteConfigName);
  }
  // A peer whose public key this BBS holds signs everything it sends here (on a node every packet comes
  // from the hub). The key names the receiver, so a signed packet is good for this BBS only.
  const TrustedKey* signer = TrustedKeyFor(link.Extra, receiver == Receiver::Node ? link.Config.ToAddress : p.sender);
  if (signer) {
    if (!for_this_bbs) {
      return Refuse(link, p, refused + ": its key is for " + (addressee.empty() ? "(no address)" : addressee) +
                             ", not for this BBS " + link.Config.FromAddress);
    }
    switch (at_once ? dosutil::FileExists(link.Dirs.InFilesDir + kSignatureFileName) ? Unzipped::Ok : Unzipped::NoKey
                    : Unzip(link, name, kSignatureFileName, false)) {
      case Unzipped::Ok:
        break;
      case Unzipped::NoKey:
        return Refuse(link, p, refused + " (no signature)");
      case Unzipped::WrongPassword:
      case Unzipped::Damaged:
        return Refuse(link, p, refused + " (damaged archive)");
      case Unzipped::TooLarge:
        return Refuse(link, p, refused + " (too large to unpack)");
      case Unzipped::Failed:
        return Fail(link, p);
    }
  }
  if (at_once) LogMemberLines(whole.report);
  switch (at_once ? Unzipped::Ok : Unzip(link, name, "", true)) {
    case Unzipped::Ok:
      break;
    case Unzipped::WrongPassword:  // a member under another password than the key's
    case Unzipped::NoKey:
    case Unzipped::Damaged:
      return Refuse(link, p, " Packet " + p.packet + " refused (damaged archive)");
    case Unzipped::TooLarge:
      return Refuse(link, p, " Packet " + p.packet + " refused (too large to unpack)");
    case Unzipped::Failed:
      return Fail(link, p);
  }
  // Nothing that came out of a packet may be run as a program.
  std::vector<std::string> unpacked = PacketFiles(link.Dirs.InFilesDir);
  // (The kit's own PKUNZIP makes no file executable, so after it there is nothing to take off.)
  if (!at_once)
    for (const std::string& file : unpacked) dos::ClearExecute(link.Dirs.InFilesDir + file);
  rc = ContentDigest(link.Dirs.InFilesDir, unpacked, p.content_digest);
  if (rc != dos::kOk) {
    LogError("  Error reading the unpacked files of " + p.packet + ": " + ErrorText(rc) + ".");
    return Fail(link, p);
  }
  if (signer) {
    std::string signature;
    dos::ReadWholeFile(link.Dirs.InFilesDir + kSignatureFileName, signature);
    if (!SignatureGood(signature, p.content_digest, signer->PublicKey)) return Refuse(link, p, refused + " (bad signature)");
  }
  // The key is taken only now, with everything of the packet unpacked and its signature checked: a packet
  // refused on the way never says it was.
  if (relayed) {
    LogLine(" Valid Key. Packet from " + p.sender + ", passed on by the hub " + link.Config.ToAddress +
            " (the key names " + shown_sender + " as sender and " + addressee + " as receiver). Deleting " + p.packet);
  } else {
    LogLine(" Valid Key. Packet from " + p.sender + ". Deleting " + p.packet);
  }
  if (int read = PacketAccepted(p.content_digest, accepted); read != dos::kOk)
    return Unreadable(link, p, kAcceptedPacketsFile, read);
  if (accepted) {
    return Duplicate(link, p, " Packet " + p.packet + " carries what an accepted packet carried: sent again. Deleting it.",
                     true);
  }
  dos::Delete(link.Dirs.InFilesDir + kKeyFileName);
  dos::Delete(link.Dirs.InFilesDir + kSignatureFileName);
  LogLine("Finished getting inbound packet " + p.packet);
  p.result = InboundResult::Accepted;
  return p;
}

void ReleaseInboundPacket(const InboundPacket& p) {
  if (p.working_copy != p.packet && !p.working_copy.empty()) dos::Delete(p.working_copy);
  dosutil::DeleteCode rc = dosutil::DeleteFile(p.packet);
  if (rc == dosutil::kDeleteRefused) {
    LogError(" " + p.packet + " cannot be deleted (no permission in the inbound); it is remembered and not taken in again.");
  }
}

}  // namespace transport
