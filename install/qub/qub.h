// The QUB archive: the container of the installer's files and the commands that work on it.
//
// An archive is a plain sequence of members, from the first byte to the end of the file:
//   file member:       Name (13) | UnpackedSize (4) | PackedSize (4) | FileDate (2) | FileTime (2) | stream
//   directory member:  Name (13) whose unmasked text begins with '/'
// Name bytes are the characters combined by exclusive-or with kNameMask, ended by a plain zero byte;
// numbers are little-endian. The archive ends where fewer than 13 bytes remain. The coded streams are
// described in install/qub/codec.h.
//
// The commands read the INI file and the archive of their InstallRun and show everything through the
// console.
#pragma once

#include <cstdint>
#include <string>

#include "install/qub/codec.h"

namespace qub {

// The byte every name character is combined with. Reader and writer (qubpack) use this one value.
constexpr uint8_t kNameMask = 0xA5;
constexpr size_t kNameFieldSize = 13;
constexpr size_t kFileHeaderRest = 12;  // UnpackedSize, PackedSize, FileDate, FileTime
constexpr size_t kMaxStoredName = 12;   // what a writer stores (a zero byte follows)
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
};

// Fills run.FileList from that section of the INI file. Ends the program with the usage text (exit
// code 0) when the INI file cannot be opened.
void LoadFileList(InstallRun& run, const std::string& section);
// The mode of the first entry whose name equals `name` ignoring case; Ask when none does.
UpdateMode LookupMode(const FileListRecord& list, const std::string& name);

// ---------------------------------------------------------------------------------------------------
// The commands of the installer's command loop.

enum class RunKind { Install, Upgrade };

// The install or upgrade command: first section, question, file list, every member, end section.
void RunInstall(InstallRun& run, RunKind kind);
// The list command: every member with its size, two to a line, "[more]" every 14 lines, the total.
void ListArchive(const InstallRun& run);
// The extract command: writes the member named `member` (a directory member by its "/NAME"), under
// `new_name` when that is not empty.
void ExtractMember(InstallRun& run, const std::string& member, const std::string& new_name);
// One member of an install or upgrade run; false at the end of the archive, when an output file cannot
// be created or written, or when a member header is damaged.
bool InstallMember(InstallRun& run, ByteSource& archive);

// ---------------------------------------------------------------------------------------------------
// Member headers.

struct MemberHeader {
  std::string name;  // unmasked, at most 13 characters
  int32_t unpacked_size = 0;
  int32_t packed_size = 0;
  uint16_t file_date = 0;
  uint16_t file_time = 0;
  bool directory = false;  // the name begins with '/'; sizes 0, no date or time
};

enum HeaderResult { kHeaderOk = 0, kArchiveEnd = 1, kHeaderCutShort = 2, kHeaderBadSize = 3 };

// Reads one member header. kArchiveEnd when fewer than 13 bytes remain; kHeaderCutShort when a file
// member's name is not followed by its 12 bytes; kHeaderBadSize when PackedSize is negative.
HeaderResult ReadMemberHeader(ByteSource& archive, MemberHeader& header);
// Passes over a member's coded stream (PackedSize bytes).
void SkipStream(ByteSource& archive, const MemberHeader& header);

// True when a member name stays inside the current directory: not absolute, no drive (no colon at
// all), no ".." component.
// A directory member's name is judged without its leading '/'.
bool IsSafeMemberName(const std::string& name);

// The 13 bytes of a Name field for a name of at most 12 characters, none equal to kNameMask.
std::string NameField(const std::string& name);
// The bytes of a whole member as a writer emits them.
std::string DirectoryMemberBytes(const std::string& name_with_slash);
std::string FileMemberBytes(const std::string& name, const std::string& stream, int32_t unpacked_size,
                            uint16_t file_date, uint16_t file_time);

}  // namespace qub
