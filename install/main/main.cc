/*
 * Starts the process: the program name is set and the standard options are handled with the help
 * text before the words after the program name go to installer::Main, whose result becomes the
 * exit code.
 */
#include <string>
#include <vector>

#include "dos/dos.h"
#include "install/main/installer.h"

namespace {

const char kHelp[] =
    "usage: install [inifile]\n"
    "The game's installer: shows the screens of the INI file (INSTALL.INI unless given; .INI is added\n"
    "to a name without a dot) and unpacks, lists or extracts its QUB archive on the commands typed at\n"
    "the prompt. Without a terminal it reads its commands from standard input (man orbalon-install).\n"
    "  -h, --help   this text\n"
    "  --version    the version of the program\n";

}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramName("install");
  dos::TakeStandardOptions(argc, argv, kHelp);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  dos::Exit(installer::Main(arguments));
}
