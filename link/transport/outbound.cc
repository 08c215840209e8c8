// Outbound packets: OUTFILES\ zipped into OUTZIP\ with a key inside, handed to IBBSMOVE.BAT; and the
// broadcast of OUTFILES\ to every node of ROUTE.CFG.
#include "link/transport/outbound.h"

#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/dosutil/runner.h"
#include "link/dosutil/stamp.h"
#include "link/transport/errors.h"
#include "link/transport/key.h"
#include "link/transport/log.h"
#include "link/transport/signing.h"
#include "link/transport/words.h"

namespace transport {
namespace {

bool HasPlainFile(const std::string& pattern) {
  dos::FindData data;
  return dos::FindFirst(pattern, 0, data) == dos::kOk;
}

// Runs PKZIP on the files that the file pattern names (all of OUTFILES\ unless given); reports a
// failure. True when it reported none.
bool Zip(const LinkContext& link, bool move, const std::string& packet, const std::string& pattern = "") {
  const std::string files = pattern.empty() ? link.Dirs.OutFilesDir + "*.*" : pattern;
  const std::string params = PkzipParameters(link, move, packet, true, files);
  const std::string shown = PkzipParameters(link, move, packet, false, files);
  std::string problem = WordsProblem(params,
                                     {{move ? "-M" : "-A", "-M"},
                                      {"-S" + link.Config.ZipPassword, "the zip password"},
                                      {packet, "the packet path"},
                                      {files, "the file specification"}});
  uint16_t dos_error = 0;
  uint8_t exit_code = 0;
  if (problem.empty())
    dos_error = dosutil::RunArchiver("PKZIP.EXE", params, shown, link.Config.ZipPassword, "", exit_code);
  if (problem.empty() && dos_error == 0 && exit_code == 0) return true;

  LogError("   Error zipping files.");
  LogLine("  Command     = PKZIP.EXE" + shown);
  if (!problem.empty()) {
    LogLine("  DOS error   = " + DosErrorText(87));
    LogLine("  Reason      = " + problem + "; PKZIP.EXE was not run");
  } else {
    LogLine("  DOS error   = " + DosErrorText(dos_error));
    LogLine("  PKZIP error = " + PkzipErrorText(exit_code));
  }
  return false;
}

// Runs IBBSMOVE.BAT with the packet and the address; reports a failure. True when it was handed on.
bool HandOn(const std::string& packet, const std::string& address) {
  LogLine(" Executing IBBSMOVE.BAT to send " + packet + " to " + address);
  const std::string line = std::string(kMoveBatchName) + " " + packet + " " + address;
  std::string problem =
      WordsProblem(line, {{kMoveBatchName, "IBBSMOVE.BAT"}, {packet, "the packet path"}, {address, "the address"}});
  uint16_t dos_error = 0;
  uint8_t exit_code = 0;
  if (problem.empty()) dos_error = dosutil::RunCommand(line, exit_code);
  if (problem.empty() && dos_error == 0 && exit_code == 0) return true;

  LogError("  Error executing IBBSMOVE.BAT");
  LogLine("  Command    = " + line);
  if (!problem.empty()) {
    LogLine("  DOS error  = " + DosErrorText(87));
    LogLine("  Reason     = " + problem + "; IBBSMOVE.BAT was not run");
  } else {
    LogLine("  DOS error  = " + DosErrorText(dos_error));
    LogLine("  Errorlevel = " + dosutil::NumberToText(exit_code));
  }
  LogLine("  " + packet + " waits in OUTZIP\\ and is handed on again by the next run that sends to " + address);
  return false;
}

// The packets made but not yet handed on, one "packet name;address" line each (LYNTER.SND). A packet
// is entered before it is zipped and leaves the list once IBBSMOVE.BAT has taken it, so a failed
// hand-over or a run stopped in between leaves a record that the next run finds.
std::string PendingPath(const LinkContext& link) { return link.Dirs.GameDir + kPendingHandOversName; }

std::vector<Destination> ReadPending(const LinkContext& link) {
  std::vector<Destination> pending;
  const std::string path = PendingPath(link);
  if (!dosutil::FileExists(path)) return pending;
  dos::TextReader reader;
  dos::Check(dos::OpenText(path, reader), "opening", path);
  std::string line;
  while (!dos::Eof(reader)) {
    dos::Check(dos::ReadLine(reader, line, dos::kMaxPathText), "reading", path);
    size_t semicolon = line.find(';');
    if (semicolon == std::string::npos || semicolon == 0) continue;
    pending.push_back({line.substr(semicolon + 1), line.substr(0, semicolon)});
  }
  return pending;
}

int WritePending(const LinkContext& link, const std::vector<Destination>& pending) {
  const std::string path = PendingPath(link);
  if (pending.empty()) {
    if (!dosutil::FileExists(path)) return dos::kOk;
    int rc = dos::Delete(path);
    return rc == dos::kOk ? dos::SyncDirectory(link.Dirs.GameDir) : rc;
  }
  std::string text;
  for (const Destination& d : pending) text += d.PacketName + ";" + d.Address + "\r\n";
  return dos::ReplaceWholeFile(path, text);
}

bool SamePacket(const Destination& a, const Destination& b) {
  return dos::SameIgnoringCase(a.PacketName, b.PacketName);
}

bool IsPending(const LinkContext& link, const Destination& to) {
  for (const Destination& d : ReadPending(link))
    if (SamePacket(d, to)) return true;
  return false;
}

int SetPending(const LinkContext& link, const Destination& to, bool pending) {
  std::vector<Destination> list;
  for (const Destination& d : ReadPending(link))
    if (!SamePacket(d, to)) list.push_back(d);
  if (pending) list.push_back(to);
  return WritePending(link, list);
}

void ClearPending(const LinkContext& link, const Destination& to) {
  if (int rc = SetPending(link, to, false); rc != dos::kOk) {
    LogError("  Error writing " + PendingPath(link) + ": " + dos::ErrorMeaning(rc) +
             "; the packet may be handed on a second time");
  }
}

// A packet of this name that an earlier run made and did not hand on: handed on now. False when it
// still waits (the hand-over failed again); it is then never added to.
bool HandOnWaiting(const LinkContext& link, const Destination& to) {
  if (!IsPending(link, to)) return true;
  const std::string packet = OutboundPacketPath(link, to.PacketName);
  if (!dosutil::FileExists(packet)) {  // taken away meanwhile (by the sysop)
    ClearPending(link, to);
    return true;
  }
  // Tried once per run: a hand-over that failed at the start of this run is not repeated.
  static std::vector<std::string> tried;
  for (const std::string& t : tried)
    if (t == packet) return false;
  tried.push_back(packet);
  LogLine(" Handing on " + packet + " for " + to.Address + ", made by an earlier run and not handed on");
  if (!HandOn(packet, to.Address)) return false;
  ClearPending(link, to);
  return true;
}

}  // namespace

Destination HubDestination(const LinkContext& link) { return {link.Config.ToAddress, link.Config.SendFilename}; }

std::string OutboundPacketPath(const LinkContext& link, const std::string& packet_name) {
  return link.Dirs.GameDir + link.Dirs.OutZipDir + packet_name + ".ZIP";
}

std::string PkzipParameters(const LinkContext& link, bool move, const std::string& packet_path, bool show_password,
                            const std::string& files) {
  return std::string(move ? "-M" : "-A") + " -S" + (show_password ? link.Config.ZipPassword : std::string()) + " " +
         packet_path + " " + (files.empty() ? link.Dirs.OutFilesDir + "*.*" : files);
}

void HandOnWaitingPackets(const LinkContext& link) {
  for (const Destination& d : ReadPending(link)) HandOnWaiting(link, d);
}

SendResult SendOutboundPacket(const LinkContext& link, const Destination& to, bool move, const std::string& shared) {
  if (!HasPlainFile(link.Dirs.OutFilesDir + "*.*")) return SendResult::Nothing;
  if (!HandOnWaiting(link, to)) {
    LogLine(" The files in OUTFILES\\ wait for the next run");
    return SendResult::Waiting;
  }
  const std::string packet = OutboundPacketPath(link, to.PacketName);
  // A packet of this name that was handed on and that the mail software has not taken away yet is added
  // to, and not handed on again.
  const bool existed = dosutil::FileExists(packet);
  LogLine("Creating outbound packet " + packet + " for " + to.Address);
  LogLine(" Making Key in outfiles dir");
  WriteKeyFile(link, to.Address);
  SignOutFiles(link, packet, existed);
  // Recorded before it exists, so that a packet the run could not hand on is found by the next one.
  if (int rc = existed ? dos::kOk : SetPending(link, to, true); rc != dos::kOk) {
    LogError("  Error writing " + PendingPath(link) + ": " + dos::ErrorMeaning(rc) +
             "; no packet is made, the files in OUTFILES\\ wait for the next run");
    LogLine("Finished creating outbound packet " + packet + " for " + to.Address);
    return SendResult::Waiting;
  }
  LogLine(" ZIPing outfiles to " + packet);
  // With the shared part of a broadcast, the packet is a copy of it plus this node's own key and
  // signature (IBBS.KEY, IBBS.SIG: both are IBBS.*), made whole under another name and given the
  // packet's name only then: a run stopped half-way never leaves a packet without its key, which the
  // next run would hand on as one that waits.
  const std::string part = link.Dirs.GameDir + link.Dirs.OutZipDir + to.PacketName + ".TMP";
  if (existed || shared.empty() || dosutil::CopyFile(shared, part) != dosutil::kCopied) {
    Zip(link, move, packet);
  } else if (!Zip(link, move, part, link.Dirs.OutFilesDir + "IBBS.*") || dos::RenameOver(part, packet) != dos::kOk) {
    dosutil::DeleteFile(part);  // without its key a packet is refused: none is better than that one
  }
  SendResult result = SendResult::Waiting;
  if (dosutil::FileExists(packet)) {
    result = SendResult::Made;
    if (!existed && HandOn(packet, to.Address)) ClearPending(link, to);
  } else if (!existed) {
    ClearPending(link, to);
  }
  LogLine("Finished creating outbound packet " + packet + " for " + to.Address);
  return result;
}

bool ParseRouteLine(const std::string& line, RouteEntry& entry) {
  entry = RouteEntry{};
  if (line.empty() || line[0] == ';') return false;
  entry.Address = dosutil::StripLeadingBlanks(dosutil::StripTrailingBlanks(dosutil::FieldOf(line, ';', 1)));
  entry.PacketName = dosutil::StripLeadingBlanks(dosutil::StripTrailingBlanks(dosutil::FieldOf(line, ';', 2)));
  return !entry.Address.empty() && !entry.PacketName.empty();
}

bool RouteEntryPlain(const RouteEntry& entry) {
  const std::string separators(" \t\0", 3);
  return entry.Address.find_first_of(separators) == std::string::npos &&
         entry.PacketName.find_first_of(separators) == std::string::npos;
}

// What every node's packet of a broadcast holds but the key: OUTFILES\ zipped once (the nodes share the
// password and every file but IBBS.KEY), so a broadcast costs one deflate and a copy per node. Empty when
// it could not be made; then each packet is zipped whole as before.
std::string ZipSharedPart(const LinkContext& link) {
  const std::string shared = link.Dirs.GameDir + link.Dirs.OutZipDir + kSharedPartName;
  dosutil::DeleteFile(shared);
  // A key or signature an interrupted run left is no shared file: each node gets its own.
  dosutil::DeleteFile(link.Dirs.OutFilesDir + kKeyFileName);
  dosutil::DeleteFile(link.Dirs.OutFilesDir + kSignatureFileName);
  if (!HasPlainFile(link.Dirs.OutFilesDir + "*.*")) return "";
  if (!Zip(link, false, shared) || !dosutil::FileExists(shared)) {
    dosutil::DeleteFile(shared);
    return "";
  }
  return shared;
}

bool BroadcastToNodes(const LinkContext& link) {
  LogLine("Begin sending packets to all Nodes in ROUTE.CFG");
  bool all_sent = false;
  if (dosutil::FileExists(kRouteConfigName)) {
    all_sent = true;
    std::vector<RouteEntry> nodes;
    {
      dos::TextReader reader;
      int rc = dos::OpenText(kRouteConfigName, reader);
      if (rc != dos::kOk) dos::RunTimeError(rc, "opening", kRouteConfigName);
      while (!dos::Eof(reader)) {
        std::string line;
        rc = dos::ReadLine(reader, line, 255);
        if (rc != dos::kOk) dos::RunTimeError(rc, "reading", kRouteConfigName);
        RouteEntry entry;
        if (!ParseRouteLine(line, entry)) continue;
        if (!RouteEntryPlain(entry)) {
          LogError(" ERROR - ROUTE.CFG line skipped, a blank or tab inside its address or packet name: " + line);
          continue;
        }
        nodes.push_back(entry);
      }
    }  // ROUTE.CFG is closed here
    const std::string shared = nodes.empty() ? "" : ZipSharedPart(link);
    for (const RouteEntry& entry : nodes) {
      if (SendOutboundPacket(link, entry, false, shared) == SendResult::Waiting) all_sent = false;
    }
    if (!shared.empty()) dosutil::DeleteFile(shared);
    if (all_sent) {
      EmptyOutFiles(link);
    } else {
      LogError(" Not every node's packet was made: the files in OUTFILES\\ stay for the next broadcast");
    }
  } else {
    LogError(" ERROR - ROUTE.CFG does NOT exist!");
  }
  LogLine("Finished sending packets to all Nodes in ROUTE.CFG");
  return all_sent;
}

void EmptyOutFiles(const LinkContext& link) {
  dos::FindData found;
  for (int rc = dos::FindFirst(link.Dirs.OutFilesDir + "*.*", 0, found); rc == dos::kOk; rc = dos::FindNext(found)) {
    const std::string path = link.Dirs.OutFilesDir + found.name;
    if (int del = dos::Delete(path); del != dos::kOk)
      LogError(" Error deleting " + path + ": " + dos::ErrorMeaning(del) + "; it goes out again with the next packet");
  }
  dos::SyncDirectory(link.Dirs.OutFilesDir);
}

}  // namespace transport
