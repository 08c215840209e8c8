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
#include "link/transport/moving.h"
#include "link/transport/signing.h"
#include "link/transport/words.h"

namespace transport {
namespace {

bool HasPlainFile(const std::string& pattern) {
  dos::FindData data;
  return dos::FindFirst(pattern, 0, data) == dos::kOk;
}

// The report of a PKZIP run that failed (or was not run, for the reason given).
void ZipFailed(const std::string& shown, const std::string& problem, uint16_t dos_error, uint8_t exit_code) {
  LogError("   Error zipping files.");
  for (const std::string& line : FailedProgramLines("PKZIP.EXE", "PKZIP.EXE" + shown, problem, dos_error,
                                                    "PKZIP error", PkzipErrorText(exit_code)))
    LogLine(line);
}

// Runs PKZIP on the files of OUTFILES\; reports a failure.
void Zip(const LinkContext& link, bool move, const std::string& packet) {
  const std::string files = link.Dirs.OutFilesDir + "*.*";
  const std::string params = PkzipParameters(link, move, packet, true);
  const std::string shown = PkzipParameters(link, move, packet, false);
  std::string problem = WordsProblem(params,
                                     {{move ? "-M" : "-A", "-M"},
                                      {"-S" + link.Config.ZipPassword, "the zip password"},
                                      {packet, "the packet path"},
                                      {files, "the file specification"}});
  uint16_t dos_error = 0;
  uint8_t exit_code = 0;
  if (problem.empty())
    dos_error = dosutil::RunArchiver("PKZIP.EXE", params, shown, link.Config.ZipPassword, "", exit_code);
  if (!problem.empty() || dos_error != 0 || exit_code != 0) ZipFailed(shown, problem, dos_error, exit_code);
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
  for (const std::string& text : FailedProgramLines(kMoveBatchName, line, problem, dos_error, "Errorlevel",
                                                    dosutil::NumberToText(exit_code)))
    LogLine(text);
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

// A file the packet needs first (its key, its record in LYNTER.SND) could not be written: no packet is made.
void NotWritten(const std::string& file, const std::string& packet, const Destination& to, int rc) {
  LogError("  Error writing " + file + ": " + dos::ErrorMeaning(rc) +
           "; no packet is made, the files in OUTFILES\\ wait for the next run");
  LogLine("Finished creating outbound packet " + packet + " for " + to.Address);
}

// A broadcast's node whose packet is made in the one pass (see BroadcastToNodes).
struct NodePacket {
  Destination to;
  std::string packet;      // its path in OUTZIP\ (a full DOS path)
  std::string keys;        // the directory that holds its key (and signature), with its separator
  int signature = dos::kOk;  // the outcome of its signature (when this BBS signs)
};

std::string BroadcastDir(const LinkContext& link) {
  return link.Dirs.GameDir + link.Dirs.OutZipDir + kBroadcastDirName;
}

// What a broadcast left in OUTZIP\ when it was stopped, and keys or signatures left in OUTFILES\: those
// are no shared files, each node gets its own.
void RemoveBroadcastFiles(const LinkContext& link) {
  const std::string dir = BroadcastDir(link);
  uint8_t attributes = 0;
  if (dos::GetAttributes(dir, attributes) == dos::kOk) {
    if (attributes & dos::kAttrDirectory) {
      dos::EmptyDirectory(dir);
      dos::RemoveDirectory(dir);
    } else {
      dos::Delete(dir);  // an earlier version's shared archive
    }
  }
  dosutil::DeleteFile(link.Dirs.OutFilesDir + kKeyFileName);
  dosutil::DeleteFile(link.Dirs.OutFilesDir + kSignatureFileName);
}

// The node's key (and signature) made in OUTFILES\, over the shared files, then moved to a directory of
// its own. False when that could not be done (the node's packet is then made alone, which says why when
// its key cannot be written).
bool StageKey(const LinkContext& link, size_t index, NodePacket& node) {
  if (WriteKeyFile(link, node.to.Address) != dos::kOk) return false;
  if (!link.Extra.SigningSeed.empty()) node.signature = WriteSignature(link, node.packet, false);
  node.keys = BroadcastDir(link) + "\\" + std::to_string(index + 1) + "\\";
  bool staged = dos::MakeDirectory(node.keys.substr(0, node.keys.size() - 1)) == dos::kOk &&
                dos::Rename(link.Dirs.OutFilesDir + kKeyFileName, node.keys + kKeyFileName) == dos::kOk;
  const std::string signature = link.Dirs.OutFilesDir + kSignatureFileName;
  if (staged && dosutil::FileExists(signature))
    staged = dos::Rename(signature, node.keys + kSignatureFileName) == dos::kOk;
  if (!staged) {
    dosutil::DeleteFile(link.Dirs.OutFilesDir + kKeyFileName);
    dosutil::DeleteFile(signature);
  }
  return staged;
}

// Makes the packets of the nodes in one start of PKZIP: OUTFILES\ deflated and encrypted once, each packet
// its bytes and its own key, written whole under the packet's name. The command and its outcome are
// given for the nodes' reports.
void ZipAll(const LinkContext& link, const std::vector<NodePacket>& nodes, std::string& shown, uint16_t& dos_error,
            uint8_t& exit_code) {
  const std::string list = BroadcastDir(link) + "\\NODES.LST";
  std::string text;
  for (const NodePacket& n : nodes) text += n.packet + " " + n.keys + "IBBS.*\r\n";
  const std::string files = link.Dirs.OutFilesDir + "*.*";
  const std::string params = "-A -S" + link.Config.ZipPassword + " --each=" + list + " " + files;
  shown = "-A -S --each=" + list + " " + files;
  std::string problem = WordsProblem(params, {{"-A", "-A"},
                                              {"-S" + link.Config.ZipPassword, "the zip password"},
                                              {"--each=" + list, "the list of packets"},
                                              {files, "the file specification"}});
  for (const NodePacket& n : nodes)
    if (problem.empty())
      problem = WordsProblem(n.packet + " " + n.keys, {{n.packet, "the packet path"}, {n.keys, "the key directory"}});
  dos_error = 87;
  exit_code = 0;
  if (!problem.empty()) return;
  dos::File file;
  size_t put = 0;
  if (dos::Create(list, file) != dos::kOk) return;
  int rc = dos::Write(file, text.data(), text.size(), put);
  if (dos::Close(file) != dos::kOk || rc != dos::kOk || put != text.size()) return;
  dos_error = dosutil::RunArchiver("PKZIP.EXE", params, shown, link.Config.ZipPassword, "", exit_code);
}

// A node's packet of the one pass, made (or not, when LYNTER.SND could not record it): its lines logged in
// the place and order SendOutboundPacket logs them, and the packet handed on. `handed` tells whether
// IBBSMOVE.BAT took it.
SendResult FinishNodePacket(const LinkContext& link, const NodePacket& n, int pending, const std::string& shown,
                            uint16_t dos_error, uint8_t exit_code, bool& handed) {
  handed = false;
  LogLine("Creating outbound packet " + n.packet + " for " + n.to.Address);
  LogLine(" Making Key in outfiles dir");
  if (!link.Extra.SigningSeed.empty()) {
    LogLine(" Signing the packet (" + std::string(kSignatureFileName) + ")");
    ReportSignature(n.signature);
  }
  if (pending != dos::kOk) {
    NotWritten(PendingPath(link), n.packet, n.to, pending);
    return SendResult::Waiting;
  }
  LogLine(" ZIPing outfiles to " + n.packet);
  if (dos_error != 0 || exit_code != 0) ZipFailed(shown, "", dos_error, exit_code);
  handed = HandOn(n.packet, n.to.Address);
  LogLine("Finished creating outbound packet " + n.packet + " for " + n.to.Address);
  return SendResult::Made;
}

}  // namespace

Destination HubDestination(const LinkContext& link) { return {link.Config.ToAddress, link.Config.SendFilename}; }

std::string OutboundPacketPath(const LinkContext& link, const std::string& packet_name) {
  return link.Dirs.GameDir + link.Dirs.OutZipDir + packet_name + ".ZIP";
}

std::string PkzipParameters(const LinkContext& link, bool move, const std::string& packet_path, bool show_password) {
  return std::string(move ? "-M" : "-A") + " -S" + (show_password ? link.Config.ZipPassword : std::string()) + " " +
         packet_path + " " + link.Dirs.OutFilesDir + "*.*";
}

void HandOnWaitingPackets(const LinkContext& link) {
  FinishMove(link);  // before the packet it names can be handed on and taken away
  for (const Destination& d : ReadPending(link)) HandOnWaiting(link, d);
}

SendResult SendOutboundPacket(const LinkContext& link, const Destination& to, bool move) {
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
  if (int rc = WriteKeyFile(link, to.Address); rc != dos::kOk) {
    NotWritten(link.Dirs.OutFilesDir + kKeyFileName, packet, to, rc);
    return SendResult::Waiting;
  }
  SignOutFiles(link, packet, existed);
  if (int rc = move ? RecordMove(link, packet) : dos::kOk; rc != dos::kOk) {
    NotWritten(MoveRecordPath(link), packet, to, rc);
    return SendResult::Waiting;
  }
  // Recorded before it exists, so that a packet the run could not hand on is found by the next one.
  if (int rc = existed ? dos::kOk : SetPending(link, to, true); rc != dos::kOk) {
    NotWritten(PendingPath(link), packet, to, rc);
    return SendResult::Waiting;
  }
  LogLine(" ZIPing outfiles to " + packet);
  Zip(link, move, packet);
  if (move) FinishMove(link);  // what PKZIP moved into the packet and left behind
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

namespace {

// The nodes' packets, one after the other in the order of ROUTE.CFG. With the kit's own PKZIP the new
// packets are made first, in one start (ZipAll), and recorded in LYNTER.SND with one write; then each
// node's lines are logged and its packet handed on in its turn, as if it had just been zipped. A node
// whose packet of that name waits in OUTZIP\ (or was made earlier in this broadcast), or whose packet the
// one pass did not make, is sent alone by SendOutboundPacket in its turn. True when every node's packet
// was made.
bool SendToNodes(const LinkContext& link, const std::vector<RouteEntry>& nodes) {
  RemoveBroadcastFiles(link);
  std::vector<NodePacket> made;
  std::vector<size_t> slot(nodes.size(), nodes.size());  // where each node is in `made`, if it is
  std::vector<Destination> records;
  if (HasPlainFile(link.Dirs.OutFilesDir + "*.*") && dosutil::IsOwnArchiver("PKZIP.EXE") &&
      dos::MakeDirectory(BroadcastDir(link)) == dos::kOk) {
    records = ReadPending(link);
    for (size_t i = 0; i < nodes.size(); ++i) {
      NodePacket n;
      n.to = nodes[i];
      n.packet = OutboundPacketPath(link, nodes[i].PacketName);
      bool alone = dosutil::FileExists(n.packet);
      for (const Destination& d : records) alone = alone || SamePacket(d, nodes[i]);
      if (alone || !StageKey(link, made.size(), n)) continue;
      slot[i] = made.size();
      records.push_back(nodes[i]);
      made.push_back(n);
    }
  }
  int pending = dos::kOk;
  std::string shown;
  uint16_t dos_error = 0;
  uint8_t exit_code = 0;
  if (!made.empty()) {
    // Recorded before they exist, so that packets the run could not hand on are found by the next one.
    pending = WritePending(link, records);
    if (pending == dos::kOk) ZipAll(link, made, shown, dos_error, exit_code);
  }
  // The packets IBBSMOVE.BAT took leave LYNTER.SND together, with one write (before a node sent alone
  // reads it). A run stopped before that hands them on again only when the mail software left them in
  // OUTZIP\, and a receiver takes a packet in once.
  std::vector<Destination> handed_on;
  auto clear_handed_on = [&]() {
    if (handed_on.empty()) return;
    std::vector<Destination> left;
    for (const Destination& d : ReadPending(link)) {
      bool handed = false;
      for (const Destination& h : handed_on) handed = handed || SamePacket(d, h);
      if (!handed) left.push_back(d);
    }
    handed_on.clear();
    if (int rc = WritePending(link, left); rc != dos::kOk)
      LogError("  Error writing " + PendingPath(link) + ": " + dos::ErrorMeaning(rc) +
               "; the packets may be handed on a second time");
  };
  bool all_sent = true;
  for (size_t i = 0; i < nodes.size(); ++i) {
    SendResult r;
    if (slot[i] < made.size() && (pending != dos::kOk || dosutil::FileExists(made[slot[i]].packet))) {
      bool handed = false;
      r = FinishNodePacket(link, made[slot[i]], pending, shown, dos_error, exit_code, handed);
      if (handed) handed_on.push_back(nodes[i]);
    } else {
      clear_handed_on();
      r = SendOutboundPacket(link, nodes[i], false);
    }
    if (r == SendResult::Waiting) all_sent = false;
  }
  clear_handed_on();
  RemoveBroadcastFiles(link);
  return all_sent;
}

}  // namespace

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
    all_sent = SendToNodes(link, nodes);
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
