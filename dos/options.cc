// The options every program takes: --help, -h and --version.
#include <string>

#include "dos/dos.h"

#ifndef ORB_VERSION
// Must be a string literal, since VersionLine joins it to the text before it at compile time.
#define ORB_VERSION "0"
#endif

namespace dos {

// The first match from the left wins, so "--version -h" gives Version; argv[0] is skipped.
StandardOption FindStandardOption(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return StandardOption::Help;
    if (arg == "--version") return StandardOption::Version;
  }
  return StandardOption::None;
}

std::string VersionLine() { return ProgramName() + " (Orbalon link kit) " ORB_VERSION; }

// Control comes back to the caller only for None; Help and Version print, then reach Exit with
// code 0.
void TakeStandardOptions(int argc, const char* const* argv, const std::string& help) {
  switch (FindStandardOption(argc, argv)) {
    case StandardOption::None: return;
    case StandardOption::Help: ConsoleWrite(help); break;
    case StandardOption::Version: ConsoleWriteLine(VersionLine()); break;
  }
  Exit(0);
}

}  // namespace dos
