// IBBS.CFG and the work directories.
#include "link/transport/settings.h"

#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/transport/log.h"
#include "link/transport/runlock.h"

namespace transport {

const char* const kLinkConfigLineMessages[7] = {
    "",
    "Error: Bad To Address in IBBS.CFG line 1",
    "Error: Bad Send Filename in IBBS.CFG line 2",
    "Error: Bad Inbound directory in IBBS.CFG line 3",
    "Zip password missing in IBBS.CFG line 4",
    "Error: Illegal Log File in IBBS.CFG line 5",
    "Error: Bad From Address in IBBS.CFG line 6",
};

void SetWorkDirNames(LinkContext& link) {
  WorkDirsRecord& dirs = link.Dirs;
  dirs.OutFilesDir = "OUTFILES\\";
  dirs.InFilesDir = "INFILES\\";
  dirs.OutZipDir = "OUTZIP\\";
  dirs.InZipDir = "INZIP\\";
}

namespace {

bool SendFilenameValid(const std::string& name) {
  uint8_t code = dosutil::CheckFileName(name);
  return (code == dosutil::kNameValidExists || code == dosutil::kNameValidMissing) &&
         dosutil::DirPart(name).empty() && dosutil::ExtPart(name).empty() && !dosutil::NamePart(name).empty();
}

bool InboundDirValid(const std::string& dir) {
  return !dosutil::DirPart(dir).empty() && dosutil::NamePart(dir).empty() && dosutil::ExtPart(dir).empty() &&
         dosutil::DirExists(dir);
}

bool LogFileValid(const std::string& path) {
  uint8_t code = dosutil::CheckFileName(path);
  return code == dosutil::kNameValidExists || code == dosutil::kNameEmpty || code == dosutil::kNameValidMissing;
}

}  // namespace

int ReadLinkConfigLines(LinkConfigRecord& config) {
  config = LinkConfigRecord{};
  SetLogFile("");
  if (!dosutil::FileExists(kLinkConfigName)) {
    LogError(kLinkConfigNotFound);
    return -1;
  }
  dos::TextReader reader;
  int rc = dos::OpenText(kLinkConfigName, reader);
  if (rc != dos::kOk) dos::RunTimeError(rc, "opening", kLinkConfigName);

  for (int line = 1; line <= 6; ++line) {
    std::string value;
    bool missing = dos::Eof(reader);
    if (!missing) {
      rc = dos::ReadLine(reader, value, 255);
      if (rc != dos::kOk) dos::RunTimeError(rc, "reading", kLinkConfigName);
    }
    bool good = !missing;
    switch (line) {
      case 1:
        config.ToAddress = value;
        good = good && !value.empty();
        break;
      case 2:
        value = dosutil::UpCaseText(value);
        config.SendFilename = value;
        good = good && SendFilenameValid(value);
        break;
      case 3:
        value = dosutil::UpCaseText(dosutil::AddBackslash(value));
        config.InboundDir = value;
        good = good && InboundDirValid(value);
        break;
      case 4:
        config.ZipPassword = value;
        good = good && !value.empty();
        break;
      case 5:
        value = dosutil::UpCaseText(value);
        good = good && LogFileValid(value);
        if (good) {  // the message of line 5 itself still goes to the screen
          config.LogFile = value;
          SetLogFile(value);
        }
        break;
      case 6:
        config.FromAddress = value;
        good = good && !value.empty();
        break;
    }
    if (!good) {
      LogError(kLinkConfigLineMessages[line]);
      return line;
    }
  }
  return 0;  // the file is closed as the reader goes
}

void ReadLinkConfig(LinkConfigRecord& config) {
  if (ReadLinkConfigLines(config) > 0) dos::Exit(1);
}

void NormaliseDirNames(LinkContext& link) {
  WorkDirsRecord& dirs = link.Dirs;
  for (std::string* dir : {&dirs.OutFilesDir, &dirs.InFilesDir, &dirs.OutZipDir, &dirs.InZipDir,
                           &link.Config.InboundDir, &dirs.GameDir}) {
    *dir = dosutil::AddBackslash(dosutil::UpCaseText(*dir)).substr(0, dosutil::kMaxDir);
  }
}

void CreateWorkDirs(const LinkContext& link) {
  const WorkDirsRecord& dirs = link.Dirs;
  for (const std::string* dir : {&link.Config.InboundDir, &dirs.InFilesDir, &dirs.OutFilesDir, &dirs.OutZipDir,
                                 &dirs.InZipDir}) {
    if (!dosutil::DirExists(*dir)) dosutil::MakeDirPath(*dir);
  }
}

void LoadLinkSettings(LinkContext& link) {
  link.Dirs.GameDir = dos::CurrentDirectory();
  ReadLinkConfig(link.Config);
  // One run at a time: nothing in the game directory changes before the lock is held.
  LockGameDirectory();
  NormaliseDirNames(link);
  CreateWorkDirs(link);
  RemoveStaleTemporaries(link);
}

}  // namespace transport
