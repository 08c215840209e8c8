// IBBS.CFG and the work directories.
#include "dos/ascii.h"
#include "link/transport/settings.h"

#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/transport/log.h"
#include "link/transport/runlock.h"
#include "link/transport/signing.h"

namespace transport {

// Reads the six lines of IBBS.CFG, checks each by its own rule, and prepares the directories that
// packets pass through. CheckLinkConfigLine holds the rules; the reading of the file and the
// search for the log file both go through it, so a line is judged the same way in either.
// SetWorkDirNames has to run before LoadLinkSettings, which normalises and creates those
// directories. LoadLinkSettings takes the run lock once IBBS.CFG has passed, and creates
// directories and narrows permissions only after that.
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

const char* const kLineNames[7] = {"", "To Address", "Send Filename", "Inbound directory", "Zip password",
                                   "Log File", "From Address"};

// Only the form of the name counts, so both "exists" and "missing" pass. NODE1 is accepted;
// NODE1.ZIP is refused for its extension, because the packet path adds .ZIP itself.
bool SendFilenameValid(const std::string& name) {
  dosutil::FileNameCode code = dosutil::CheckFileName(name);
  return (code == dosutil::kNameValidExists || code == dosutil::kNameValidMissing) &&
         dosutil::DirPart(name).empty() && dosutil::ExtPart(name).empty() && !dosutil::NamePart(name).empty();
}

// Expects the trailing backslash that CheckLinkConfigLine adds: with it the whole text is the
// directory part. Without it the last directory would be taken for a file name and refused.
bool InboundDirValid(const std::string& dir) {
  return !dosutil::DirPart(dir).empty() && dosutil::NamePart(dir).empty() && dosutil::ExtPart(dir).empty() &&
         dosutil::DirExists(dir);
}

bool LogFileValid(const std::string& path) {
  dosutil::FileNameCode code = dosutil::CheckFileName(path);
  return code == dosutil::kNameValidExists || code == dosutil::kNameEmpty || code == dosutil::kNameValidMissing;
}

// Why a name that CheckFileName refused is refused.
const char* NameFault(dosutil::FileNameCode code) {
  switch (code) {
    case dosutil::kNameBadDrive: return "the only drive is C:";
    case dosutil::kNameBadDirChars: return "a character that DOS names cannot hold in the directory";
    case dosutil::kNameNoDirectory: return "its directory does not exist";
    case dosutil::kNameEmpty: return "no file name";
    case dosutil::kNameBadChars: return "a character that DOS names cannot hold";
    case dosutil::kNameTooLong:
    case dosutil::kNameExtTooLong: return "names are 8.3 (8 characters, a dot and 3 more)";
    case dosutil::kNameHidden: return "a directory or a hidden file";
    default: return "not a file name";
  }
}

// What is wrong with a line that failed its check, with the value as the line holds it.
std::string LineFault(int line, bool missing, const std::string& raw, const std::string& value) {
  // Tested before the empty line, because a missing line also arrives with an empty raw text and
  // would get the wrong reason.
  if (missing) return "the file ends before this line";
  if (raw.empty() && line != 5) return "the line is empty";
  switch (line) {
    case 2: {
      dosutil::FileNameCode code = dosutil::CheckFileName(value);
      // Directory and extension are looked at before the code, so OUT\NODE1 is answered with the
      // rule for bare names and not with a fault of its directory.
      if (!dosutil::DirPart(value).empty()) return raw + ": a bare name, without a directory";
      if (!dosutil::ExtPart(value).empty()) return raw + ": a bare name, without an extension (.ZIP is added)";
      if (code != dosutil::kNameValidExists && code != dosutil::kNameValidMissing) return raw + ": " + NameFault(code);
      return raw + ": not a packet name";
    }
    case 3: {
      // Drops the added backslash, so that a plain file standing where the directory should be is
      // found and named as such.
      std::string bare = value.size() > 1 ? value.substr(0, value.size() - 1) : value;
      if (dosutil::FileExists(bare)) return raw + " is not a directory";
      return raw + " does not exist";
    }
    case 5: return raw + ": " + NameFault(dosutil::CheckFileName(value));
    default: return "not accepted";  // lines 1, 4 and 6 fail only when empty; line 4 is never shown
  }
}

}  // namespace

// The line number indexes the message table directly, so it must be 1 to 6.
std::string LinkConfigLineMessage(int line, bool missing, const std::string& raw, const std::string& value) {
  return std::string(kLinkConfigLineMessages[line]) + ": " + LineFault(line, missing, raw, value);
}

size_t LinkConfigLineLength(int line) {
  // The inbound directory and the log file are host paths, taken at any length the host allows.
  return line == 3 || line == 5 ? dos::kMaxPathText : dosutil::kMaxText;
}

const char* LinkConfigLineName(int line) { return line >= 1 && line <= 6 ? kLineNames[line] : ""; }

LinkLineCheck CheckLinkConfigLine(int line, const std::string& text, bool missing) {
  LinkLineCheck c;
  c.value = text;
  if (line == 2 || line == 5) c.value = dos::UpperCase(text);
  if (line == 3) c.value = dos::UpperCase(dosutil::AddBackslash(text));
  bool good = !missing;
  switch (line) {
    case 2: good = good && SendFilenameValid(c.value); break;
    case 3: good = good && InboundDirValid(c.value); break;
    case 5: good = good && LogFileValid(c.value); break;
    default: good = good && !c.value.empty();
  }
  c.good = good;
  if (!good) c.reason = LineFault(line, missing, text, c.value);
  return c;
}

// Reads the earlier lines too, each with its own length limit, as ReadLinkConfigLines does. An
// empty result can mean an empty line as well as one that could not be read.
std::string LinkConfigLine(int n) {
  dos::TextReader reader;
  if (dos::OpenText(kLinkConfigName, reader) != dos::kOk) return "";
  std::string value;
  for (int line = 1; line <= n; ++line) {
    if (dos::Eof(reader) || dos::ReadLine(reader, value, LinkConfigLineLength(line)) != dos::kOk) return "";
  }
  return value;
}

std::string LogFileOfLine5() {
  LinkLineCheck checked = CheckLinkConfigLine(5, LinkConfigLine(5), false);
  return checked.good && !checked.value.empty() ? checked.value : "";
}

int ReadLinkConfigLines(LinkConfigRecord& config) {
  config = LinkConfigRecord{};
  if (!dosutil::FileExists(kLinkConfigName)) {
    LogError(kLinkConfigNotFound);
    return -1;
  }
  dos::TextReader reader;
  int rc = dos::OpenText(kLinkConfigName, reader);
  if (rc != dos::kOk) dos::RunTimeError(rc, "opening", kLinkConfigName);

  std::string* fields[7] = {nullptr,           &config.ToAddress, &config.SendFilename, &config.InboundDir,
                            &config.ZipPassword, &config.LogFile, &config.FromAddress};
  for (int line = 1; line <= 6; ++line) {
    std::string raw;
    bool missing = dos::Eof(reader);
    if (!missing) {
      rc = dos::ReadLine(reader, raw, LinkConfigLineLength(line));
      if (rc != dos::kOk) dos::RunTimeError(rc, "reading", kLinkConfigName);
    }
    LinkLineCheck checked = CheckLinkConfigLine(line, raw, missing);
    // The log file is taken only once its line has passed (the run's log then writes there): the message
    // of line 5 itself goes to the screen.
    if (line != 5 || checked.good) *fields[line] = checked.value;
    if (!checked.good) {
      const std::string message = LinkConfigLineMessage(line, missing, raw, checked.value);
      LogError(message);
      if (line < 5) {
        if (std::string log = LogFileOfLine5(); !log.empty()) {
          config.LogFile = log;
          LogLine(message);
          config.LogFile.clear();
        }
      }
      return line;
    }
  }
  return 0;  // the file is closed as the reader goes
}

// Only a bad line ends the program. The -1 for a missing IBBS.CFG returns normally, with all
// fields empty.
void ReadLinkConfig(LinkConfigRecord& config) {
  if (ReadLinkConfigLines(config) > 0) dos::Exit(1);
}

void NormaliseDirNames(LinkContext& link) {
  WorkDirsRecord& dirs = link.Dirs;
  for (std::string* dir : {&dirs.OutFilesDir, &dirs.InFilesDir, &dirs.OutZipDir, &dirs.InZipDir,
                           &link.Config.InboundDir, &dirs.GameDir}) {
    *dir = dosutil::AddBackslash(dos::UpperCase(*dir));
  }
}

void CreateWorkDirs(const LinkContext& link) {
  const WorkDirsRecord& dirs = link.Dirs;
  for (const std::string* dir : {&link.Config.InboundDir, &dirs.InFilesDir, &dirs.OutFilesDir, &dirs.OutZipDir,
                                 &dirs.InZipDir}) {
    if (!dosutil::DirExists(*dir)) dosutil::MakeDirPath(*dir);
  }
  // What packets bring in (their key holds the zip password) is for this BBS's user only.
  for (const std::string* dir : {&dirs.InFilesDir, &dirs.InZipDir}) {
    bool narrowed = false;
    dos::MakeOwnerOnly(dir->substr(0, dir->size() - 1), narrowed);
  }
}

namespace {

// The log line appears only when the permissions were really changed, so a file that is already
// private stays unmentioned.
void KeepLinkConfigPrivate() {
  bool narrowed = false;
  if (dos::MakeOwnerOnly(kLinkConfigName, narrowed) == dos::kOk && narrowed)
    LogLine(std::string(" ") + kLinkConfigName + " holds the zip password and could be read by other users;"
            " now only its owner may read it");
}

}  // namespace

// IBBS.CFG comes before the lock, so that a failed wait can be reported in the log it names.
// LYNTER.CFG comes after it, because KEYGEN and TRUST rewrite that file under the same lock. The
// names are normalised before CreateWorkDirs, which relies on their backslashes.
void LoadLinkSettings(LinkContext& link) {
  link.Dirs.GameDir = dos::CurrentDirectory();
  ReadLinkConfig(link.Config);
  // One run at a time: nothing in the game directory changes before the lock is held.
  LockGameDirectory();
  KeepLinkConfigPrivate();
  LoadExtraSettings(link.Extra);
  NormaliseDirNames(link);
  CreateWorkDirs(link);
  RemoveStaleTemporaries(link);
}

}  // namespace transport
