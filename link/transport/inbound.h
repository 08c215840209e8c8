// Taking in a packet that the mail software delivered.
//
// The packet is copied into INZIP\ (the working copy) and checked before anything of it is used: a file
// that is no ZIP archive, an archive without IBBS.KEY or with the wrong password, a damaged archive, and a
// packet from a sender that may not send here are refused. A refused packet leaves the inbound for the
// BAD\ folder of the game directory under a name of its own, with one log line that says why; moved back into the
// inbound by the sysop, it is taken in like any other. The key is unzipped alone first (PKUNZIP with the
// file pattern IBBS.KEY), so nothing else of a packet without a valid key is ever written; the kit's own
// PKUNZIP checks the key's first line itself (--key) and unpacks the rest in the same start.
//
// A packet whose bytes, or whose contents once unpacked, were accepted before is not taken in again
// (LYNTER.DIG, digest.h). An accepted packet's files wait in INFILES\ for the run to import; the delivered
// packet stays in the inbound until the run has made the import durable and calls ReleaseInboundPacket.
#pragma once

#include <string>

#include "link/transport/settings.h"

namespace transport {

inline constexpr const char* kBadDir = "BAD\\";

// Who takes the packet in: a node takes packets only from its hub (IBBS.CFG line 1), the hub only from
// the nodes of ROUTE.CFG. The sender is line 2 of the packet's key.
enum class Receiver { Node, Hub };

enum class InboundResult {
  NotFound,   // no such file
  Accepted,   // its files wait in INFILES\ (IBBS.KEY taken out)
  Duplicate,  // taken in before; deleted from the inbound
  Refused,    // moved to BAD\ folder
  PassedOver, // taken in or refused before and still in the inbound, which it cannot leave: nothing said
              // or done (the hub does not broadcast for it)
  Failed,     // not taken in now (full disk, an archiver that cannot run ...): it stays for the next run
};

struct InboundPacket {
  InboundResult result = InboundResult::NotFound;
  std::string packet;        // the delivered file, as the run named it
  std::string working_copy;  // INZIP\NAME.ZIP
  std::string sender;        // line 2 of a valid key
  std::string bytes_digest;
  std::string content_digest;
};

// Checks and unpacks one delivered packet. INFILES\ is emptied first; afterwards it holds the packet's
// files only when the result is Accepted. Failures are logged; none ends the program.
InboundPacket GetInboundPacket(const LinkContext& link, const std::string& packet_path, Receiver receiver);

// After the import is durable: deletes the working copy and the delivered packet. A delivered packet that
// cannot be deleted (the mail software's user owns the inbound) is said once; its digests keep it from
// being taken in again.
void ReleaseInboundPacket(const InboundPacket& packet);

// The working copy of a packet: InZipDir + NamePart(packet) + ".ZIP" (NODE1.PKT -> INZIP\NODE1.ZIP).
std::string WorkingCopyPath(const LinkContext& link, const std::string& packet_path);

// The PKUNZIP parameter text for an archive in INZIP\; with show_password false
// the password is left out ("-E -O -S INZIP\NODE1.ZIP INFILES\").
std::string PkunzipParameters(const LinkContext& link, const std::string& archive_name, bool show_password);

// Addresses compared as the sysops write them: blanks around them and the case of letters do not count.
bool SameAddress(const std::string& a, const std::string& b);

}  // namespace transport
