/*
 * Starts the Hall of Fame program: handles the standard options, takes on the owner of the current
 * directory, refuses arguments, and hands over to lau::Run, whose result becomes the exit code.
 */
#include "dos/dos.h"
#include "lau/lau.h"

namespace {

const char kHelp[] =
    "usage: lau\n"
    "Run by lynter in the hub's game directory when WINNERS.TOP has appeared: the winner joins the\n"
    "Hall of Fame in LAU.DAT, and LAU.ANS is filled with the six latest winners into BULLETIN.ANS.\n"
    "Exit code 0 on success, 1 when WINNERS.TOP or LAU.ANS is missing. See man lau.\n"
    "  -h, --help   this text\n"
    "  --version    the version of the program\n";

}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramName("lau");
  dos::TakeStandardOptions(argc, argv, kHelp);
  if (int e = dos::ActAsOwnerOf(".")) {
    dos::ErrorWriteLine("lau: cannot work as the owner of the game directory: " + dos::HostReason(e));
    dos::Exit(1);
  }
  // Exit code 2 keeps a usage mistake apart from the 1 of a failed run.
  if (argc > 1) {
    dos::ErrorWriteLine(std::string("lau: takes no arguments: ") + argv[1]);
    dos::ErrorWriteLine("usage: lau");
    dos::Exit(2);
  }
  dos::Exit(lau::Run());
}
