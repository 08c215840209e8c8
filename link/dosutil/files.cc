// File, directory and path-text operations.
#include "link/dosutil/files.h"

#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"

namespace dosutil {
namespace {

// The forbidden characters of DOS file names, in this order.
constexpr char kForbidden[] = " +=/[]\":;,?*<>|.";

bool HasWildcards(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

// A drive root ("C:\", "\") keeps its backslash; any other directory text loses its trailing ones.
std::string WithoutTrailingBackslashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '\\' && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
  return dir;
}

// Position just after the directory part: after the last backslash or colon.
size_t NameStart(const std::string& path) {
  size_t p = path.find_last_of("\\:");
  return p == std::string::npos ? 0 : p + 1;
}

}  // namespace

bool FileExists(const std::string& path) {
  if (path.empty() || HasWildcards(path)) return false;
  bool directory = false;
  return dos::GetKind(path, directory) == dos::kOk && !directory;
}

bool DirExists(const std::string& path_in) {
  std::string path = path_in;
  if (path.empty()) return true;
  if (HasWildcards(path)) return false;
  if (path.size() == 2 && path[1] == ':') path += '\\';  // the drive's current directory is its root here
  path = WithoutTrailingBackslashes(path);
  bool directory = false;
  return dos::GetKind(path, directory) == dos::kOk && directory;
}

void MakeDirPath(const std::string& path_in) {
  std::string path = path_in;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.empty()) return;
  // The prefixes ending at each backslash, then the whole path: C:\, C:\BBS, C:\BBS\IN.
  std::vector<std::string> prefixes;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') prefixes.push_back(WithoutTrailingBackslashes(path.substr(0, i + 1)));
  }
  prefixes.push_back(path);
  for (const std::string& prefix : prefixes) {
    if (prefix.empty() || prefix == "\\" || (prefix.size() <= 3 && prefix.size() >= 2 && prefix[1] == ':' &&
                                             (prefix.size() == 2 || prefix[2] == '\\')))
      continue;  // a drive or its root
    bool made = false;
    for (int attempt = 0; attempt < 4 && !made; ++attempt) {
      made = DirExists(prefix) || (dos::MakeDirectory(prefix) == 0 && DirExists(prefix));
    }
    if (!made) return;
  }
}

CopyCode CopyFile(const std::string& source, const std::string& destination) {
  // The same file under the same or another spelling (letter case, relative against absolute, a link):
  // copying would destroy it, so nothing is done.
  if (source == destination || dos::SameFile(source, destination)) return kCopySameFile;

  dos::File in;
  if (dos::Open(source, dos::Access::ReadWrite, in) != 0) return kCopyNoSource;

  // The destination must be creatable as DOS would create it: not a directory, not read-only.
  uint8_t attributes = 0;
  bool destination_exists = dos::GetAttributes(destination, attributes) == 0;
  dos::Replacement out;
  if ((destination_exists && (attributes & (dos::kAttrDirectory | dos::kAttrReadOnly))) ||
      HasWildcards(destination) || dos::BeginReplace(destination, out) != 0) {
    dos::Check(dos::Close(in), "closing", source);
    return kCopyNoDestination;
  }

  CopyCode code = kCopied;
  // DOS copied in 2048-byte blocks; the block size is seen by no one, and a broadcast copies its shared
  // archive once per node, so the host gets blocks it reads and writes at full speed.
  std::vector<char> block(64 * 1024);
  for (;;) {
    size_t got = 0;
    if (dos::Read(in, block.data(), block.size(), got) != 0) {
      code = kCopyReadFailed;
      break;
    }
    if (got == 0) break;
    if (dos::WriteReplacement(out, block.data(), got) != 0) {
      code = kCopyWriteFailed;
      break;
    }
  }
  dos::Check(dos::Close(in), "closing", source);
  if (code != kCopied) {
    dos::Abandon(out);  // the old destination stays as it was
    return code;
  }
  // Flushing, syncing and renaming: a failure here is a write that did not reach the disk.
  if (dos::Commit(out) != 0) return kCopyWriteFailed;
  return kCopied;
}

const char* CopyCodeText(CopyCode code) {
  switch (code) {
    case kCopied: return "copied";
    case kCopySameFile: return "source and destination are the same file";
    case kCopyNoSource: return "the source cannot be opened";
    case kCopyNoDestination: return "the destination cannot be created";
    case kCopyReadFailed: return "a read from the source failed";
    case kCopyWriteFailed: return "a write failed or the disk is full";
  }
  return "copy failed";
}

CopyCode MoveFile(const std::string& source, const std::string& destination) {
  CopyCode code = CopyFile(source, destination);
  if (code == kCopied) DeleteFile(source);
  return code;
}

DeleteCode DeleteFile(const std::string& path) {
  if (!FileExists(path)) return kDeleteNoFile;
  return dos::Delete(path) == 0 ? kDeleted : kDeleteRefused;
}

std::string DirPart(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string NamePart(const std::string& path) {
  std::string name = path.substr(NameStart(path));
  return dos::Cut(name.substr(0, name.find('.')), kMaxName);
}

std::string ExtPart(const std::string& path) {
  std::string name = path.substr(NameStart(path));
  size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : dos::Cut(name.substr(dot), kMaxExt);
}

std::string AddBackslash(const std::string& dir) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == ':') return dir;
  return dir + '\\';
}

bool NameCharsValid(const std::string& text, bool backslash_allowed) {
  if (text.find_first_of(kForbidden) != std::string::npos) return false;
  return backslash_allowed || text.find('\\') == std::string::npos;
}

FileNameCode CheckFileName(const std::string& path) {
  // 1. Drive.
  std::string drive;
  size_t colon = path.find(':');
  if (colon != std::string::npos) {
    char letter = dos::UpperChar(path[0]);
    if (colon != 1 || letter < 'A' || letter > 'Z') return kNameBadDrive;
    drive = path.substr(0, 2);
  }
  std::string rest = path.substr(drive.size());
  // 2. Directory part, name, extension.
  size_t last = rest.rfind('\\');
  std::string dir = last == std::string::npos ? std::string() : rest.substr(0, last);
  std::string file = last == std::string::npos ? rest : rest.substr(last + 1);
  size_t dot = file.find('.');
  std::string name = file.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  // 3. Directory characters.
  if (!NameCharsValid(dir, true)) return kNameBadDirChars;
  // 4. The directory must exist. "C:\X" and "\X" name the root, whose directory part is empty.
  if (!(drive + dir).empty() || last != std::string::npos) {
    std::string where = drive + dir;
    if (dir.empty() && last != std::string::npos) where += '\\';
    if (!DirExists(where)) return kNameNoDirectory;
  }
  // 5. to 7. The name.
  if (name.empty() && ext.empty()) return kNameEmpty;
  if (!NameCharsValid(name + ext, false)) return kNameBadChars;
  if (name.size() > 8) return kNameTooLong;
  if (ext.size() > 3) return kNameExtTooLong;
  // 8. Existence, and whether an ordinary search sees it.
  if (!FileExists(path)) return kNameValidMissing;
  dos::FindData found;
  if (dos::FindFirst(path, dos::kAttrDirectory, found) != 0 || found.attributes == dos::kAttrDirectory)
    return kNameHidden;
  return kNameValidExists;
}

std::string StripTrailingBlanks(const std::string& text_in) {
  std::string text = dos::Cut(text_in, kMaxText);
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string StripLeadingBlanks(const std::string& text_in) {
  std::string text = dos::Cut(text_in, kMaxText);
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

std::string FieldOf(const std::string& text_in, char delimiter, uint8_t n) {
  std::string text = dos::Cut(dos::Cut(text_in, kMaxText) + delimiter + delimiter, kMaxText);
  std::string field;
  unsigned count = 0;
  for (char c : text) {
    if (c == delimiter) {
      ++count;
      if (count == n) return field;
      field.clear();
    } else {
      field += c;
    }
  }
  return std::string();
}

}  // namespace dosutil
