// INSTALL.INI, the installer's script.
#include <string>

#include "harness.h"
#include "install/ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("INSTALL.INI", data, size);
  fuzz::Guarded([] {
    ini::IniReader reader;
    // Zero means the script opened; otherwise the line loop is skipped.
    if (ini::OpenIni("INSTALL.INI", reader) == 0) {
      std::string line;
      while (ini::ReadIniLine(reader, line)) {
        // The results are dropped: these calls only have to survive any line.
        ini::IsHeaderOf(line, "Welcome");
        ini::WithoutLineEnd(line);
      }
    }
    // Takes the file by name, independently of the reader above.
    ini::ReadArchiveName("INSTALL.INI");
  });
  return 0;
}
