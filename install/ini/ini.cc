// Reading the installer's INI file: its line rules, sections and the archive line.
#include "install/ini/ini.h"

#include "dos/ascii.h"
#include "install/console/console.h"

namespace ini {

namespace {

// Reads the INI file piece by piece, shows its sections on the console and finds the archive line.
// The searches all go through ReadIniLine, which moves the reader forward, so a search that stops
// at a header leaves the reader at the first line of that section's body, where ShowBody carries
// on. Each public search opens the file afresh and so starts from the top.
constexpr int kLinesPerPage = 15;

// Shows lines from the reader up to the next header or the end, with a pause after every 15th.
void ShowBody(IniReader& reader) {
  std::string line;
  int shown = 0;
  while (ReadIniLine(reader, line)) {
    // Indexing is valid here because ReadIniLine returns true only with at least one character in
    // the line.
    if (line[0] == ':') break;
    console::PipeWrite(line);
    // The count is of pieces, not of line feeds: a line of 300 characters adds 3 to it.
    if (++shown % kLinesPerPage == 0 && console::PagePause()) break;
  }
}

}  // namespace

int OpenIni(const std::string& dos_path, IniReader& reader) {
  reader = IniReader();
  if (dos_path.empty()) return dos::kFileNotFound;
  return dos::OpenText(dos_path, reader);
}

bool ReadIniLine(IniReader& reader, std::string& line) {
  line.clear();
  for (int c; (c = dos::GetChar(reader)) >= 0;) {
    if (c == '\r') continue;
    line += static_cast<char>(c);
    // The size is tested after the append, so 127 characters and a line feed give two pieces, the
    // second holding just the line feed.
    if (c == '\n' || line.size() == kPieceLength) return true;
  }
  return !line.empty();
}

std::string WithoutLineEnd(const std::string& line) {
  if (!line.empty() && line.back() == '\n') return line.substr(0, line.size() - 1);
  return line;
}

bool IsHeaderOf(const std::string& line, const std::string& name) {
  return !line.empty() && line[0] == ':' && dos::SameIgnoringCase(WithoutLineEnd(line).substr(1), name);
}

void ShowSection(const std::string& ini_path, const std::string& name) {
  IniReader reader;
  if (OpenIni(ini_path, reader) != 0) return;
  std::string line;
  bool found = false;
  while (ReadIniLine(reader, line)) {
    if (IsHeaderOf(line, name)) {
      found = true;
      break;
    }
  }
  if (!found) {
    // The same reader serves the fallback file, so the INI file is closed before OpenIni resets
    // the reader.
    dos::Close(reader.file);
    if (OpenIni(name, reader) != 0) {
      console::PipeWrite("|04File to display not found\n");
      return;
    }
  }
  ShowBody(reader);
  dos::Close(reader.file);
}

void EndWithoutIni(const std::string& ini_path, int rc) {
  console::PipeWriteFormat("|12Couldn't open %s (%s)\n", ini_path.c_str(), dos::ErrorMeaning(rc));
  console::PipeWrite("|06usage:   |14install <inifile>\n");
  dos::Exit(1);
}

std::string ReadArchiveName(const std::string& ini_path) {
  IniReader reader;
  if (int rc = OpenIni(ini_path, reader); rc != 0) EndWithoutIni(ini_path, rc);
  std::string line;
  std::string archive_path;
  bool found = false;
  while (ReadIniLine(reader, line)) {
    if (line[0] == '!') {
      archive_path = WithoutLineEnd(line).substr(1);
      found = true;
      break;
    }
  }
  dos::Close(reader.file);
  if (!found) {
    console::PipeWriteFormat("\n|12Couldn't get QUB filename: no line of %s begins with !\n", ini_path.c_str());
    dos::Exit(1);
  }
  return archive_path;
}

}  // namespace ini
