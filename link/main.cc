// lynter: the inter-BBS link of the game Orbalon. One run per start, chosen by the command word.
#include "dos/dos.h"
#include "link/core/startup.h"
#include "link/status/sysop.h"
#include "link/transport/signing.h"

int main(int argc, char** argv) {
  // Started by root in a BBS user's game directory, every word works as that user.
  if (int e = dos::ActAsOwnerOf(".")) {
    dos::ErrorWriteLine("lynter: cannot work as the owner of the game directory: " + dos::HostReason(e));
    dos::Exit(1);
  }
  // CHECK and STATUS only read: they are chosen before the start-up of a run creates anything.
  if (argc > 1 && status::IsSysopWord(argv[1])) dos::Exit(status::SysopMain(argc, argv));
  // KEYGEN and TRUST change only LYNTER.CFG, which a bad line of it must not keep them from mending.
  if (argc > 1 && transport::IsKeyWord(argv[1])) {
    dos::TakeStandardOptions(argc, argv, core::HelpText());
    dos::Exit(transport::KeyMain(argc, argv));
  }
  dos::Exit(core::LynterMain(argc, argv));
}
