// Taking in a packet that the mail software delivered: copy it into INZIP\, unzip every archive waiting
// there into INFILES\ with the zip password (PKUNZIP.EXE), and check the key files.
//
// Every archive is checked on its own: its files stay in INFILES\ only when it carried a valid IBBS.KEY of
// its own; the files of an archive without one are discarded (and logged). The delivered packet is deleted
// only when its own key was valid; otherwise INFILES\ is emptied and the packet stays where it is.
#pragma once

#include <string>

#include "link/transport/settings.h"

namespace transport {

// Afterwards INFILES\ holds the packet's files (without IBBS.KEY) when its key was valid, and no plain
// files at all when it was not. Failures are logged; none ends the program.
void GetInboundPacket(const LinkContext& link, const std::string& packet_path);

// The working copy of a packet: InZipDir + NamePart(packet) + ".ZIP" (NODE1.PKT -> INZIP\NODE1.ZIP).
std::string WorkingCopyPath(const LinkContext& link, const std::string& packet_path);

// The PKUNZIP parameter text for an archive in INZIP\; with show_password false
// the password is left out ("-E -O -S INZIP\NODE1.ZIP INFILES\").
std::string PkunzipParameters(const LinkContext& link, const std::string& archive_name, bool show_password);

}  // namespace transport
