// Sending OUTFILES\ as a ZIP packet (PKZIP.EXE) with a key file inside, and handing a new packet to the
// mail software through the sysop's IBBSMOVE.BAT (arguments: the packet's full DOS path, the address).
//
// ROUTE.CFG (hub): one node per line, "address ; packet name"; empty lines and lines beginning with a
// semicolon are skipped; blanks around each field are removed; a line without address or name is skipped.
#pragma once

#include <string>
#include <vector>

#include "link/transport/settings.h"

namespace transport {

inline constexpr const char* kRouteConfigName = "ROUTE.CFG";
inline constexpr const char* kMoveBatchName = "IBBSMOVE.BAT";

// Where a packet goes: the receiver's address and the base name of the packet.
struct Destination {
  std::string Address;
  std::string PacketName;
};

// The hub of a node, as IBBS.CFG names it (ToAddress, SendFilename).
Destination HubDestination(const LinkContext& link);

// The packets made but not yet handed on to the mail software (packet name and address), in the game
// directory.
inline constexpr const char* kPendingHandOversName = "LYNTER.SND";

// What SendOutboundPacket did.
enum class SendResult {
  Nothing,  // OUTFILES\ holds no file
  Made,     // a packet was made (and handed on, or it waits in OUTZIP\ for the next run)
  Waiting,  // no packet: the files in OUTFILES\ wait for the next run (a packet of this name still waits
            // in OUTZIP\, or no packet could be made)
};

// Builds one packet from OUTFILES\ for the destination and hands it on. move: PKZIP -M (the files leave
// OUTFILES\, once the packet is on disk) instead of -A. Nothing happens when OUTFILES\ is empty. A packet
// of the same name that an earlier run made and could not hand on is handed on first, and never added to
// while it waits; one that was handed on and still lies in OUTZIP\ is added to and not handed on again.
// Failures are logged; none ends the program.
SendResult SendOutboundPacket(const LinkContext& link, const Destination& to, bool move);

// Hands on every packet that an earlier run made and could not hand on (one log line each, at every
// run while it waits).
void HandOnWaitingPackets(const LinkContext& link);

// Where a broadcast keeps each node's key (and signature) while the packets are made, in OUTZIP\ (a
// name no packet has: it ends in .$$$): a directory with a subdirectory per node, and the list of packets.
inline constexpr const char* kBroadcastDirName = "BROADCST.$$$";

// Sends OUTFILES\ to every node of ROUTE.CFG, then empties OUTFILES\ when every node's packet was made;
// otherwise (and without ROUTE.CFG) OUTFILES\ stays for the next broadcast. True when it was emptied.
// With the kit's own PKZIP, OUTFILES\ is deflated and encrypted once for all nodes, and each node's
// packet is those bytes and its own key, written whole under the packet's name (PKZIP --each); the log,
// the packets' members and the calls of IBBSMOVE.BAT are those of zipping for one node after another.
bool BroadcastToNodes(const LinkContext& link);

// Deletes every file of OUTFILES\; one that cannot be deleted is an error line.
void EmptyOutFiles(const LinkContext& link);

// GameDir + OutZipDir + packet_name + ".ZIP".
std::string OutboundPacketPath(const LinkContext& link, const std::string& packet_name);

// The PKZIP parameter text; with show_password false the password is left out
// ("-M -S C:\BBS\GAME\OUTZIP\NODE1.ZIP OUTFILES\*.*").
std::string PkzipParameters(const LinkContext& link, bool move, const std::string& packet_path, bool show_password);

// One node of ROUTE.CFG.
using RouteEntry = Destination;

// Parses one ROUTE.CFG line. False for a line that is skipped (empty, comment, no address or name).
bool ParseRouteLine(const std::string& line, RouteEntry& entry);

// False when the address or the packet name holds a blank or a tab: passed on, it would split into more
// than one argument of PKZIP or IBBSMOVE.BAT. Such a line is skipped with an error line in the log.
bool RouteEntryPlain(const RouteEntry& entry);

}  // namespace transport
