// The QUB archive: the container of the installer's files.
//
// An archive is a plain sequence of members, from the first byte to the end of the file:
//   file member:       Name (13) | UnpackedSize (4) | PackedSize (4) | FileDate (2) | FileTime (2) | stream
//   directory member:  Name (13) whose unmasked text begins with '/'
// Name bytes are the characters combined by exclusive-or with kNameMask, ended by a plain zero byte;
// numbers are little-endian. The archive ends where fewer than 13 bytes remain. The coded streams are
// described in install/qub/codec.h.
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
