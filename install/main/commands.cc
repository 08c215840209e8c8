// The archive commands of the installer: install, upgrade, extract and list.
#include "install/main/commands.h"

#include "dos/ascii.h"
#include "dos/screen/screen.h"
#include "install/console/console.h"
#include "install/ini/ini.h"

namespace installer {

using qub::ByteSink;
using qub::ByteSource;
using qub::HeaderResult;
using qub::MemberHeader;

namespace {

// Walks the archive member by member to install, extract or list, reporting on the console. Each
// command opens the archive, then alternates ReadMemberHeader with either decoding or skipping,
// because a file member's data must be passed before the next header can be read. For an install,
// the file list and the overwrite question decide which of the two happens. The InstallRun carries
// the list, the "always" answer and the failure flag between the steps.
constexpr const char* kOverwriteQuestion = "|03exists.  overwrite? (yes/no/rename/always) :";
constexpr const char* kNewNamePrompt = "\n|03enter new file name: ";
constexpr const char* kUnsafeName = "|04refused: the name leaves the current directory\n";
// The one limit for names from the file list, names typed at the rename prompt and the new name of
// an extract.
constexpr size_t kMaxNewName = 13;

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  dos::File file;
  // A file counts as existing when it can be opened for reading.
  return dos::Open(name, dos::Access::Read, file) == 0;
}

void ShowProgress(const std::string& text) { console::PipeWrite(text); }

// The message for a header that cannot be used; the command ends after it.
void ReportDamagedHeader(HeaderResult result) {
  if (result == qub::kHeaderCutShort) {
    console::PipeWrite("|04archive damaged: member header cut short\n");
  } else {
    console::PipeWrite("|04archive damaged: bad size in member header\n");
  }
}

// Sets the written file's date and time from the header, when the file can be opened again.
void SetDateAndTime(const std::string& name, const MemberHeader& header) {
  {
    dos::File file;
    if (dos::Open(name, dos::Access::ReadWrite, file) != 0) return;
  }
  dos::SetFileTime(name, dos::UnpackDateTime(header.file_date, header.file_time));
}

// The decoder's two fatal messages, as plain text on standard output. In line mode they follow what
// the screen has shown, on the member's line; at a terminal the screen is given back first, so the
// message stays readable after the program has ended.
void FatalMessage(const std::string& message) {
  if (dos::CurrentScreenMode() == dos::ScreenMode::Line) {
    dos::ScreenEcho(message + "\n");
    dos::StopScreen();
    return;
  }
  dos::StopScreen();
  dos::ConsoleWrite(message + "\n");
  dos::ConsoleFlush();
}

// Decodes the member into the open file and closes it; false when writing failed (disk full).
bool DecodeInto(ByteSource& archive, dos::File& file) {
  // Set before decoding starts, so that a fatal message from DecodeMember goes through
  // FatalMessage and the screen is stopped in the right order.
  qub::SetFatalOutput(FatalMessage);
  ByteSink sink;
  qub::SinkToFile(sink, file);
  qub::DecodeMember(archive, sink, ShowProgress);
  // Closed even after a write error, and the result is kept because a failing close also means the
  // file may not be whole.
  const int closed = dos::Close(file);
  return sink.error == 0 && closed == 0;
}

// Drops one leading '/', the mark of a directory member: "/DATA" gives "DATA", and "DATA" stays as
// it is.
std::string DirectoryOf(const std::string& name) { return !name.empty() && name[0] == '/' ? name.substr(1) : name; }

}  // namespace

// ---------------------------------------------------------------------------------------------------

void LoadFileList(InstallRun& run, const std::string& section) {
  FileListRecord& list = run.FileList;
  // Emptied first, so entries of an earlier install or upgrade don't linger. When the section is
  // missing the list stays empty and LookupMode answers Ask for every name.
  list = FileListRecord{};
  ini::IniReader reader;
  if (int rc = ini::OpenIni(run.IniPath, reader); rc != 0) ini::EndWithoutIni(run.IniPath, rc);
  std::string line;
  bool found = false;
  while (ini::ReadIniLine(reader, line)) {
    if (ini::IsHeaderOf(line, section)) {
      found = true;
      break;
    }
  }
  if (!found) return;
  // The count is tested before the read, so a full list of 75 stops without taking another line,
  // and the index below stays in range.
  while (list.count < kFileListSize && ini::ReadIniLine(reader, line)) {
    if (!line.empty() && line[0] == ':') break;
    const std::string body = ini::WithoutLineEnd(line);
    // A blank line takes an entry too, with an empty name and mode Ask.
    FileListEntry& entry = list.entries[list.count++];
    // The name starts at the third character, after the mode letter and a separator: "o GAME.EXE"
    // gives "GAME.EXE" with mode Update.
    entry.name = body.size() > 2 ? body.substr(2, kMaxNewName) : std::string();
    // The letters are compared as lower case only, so a line starting with 'O' or 'S' gets Ask
    // like any other letter.
    entry.mode = body.empty() ? Ask : body[0] == 'o' ? Update : body[0] == 's' ? Skip : Ask;
  }
}

UpdateMode LookupMode(const FileListRecord& list, const std::string& name) {
  for (size_t i = 0; i < list.count; ++i) {
    if (dos::SameIgnoringCase(list.entries[i].name, name)) return list.entries[i].mode;
  }
  return Ask;
}

namespace {

// The overwrite question for a file that exists: false when the answer is no. "always" holds for the
// rest of the run; "rename" asks for the name to write instead.
bool OverwriteAnswered(InstallRun& run, std::string& target) {
  console::PipeWrite(kOverwriteQuestion);
  // AskKey returns the upper-case letter whichever case was typed, so comparing with capitals is
  // enough.
  const char key = console::AskKey("YNAR");
  if (key == 'N') return false;
  if (key == 'A') run.AlwaysOverwrite = true;
  if (key == 'R') {
    console::PipeWrite(kNewNamePrompt);
    // The current name is offered for editing and target is changed in place. If it is left empty,
    // CreateMemberFile turns it down.
    console::EditLine(target, static_cast<int>(kMaxNewName));
  }
  return true;
}

// Opens the INI file's archive for reading, or says that it is missing.
bool OpenArchive(InstallRun& run, dos::File& file, ByteSource& archive) {
  if (int rc = dos::Open(run.ArchivePath, dos::Access::Read, file); rc != 0) {
    console::PipeWriteFormat("|04No .QUB to blowup! (%s: %s)\n", run.ArchivePath.c_str(), dos::ErrorMeaning(rc));
    run.CommandFailed = true;
    return false;
  }
  qub::SourceFromFile(archive, file);
  return true;
}

// Creates a member's file. Never the archive being read, in any spelling: that would empty it.
bool CreateMemberFile(const InstallRun& run, const std::string& target, dos::File& file) {
  // The tests run left to right, so Create, which would empty an existing file, is reached only
  // when the target is not the archive.
  return !target.empty() && !dos::SameFile(target, run.ArchivePath) && dos::Create(target, file) == 0;
}

}  // namespace

bool InstallMember(InstallRun& run, ByteSource& archive) {
  MemberHeader header;
  const HeaderResult result = qub::ReadMemberHeader(archive, header);
  // Tested before the name is printed, since at the end of the archive there is no member to show.
  if (result == qub::kArchiveEnd) return false;
  console::PipeWriteFormat("|14%-13s |06", header.name.c_str());
  if (result != qub::kHeaderOk) {
    ReportDamagedHeader(result);
    return false;
  }
  // Comes before the directory branch and the existence test, so a refused name creates neither a
  // directory nor a file. The run goes on with the next member.
  if (!qub::IsSafeMemberName(header.name)) {
    console::PipeWrite(kUnsafeName);
    qub::SkipStream(archive, header);
    return true;
  }
  if (header.directory) {
    const std::string dir = DirectoryOf(header.name);
    console::PipeWriteFormat("dir |14%-13s\n", dir.c_str());
    dos::MakeDirectory(dir);
    return true;
  }

  // Kept apart from header.name because the rename answer changes it, while the file list is
  // looked up by the name in the archive.
  std::string target = header.name;
  if (FileExists(header.name)) {
    // The list outranks the "always" answer: a file marked 's' is skipped even after "always", and
    // one marked 'o' is written without a question. Only Ask reaches the question.
    const UpdateMode mode = LookupMode(run.FileList, header.name);
    if (mode == Update) {
      console::PipeWrite("|07- updating - |06");
    } else if (mode == Skip) {
      console::PipeWrite("|07- skipping (no update required)\n");
      qub::SkipStream(archive, header);
      return true;
    } else if (!run.AlwaysOverwrite && !OverwriteAnswered(run, target)) {
      qub::SkipStream(archive, header);
      return true;
    }
  }

  dos::File file;
  // The member's data is not skipped here, because returning false ends the run and no further
  // header is read.
  if (!CreateMemberFile(run, target, file)) {
    console::PipeWriteFormat("|04Couldn't open %s\n", target.c_str());
    run.CommandFailed = true;
    return false;
  }
  if (!DecodeInto(archive, file)) {
    console::PipeWriteFormat("|04Couldn't write all of %s (disk full?)\n", target.c_str());
    run.CommandFailed = true;
    return false;
  }
  // Done after DecodeInto has closed the file, since later writing would change the time again.
  SetDateAndTime(target, header);
  console::PipeWriteFormat("%ldb ", static_cast<long>(header.unpacked_size));
  console::PipeWrite("|15done.\n");
  return true;
}

void RunInstall(InstallRun& run, RunKind kind) {
  const bool upgrade = kind == RunKind::Upgrade;
  ini::ShowSection(run.IniPath, upgrade ? "Upgrade" : "Install");
  console::PipeWrite(upgrade ? "\n|07Are you sure you wish to upgrade? (y/n):"
                             : "\n|07Are you sure you wish to run the install now? (y/n):");
  // Asked before the file list is loaded and the archive opened, so a "no" leaves the disk
  // untouched.
  if (console::AskKey("YN") == 'N') {
    console::PipeWrite(upgrade ? "\n|04Upgrade aborted.\n" : "\n|04Installation aborted.\n");
    return;
  }
  LoadFileList(run, upgrade ? "UPGRADE.FILES" : "INSTALL.FILES");
  // An "always" given in an earlier command must not carry over into this one.
  run.AlwaysOverwrite = false;
  {
    // The inner scope ends the archive's file and source before the closing section is shown.
    dos::File file;
    ByteSource archive;
    if (!OpenArchive(run, file, archive)) return;
    // The body is empty because InstallMember does the work and its result says whether to go on.
    while (InstallMember(run, archive)) {
    }
  }
  ini::ShowSection(run.IniPath, upgrade ? "UpgradeDone" : "InstallDone");
}

void ExtractMember(InstallRun& run, const std::string& member, const std::string& new_name) {
  dos::File file;
  ByteSource archive;
  if (!OpenArchive(run, file, archive)) return;
  MemberHeader header;
  for (;;) {
    const HeaderResult result = qub::ReadMemberHeader(archive, header);
    if (result == qub::kArchiveEnd) {
      console::PipeWrite("|04file not found!\n");
      return;
    }
    if (result != qub::kHeaderOk) {
      ReportDamagedHeader(result);
      return;
    }
    // The whole stored name is compared, so a directory is found only with its leading '/'. On a
    // match the loop stops without skipping, which leaves the archive at the data DecodeInto
    // needs.
    if (dos::SameIgnoringCase(header.name, member)) break;
    qub::SkipStream(archive, header);
  }
  if (new_name.size() > kMaxNewName) {
    console::PipeWrite("|04new name too long (13 characters at most)\n");
    return;
  }
  // The stored name is checked only when it is the one to be used; a given new name replaces it.
  if (new_name.empty() && !qub::IsSafeMemberName(header.name)) {
    console::PipeWriteFormat("|14%-13s |06", header.name.c_str());
    console::PipeWrite(kUnsafeName);
    return;
  }
  std::string target = new_name.empty() ? header.name : new_name;
  // A directory member makes a directory, under a new name with or without its '/'.
  if (header.directory || (!target.empty() && target[0] == '/')) {
    console::PipeWriteFormat("|14%-13s\n", target.c_str());
    // DirectoryOf makes "/DATA" and "DATA" create the same directory.
    dos::MakeDirectory(DirectoryOf(target));
    return;
  }
  if (FileExists(target) && !OverwriteAnswered(run, target)) return;
  dos::File out;
  if (!CreateMemberFile(run, target, out)) {
    console::PipeWriteFormat("|04Couldn't write to %s\n", target.c_str());
    run.CommandFailed = true;
    return;
  }
  console::PipeWriteFormat("|06Extracting %s\n", target.c_str());
  const bool written = DecodeInto(archive, out);
  dos::Close(file);
  if (!written) {
    console::PipeWriteFormat("|04Couldn't write all of %s (disk full?)\n", target.c_str());
    run.CommandFailed = true;
    return;
  }
  SetDateAndTime(target, header);
  console::PipeWriteFormat("(%ld bytes) ", static_cast<long>(header.unpacked_size));
  console::PipeWrite("|15Done.\n");
}

void ListArchive(InstallRun& run) {
  dos::File file;
  ByteSource archive;
  if (!OpenArchive(run, file, archive)) return;
  long count = 0;
  uint32_t total = 0;  // 32-bit, wrapping as the shown figure does
  for (;;) {
    MemberHeader header;
    const HeaderResult result = qub::ReadMemberHeader(archive, header);
    if (result == qub::kArchiveEnd) {
      // The sum is shown as a signed 32-bit number: 3000000000 bytes would appear as -1294967296.
      console::PipeWriteFormat("\n|14%ld total bytes\n\n", static_cast<long>(static_cast<int32_t>(total)));
      break;
    }
    if (result != qub::kHeaderOk) {
      // An odd count means the current line holds one member and is still open, so it is ended
      // before the message.
      if (count % 2 == 1) console::PipeWrite("\n");
      ReportDamagedHeader(result);
      return;
    }
    if (header.directory) {
      console::PipeWriteFormat("|15%14s  |06-- |07      directory  ", header.name.c_str());
    } else {
      console::PipeWriteFormat("|15%14s  |06-- |07%9ld bytes  ", header.name.c_str(),
                               static_cast<long>(header.unpacked_size));
    }
    ++count;
    if (count % 2 == 0) console::PipeWrite("\n");
    // 28 members are 14 full lines, so the pause always falls on a fresh line. Quitting leaves the
    // loop here, without the total.
    if (count % 28 == 0 && console::PagePause()) break;
    // Moves past the data to the next header; the listing itself needs only the headers.
    qub::SkipStream(archive, header);
    total += static_cast<uint32_t>(header.unpacked_size);
  }
  if (count % 2 == 1) console::PipeWrite("\n");
}

}  // namespace installer
