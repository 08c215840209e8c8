// ROUTE.CFG, the hub's list of nodes, as a broadcast reads it: a file waits in OUTFILES\, so every
// entry goes as far as starting the archiver (which the working directory's table refuses).
#include "dos/dos.h"
#include "harness.h"
#include "link/transport/outbound.h"
#include "link/transport/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("ROUTE.CFG", data, size);
  dos::MakeDirectory("OUTFILES");
  dos::MakeDirectory("OUTZIP");
  fuzz::PutFile("OUTFILES/ORB01.DAT", "game\r\n");
  fuzz::Guarded([] {
    transport::LinkContext link;
    transport::SetWorkDirNames(link);
    link.Config = {"1:100/1", "HUB", fuzz::DosDir(), "Secret7", "", "1:100/1"};
    link.Dirs.GameDir = fuzz::DosDir();
    transport::NormaliseDirNames(link);
    transport::BroadcastToNodes(link);
  });
  return 0;
}
