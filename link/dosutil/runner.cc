// Running outside programs through the host layer's program runner.
#include "link/dosutil/runner.h"

#include <cstddef>
#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"

namespace dosutil {
namespace {

// Only the low eight bits are kept, so codes 0 to 255, such as 137 for a child killed by signal 9,
// pass unchanged.
uint8_t ExitByte(int code) { return static_cast<uint8_t>(code & 0xFF); }

// The directory part of a DOS path as the archivers take it (up to its last separator, or the drive),
// "." for a bare name.
std::string DirectoryOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  // The separator stays in the result: "C:\IN\A.ZIP" gives "C:\IN\". Separators are looked for
  // before the drive, so "C:A.ZIP" falls through to the next line and gives "C:".
  if (cut != std::string::npos) return path.substr(0, cut + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return ".";
}

}  // namespace

std::vector<std::string> ArchiverChanges(const std::string& program, const std::string& parameters) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare name is taken
  // whole.
  std::string name = dos::UpperCase(program.substr(program.find_last_of("/\\") + 1));
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".EXE") == 0) name.resize(name.size() - 4);
  const std::vector<std::string> words = dos::SplitParameters(parameters);
  size_t i = 0;
  bool move = false;
  std::string each;
  // Options are read only up to the first word without a dash; after the loop i stands at the
  // archive name. The seven characters cut off below are the length of "--each=".
  for (; i < words.size() && words[i][0] == '-'; ++i) {
    if (words[i].compare(0, 7, "--each=") == 0) each = dos::ArgumentToDosPath(words[i].substr(7));
    if (words[i] == "-M" || words[i] == "-m") move = true;
  }
  std::vector<std::string> dirs;
  if (name == "PKUNZIP") {
    // Only a target written as a directory (with its separator): anything else leaves the target to
    // what the archiver finds on the disk.
    if (i + 1 >= words.size()) return {};
    const std::string target = dos::ArgumentToDosPath(words[i + 1]);
    if (target.back() != '\\') return {};
    return {target};
  }
  if (name != "PKZIP") return {};
  std::vector<std::vector<std::string>> archives;  // each archive with the file specifications it takes
  // What follows the options: the archive and its file specifications, or with --each only
  // specifications, which every listed archive shares.
  std::vector<std::string> shared(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
  if (!each.empty()) {
    std::string list;
    if (dos::ReadWholeFile(each, list) != dos::kOk) return {};
    size_t start = 0;
    // Each line is an archive followed by its own files. A CR LF pair yields an empty piece
    // between its two characters, which the check for an empty line drops.
    while (start < list.size()) {
      size_t end = list.find_first_of("\r\n", start);
      if (end == std::string::npos) end = list.size();
      std::vector<std::string> line = dos::SplitParameters(list.substr(start, end - start));
      start = end + 1;
      if (!line.empty()) archives.push_back(line);
    }
  } else if (!shared.empty()) {
    archives.push_back({shared.front()});
    shared.erase(shared.begin());
  }
  if (archives.empty()) return {};
  // Without -M only the archive's directory counts. With it, "-M OUT\A.ZIP IN\B.DAT" gives "OUT\"
  // and "IN\". A directory may appear more than once.
  for (const std::vector<std::string>& line : archives) {
    dirs.push_back(DirectoryOf(dos::ArgumentToDosPath(line.front())));
    if (move)
      for (size_t w = 1; w < line.size(); ++w) dirs.push_back(DirectoryOf(dos::ArgumentToDosPath(line[w])));
  }
  if (move)
    for (const std::string& files : shared) dirs.push_back(DirectoryOf(dos::ArgumentToDosPath(files)));
  return dirs;
}

uint16_t RunProgram(const std::string& program, const std::string& parameters, uint8_t& exit_code) {
  exit_code = 0;
  int child_code = 0;
  int error = dos::Exec(program, parameters, child_code);
  if (error == 0) exit_code = ExitByte(child_code);
  return static_cast<uint16_t>(error);
}

bool IsOwnArchiver(const std::string& program) {
  std::string host;
  return dos::FindProgram(program, host) == dos::kOk && dos::IsBesideThisProgram(host);
}

uint16_t RunArchiver(const std::string& program, const std::string& with_password,
                     const std::string& without_password, const std::string& password,
                     const std::string& output_path, uint8_t& exit_code) {
  dos::ExecOptions options;
  options.output_file = output_path;
  std::string parameters = with_password;
  exit_code = 0;
  // The program found once: the one that was checked is the one that runs.
  std::string host;
  int error = dos::FindProgram(program, host);
  if (error != dos::kOk) return static_cast<uint16_t>(error);
  // Another program keeps the text with the password and an empty list of changes, which counts as
  // one that may change anything.
  if (dos::IsBesideThisProgram(host)) {
    if (!password.empty()) {
      options.secret = password;
      parameters = without_password;
    }
    // This must come after the parameter text is chosen, because the changes are read from the
    // words the archiver will really get.
    options.changes = ArchiverChanges(host, parameters);
  }
  int child_code = 0;
  error = dos::ExecFound(host, parameters, child_code, options);
  if (error == 0) exit_code = ExitByte(child_code);
  return static_cast<uint16_t>(error);
}

// Clearing exit_code first keeps an old value from passing for this child's code when the start
// fails.
uint16_t RunCommand(const std::string& command_line, uint8_t& exit_code) {
  exit_code = 0;
  int child_code = 0;
  int error = dos::ExecCommand(command_line, child_code);
  if (error == 0) exit_code = ExitByte(child_code);
  return static_cast<uint16_t>(error);
}

}  // namespace dosutil
