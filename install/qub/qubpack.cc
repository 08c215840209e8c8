// qubpack: makes a QUB archive from files and directories.
//
//   qubpack ARCHIVE.QUB FILE|DIR...
//
// A file becomes a member under its DOS name with its date and time; a directory becomes a "/NAME"
// member followed by its contents as "NAME\FILE" members (and its subdirectories likewise). DOS
// wildcards in an argument are expanded. The archive is written whole or not at all.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "install/qub/qub.h"

namespace {

struct Packer {
  std::string archive_path;
  std::string bytes;
  int members = 0;
  bool failed = false;
};

void Fail(Packer& packer, const std::string& message) {
  dos::ErrorWriteLine("qubpack: " + message);
  packer.failed = true;
}

// A member name the format can hold: 1 to 12 characters, none equal to the name mask.
bool CheckName(Packer& packer, const std::string& name) {
  if (name.size() > qub::kMaxStoredName) {
    Fail(packer, name + ": member name longer than 12 characters");
    return false;
  }
  for (unsigned char c : name) {
    if (c == qub::kNameMask) {
      Fail(packer, name + ": name holds a character the archive cannot store");
      return false;
    }
  }
  return true;
}

// `parent` is the DOS path of the directory holding the match, with its trailing separator (or empty).
void AddMatch(Packer& packer, const std::string& parent, const dos::FindData& found, const std::string& prefix);

void AddDirectoryContents(Packer& packer, const std::string& dir_path, const std::string& prefix) {
  dos::FindData found;
  int rc = dos::FindFirst(dir_path + "\\*.*", dos::kAttrDirectory, found);
  if (rc == dos::kPathNotFound) {
    Fail(packer, dir_path + ": cannot read the directory");
    return;
  }
  for (; rc == 0; rc = dos::FindNext(found)) {
    if (found.name == "." || found.name == "..") continue;
    AddMatch(packer, dir_path + "\\", found, prefix);
  }
}

void AddMatch(Packer& packer, const std::string& parent, const dos::FindData& found, const std::string& prefix) {
  const std::string path = parent + found.name;
  const std::string name = prefix + found.name;
  if (found.attributes & dos::kAttrDirectory) {
    if (!CheckName(packer, "/" + name)) return;
    packer.bytes += qub::DirectoryMemberBytes("/" + name);
    ++packer.members;
    dos::ConsoleWriteLine("  /" + name);
    AddDirectoryContents(packer, path, name + "\\");
    return;
  }
  if (dos::SameFile(path, packer.archive_path)) return;
  if (!CheckName(packer, name)) return;
  std::string data;
  const int rc = dos::ReadWholeFile(path, data);
  if (rc != 0) {
    Fail(packer, path + ": cannot read (" + dos::ErrorMeaning(rc) + ")");
    return;
  }
  if (data.size() > static_cast<size_t>(INT32_MAX)) {
    Fail(packer, path + ": too large for an archive member");
    return;
  }
  const std::string stream = qub::EncodeBytes(data);
  packer.bytes += qub::FileMemberBytes(name, stream, static_cast<int32_t>(data.size()),
                                       dos::PackDate(found.time), dos::PackTime(found.time));
  ++packer.members;
  char line[96];
  std::snprintf(line, sizeof line, "  %-13s %10zu -> %10zu", name.c_str(), data.size(), stream.size());
  dos::ConsoleWriteLine(line);
}

void AddArgument(Packer& packer, const std::string& argument) {
  std::string path = dos::ArgumentToDosPath(argument);
  // "DATA\" names the directory DATA; the root itself has no name to store.
  while (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
  dos::FindData found;
  int rc = dos::FindFirst(path, dos::kAttrDirectory, found);
  if (rc != 0) {
    Fail(packer, argument + ": no file or directory of that DOS name");
    return;
  }
  const size_t cut = path.find_last_of("\\:");
  const std::string parent = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  for (; rc == 0; rc = dos::FindNext(found)) {
    if (found.name == "." || found.name == "..") continue;
    AddMatch(packer, parent, found, "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  dos::SetProgramName("qubpack");
  dos::TakeStandardOptions(argc, argv,
                           "usage: qubpack ARCHIVE.QUB FILE|DIR...\n"
                           "Packs the files, and the directories with what they hold, into a QUB archive for\n"
                           "the installer (man qubpack).\n"
                           "  -h, --help   this text\n"
                           "  --version    the version of the program\n");
  if (argc < 3) {
    dos::ErrorWriteLine("usage: qubpack ARCHIVE.QUB FILE|DIR...");
    dos::Exit(2);
  }
  Packer packer;
  packer.archive_path = dos::ArgumentToDosPath(argv[1]);
  for (int i = 2; i < argc; ++i) AddArgument(packer, argv[i]);
  if (packer.failed) {
    dos::ErrorWriteLine("qubpack: nothing written");
    dos::Exit(1);
  }
  const int rc = dos::ReplaceWholeFile(packer.archive_path, packer.bytes);
  if (rc != 0) {
    dos::ErrorWriteLine("qubpack: cannot write " + packer.archive_path + " (" + dos::ErrorMeaning(rc) + ")");
    dos::Exit(1);
  }
  dos::ConsoleWriteLine(std::to_string(packer.members) + " members, " + std::to_string(packer.bytes.size()) +
                        " bytes in " + packer.archive_path);
  dos::Exit(0);
}
