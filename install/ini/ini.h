// The installer's INI file: sections shown on the screen, the file lists and the archive's name.
//
// Line rules: carriage returns are dropped wherever they stand, a Ctrl-Z ends the file, a line ends with
// a line feed (kept with the line), and a line is read in pieces of at most 127 characters, each piece
// counting as a line. A line beginning with ':' is a section header (its name is the rest of the line
// without the line end, compared ignoring case, blanks included); a line beginning with '!' names the
// archive (the first such line counts).
#pragma once

#include <cstddef>
#include <string>

#include "dos/dos.h"

namespace ini {

constexpr size_t kPieceLength = 127;
constexpr const char* kDefaultIniName = "INSTALL.INI";

// A text file read by the INI line rules, over the host layer's text reader (which ends the file at a
// Ctrl-Z); a read error ends it too.
using IniReader = dos::TextReader;
// 0 or a DOS error number.
int OpenIni(const std::string& dos_path, IniReader& reader);
// The next line with its line feed (when it had one); false at the end of the file.
bool ReadIniLine(IniReader& reader, std::string& line);
// The line without its line end (a line feed at its end is removed, nothing else).
std::string WithoutLineEnd(const std::string& line);
// True when the line is a header whose name equals `name` ignoring case.
bool IsHeaderOf(const std::string& line, const std::string& name);

// Shows the section of that name of the INI file, or else the text file of that name, page by page.
void ShowSection(const std::string& ini_path, const std::string& name);
// The INI file cannot be opened: says so with the reason and the usage line, and ends the program with
// exit code 1.
[[noreturn]] void EndWithoutIni(const std::string& ini_path, int rc);
// The archive's name from the INI file, or ends the program (usage text or missing archive line).
std::string ReadArchiveName(const std::string& ini_path);

}  // namespace ini
