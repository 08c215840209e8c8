// The installer's archive commands (install, upgrade, list, extract) and the file lists that steer an
// install or upgrade. They read the INI file and the archive of their InstallRun and show everything
// through the console.
#pragma once

#include <cstddef>
#include <string>

#include "install/qub/qub.h"

namespace installer {

constexpr size_t kFileListSize = 75;

// ---------------------------------------------------------------------------------------------------
// The file list and the per-file policy.

enum UpdateMode : int { Skip = 0, Update = 1, Ask = 2 };

struct FileListEntry {
  std::string name;  // at most 13 characters
  UpdateMode mode = Ask;
};
struct FileListRecord {
  FileListEntry entries[kFileListSize];
  size_t count = 0;  // entries in use
};

// What one run of the installer works on: the INI file and the archive it names (both set at start-up),
// and the file list and the "always" answer of the install or upgrade under way.
struct InstallRun {
  std::string IniPath;
  std::string ArchivePath;
  FileListRecord FileList;
  bool AlwaysOverwrite = false;
  bool SaidGoodbye = false;  // the Goodbye section has been shown
  // Set when a command could not do its work (no archive, a file not created or not written whole): the
  // installer then ends with exit code 1.
  bool CommandFailed = false;
};

// Fills run.FileList from that section of the INI file. Ends the program with the usage text (exit
// code 1) when the INI file cannot be opened.
void LoadFileList(InstallRun& run, const std::string& section);
// The mode of the first entry whose name equals `name` ignoring case; Ask when none does.
UpdateMode LookupMode(const FileListRecord& list, const std::string& name);

// ---------------------------------------------------------------------------------------------------
// The commands of the installer's command loop.

enum class RunKind { Install, Upgrade };

// The install or upgrade command: first section, question, file list, every member, end section.
void RunInstall(InstallRun& run, RunKind kind);
// The list command: every member with its size, two to a line, "[more]" every 14 lines, the total.
void ListArchive(InstallRun& run);
// The extract command: writes the member named `member` (a directory member by its "/NAME"), under
// `new_name` when that is not empty.
void ExtractMember(InstallRun& run, const std::string& member, const std::string& new_name);
// One member of an install or upgrade run; false at the end of the archive, when an output file cannot
// be created or written, or when a member header is damaged.
bool InstallMember(InstallRun& run, qub::ByteSource& archive);

}  // namespace installer
