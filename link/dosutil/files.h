// File, directory and path-text operations of the link program.
//
// Every path is a DOS path text (see dos/dos.h), relative to the current directory unless it starts with
// a drive or a backslash. Paths are taken at any length the host allows (no peer ever sees a host path,
// so the DOS limits of 79 and 67 characters do not apply here); file names keep their 8.3 rules. Plain
// texts (fields of a configuration line) are cut to 255 characters. None of the operations writes to
// the log or the screen: callers decide what to report from the results.
#pragma once

#include <cstdint>
#include <string>

namespace dosutil {

// Limits of the name parts of a path (the 8.3 rules) and of a plain text.
constexpr size_t kMaxName = 8;
constexpr size_t kMaxExt = 4;  // the dot and three characters
constexpr size_t kMaxText = 255;

// The results of the file operations below have their own types: none of them is a DOS error number,
// and none converts to one by itself. CodeNumber gives the number a log line shows.

// Results of CopyFile.
enum class CopyCode : uint8_t {
  kCopied = 0,
  kCopySameFile = 1,       // source and destination name the same file; nothing is done
  kCopyNoSource = 2,       // the source cannot be opened
  kCopyNoDestination = 3,  // the destination cannot be created
  kCopyReadFailed = 4,     // a read from the source failed
  kCopyWriteFailed = 5,    // a write to the destination failed or the disk is full
};

using enum CopyCode;

// Results of DeleteFile.
enum class DeleteCode : uint8_t {
  kDeleted = 0,
  kDeleteRefused = 1,   // the file exists but could not be deleted (read-only, no permission)
  kDeleteNoFile = 255,  // no such file
};

using enum DeleteCode;

// Results of CheckFileName.
enum class FileNameCode : uint8_t {
  kNameValidExists = 0,    // valid, and the file exists as a plain file
  kNameBadDrive = 1,
  kNameBadDirChars = 2,    // forbidden character in the directory part
  kNameNoDirectory = 3,    // the directory does not exist
  kNameEmpty = 4,          // no file name and no extension
  kNameBadChars = 5,       // forbidden character in the file name or extension
  kNameTooLong = 6,        // file name longer than 8 characters
  kNameExtTooLong = 7,     // extension longer than 3 characters
  kNameHidden = 254,       // exists but an ordinary directory search does not see it
  kNameValidMissing = 255, // valid, but no such file exists
};
using enum FileNameCode;

inline int CodeNumber(CopyCode code) { return static_cast<int>(code); }
inline int CodeNumber(DeleteCode code) { return static_cast<int>(code); }
inline int CodeNumber(FileNameCode code) { return static_cast<int>(code); }

// True when the path names an existing file that is not a directory (hidden files count); a path with
// wildcards gives false.
bool FileExists(const std::string& path);

// True when the path names an existing directory; an empty path is the current directory.
bool DirExists(const std::string& path);

// Creates the directory and any missing parents; the current directory is unchanged.
void MakeDirPath(const std::string& path);

// Copies source to destination, replacing an existing destination atomically: the old destination
// stays whole unless the copy succeeded. A CopyCode.
CopyCode CopyFile(const std::string& source, const std::string& destination);

// What a CopyFile code means, for a report ("the destination cannot be created").
const char* CopyCodeText(CopyCode code);

// CopyFile, then the source is deleted when the copy gave 0. Gives the CopyFile code (callers may ignore
// it).
CopyCode MoveFile(const std::string& source, const std::string& destination);

// A DeleteCode.
DeleteCode DeleteFile(const std::string& path);

// Everything up to and including the last backslash or colon; empty when there is none.
std::string DirPart(const std::string& path);
// The file name after the directory part, up to the first dot. (8)
std::string NamePart(const std::string& path);
// From the first dot after the directory part to the end, dot included; empty without a dot. (4)
std::string ExtPart(const std::string& path);

// The directory with a backslash appended, unless it is empty or ends in a backslash or colon.
std::string AddBackslash(const std::string& dir);

// False when the text holds a forbidden file-name character (blank + = / [ ] " : ; , ? * < > | .), or a
// backslash while backslashes are not allowed.
bool NameCharsValid(const std::string& text, bool backslash_allowed);

// Whether a text is a usable DOS file path and whether the file exists: a FileNameCode.
FileNameCode CheckFileName(const std::string& path);

// (Upper-casing is dos::UpperCase, in dos/ascii.h.)
// Without blanks (character 32 only) at the end / at the start. (255)
std::string StripTrailingBlanks(const std::string& text);
std::string StripLeadingBlanks(const std::string& text);

// The n-th field (from 1) of the text split at every delimiter; empty when there are fewer than n
// fields and for n of 0. Fields are not trimmed. (255)
std::string FieldOf(const std::string& text, char delimiter, uint8_t n);

}  // namespace dosutil
