// The files PKZIP -M moves from OUTFILES\ into a packet. PKZIP deletes them only once the packet is on
// disk, one by one: a PKZIP (or a run) stopped in between leaves some of them in OUTFILES\ although the
// packet holds them, and the next packet would carry them a second time (a score update combined twice,
// a new game numbered twice). So before PKZIP starts, the run records in LYNTER.MOV (game directory)
// the packet's digest and each file's name and digest. Afterwards, or at the start of the next run when
// the run was stopped, the packet tells whether PKZIP wrote it: when it changed, the files still in
// OUTFILES\ with the recorded contents are in it and are deleted; when it did not, they stay to go out.
#pragma once

#include <string>

#include "link/transport/settings.h"

namespace transport {

inline constexpr const char* kMoveRecordName = "LYNTER.MOV";

// GameDir + LYNTER.MOV.
std::string MoveRecordPath(const LinkContext& link);

// Records the plain files of OUTFILES\ as moved into the packet (a DOS path) and makes the record
// durable. 0 or the DOS error: then PKZIP -M must not run.
int RecordMove(const LinkContext& link, const std::string& packet);

// Ends the recorded move, if there is one: deletes what of it is left in OUTFILES\ when the packet was
// written (with one line saying so), and the record once nothing is left. A file that cannot be deleted
// is an error line and stays recorded for the next run.
void FinishMove(const LinkContext& link);

}  // namespace transport
