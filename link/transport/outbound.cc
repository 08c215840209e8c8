// Outbound packets: OUTFILES\ zipped into OUTZIP\ with a key inside, handed to IBBSMOVE.BAT; and the
// broadcast of OUTFILES\ to every node of ROUTE.CFG.
#include "link/transport/outbound.h"

#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/dosutil/runner.h"
#include "link/dosutil/stamp.h"
#include "link/transport/errors.h"
#include "link/transport/key.h"
#include "link/transport/log.h"
#include "link/transport/words.h"

namespace transport {
namespace {

bool HasPlainFile(const std::string& pattern) {
  dos::FindData data;
  return dos::FindFirst(pattern, 0, data) == dos::kOk;
}

// Runs PKZIP; reports a failure.
void Zip(const LinkContext& link, bool move, const std::string& packet) {
  const std::string params = PkzipParameters(link, move, packet, true);
  const std::string shown = PkzipParameters(link, move, packet, false);
  std::string problem = WordsProblem(params,
                                     {{move ? "-M" : "-A", "-M"},
                                      {"-S" + link.Config.ZipPassword, "the zip password"},
                                      {packet, "the packet path"},
                                      {link.Dirs.OutFilesDir + "*.*", "the file specification"}});
  LogLine(" ZIPing outfiles to " + packet);
  uint16_t dos_error = 0;
  uint8_t exit_code = 0;
  if (problem.empty())
    dos_error = dosutil::RunArchiver("PKZIP.EXE", params, shown, link.Config.ZipPassword, "", exit_code);
  if (problem.empty() && dos_error == 0 && exit_code == 0) return;

  LogError("   Error zipping files.");
  LogLine("  Command     = PKZIP.EXE" + shown);
  if (!problem.empty()) {
    LogLine("  DOS error   = " + DosErrorText(87));
    LogLine("  Reason      = " + problem + "; PKZIP.EXE was not run");
  } else {
    LogLine("  DOS error   = " + DosErrorText(dos_error));
    LogLine("  PKZIP error = " + PkzipErrorText(exit_code));
  }
}

// Runs IBBSMOVE.BAT with the packet and the address; reports a failure.
void HandOn(const std::string& packet, const std::string& address) {
  LogLine(" Executing IBBSMOVE.BAT to send " + packet + " to " + address);
  const std::string line = std::string(kMoveBatchName) + " " + packet + " " + address;
  std::string problem =
      WordsProblem(line, {{kMoveBatchName, "IBBSMOVE.BAT"}, {packet, "the packet path"}, {address, "the address"}});
  uint16_t dos_error = 0;
  uint8_t exit_code = 0;
  if (problem.empty()) dos_error = dosutil::RunCommand(line, exit_code);
  if (problem.empty() && dos_error == 0 && exit_code == 0) return;

  LogError("  Error executing IBBSMOVE.BAT");
  LogLine("  Command    = " + line);
  if (!problem.empty()) {
    LogLine("  DOS error  = " + DosErrorText(87));
    LogLine("  Reason     = " + problem + "; IBBSMOVE.BAT was not run");
  } else {
    LogLine("  DOS error  = " + DosErrorText(dos_error));
    LogLine("  Errorlevel = " + dosutil::NumberToText(exit_code));
  }
}

}  // namespace

Destination HubDestination(const LinkContext& link) { return {link.Config.ToAddress, link.Config.SendFilename}; }

std::string OutboundPacketPath(const LinkContext& link, const std::string& packet_name) {
  return link.Dirs.GameDir + link.Dirs.OutZipDir + packet_name + ".ZIP";
}

std::string PkzipParameters(const LinkContext& link, bool move, const std::string& packet_path, bool show_password) {
  std::string text = std::string(move ? "-M" : "-A") + " -S" +
                     (show_password ? link.Config.ZipPassword : std::string()) + " " + packet_path + " " +
                     link.Dirs.OutFilesDir + "*.*";
  return text;
}

void SendOutboundPacket(const LinkContext& link, const Destination& to, bool move) {
  if (!HasPlainFile(link.Dirs.OutFilesDir + "*.*")) return;
  const std::string packet = OutboundPacketPath(link, to.PacketName);
  const bool existed = dosutil::FileExists(packet);
  LogLine("Creating outbound packet " + packet + " for " + to.Address);
  LogLine(" Making Key in outfiles dir");
  WriteKeyFile(link, to.Address);
  Zip(link, move, packet);
  if (!existed && dosutil::FileExists(packet)) HandOn(packet, to.Address);
  LogLine("Finished creating outbound packet " + packet + " for " + to.Address);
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

void BroadcastToNodes(const LinkContext& link) {
  LogLine("Begin sending packets to all Nodes in ROUTE.CFG");
  if (dosutil::FileExists(kRouteConfigName)) {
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
        SendOutboundPacket(link, entry, false);
      }
    }  // ROUTE.CFG is closed here
    dosutil::DeleteFiles(link.Dirs.OutFilesDir + "*.*");
  } else {
    LogError(" ERROR - ROUTE.CFG does NOT exist!");
  }
  LogLine("Finished sending packets to all Nodes in ROUTE.CFG");
}

}  // namespace transport
