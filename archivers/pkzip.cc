// pkzip: adds files to a ZIP archive the way the DOS packer does for the link kit.
//
//   pkzip [-A] [-M] [-S<password>] archive filespec...
//   pkzip [-A] [-M] [-S<password>] --each=LIST filespec...
//
// -A adds and replaces members of the same name, -M moves (the files are deleted once the archive is
// safely on disk), -S encrypts with the password (a bare -S: none). The archive is written anew beside
// the old one and renamed over it, so a failure leaves the old archive whole.
//
// --each makes many archives that share the files of the command line: each line of LIST names one
// archive and its own file specifications. The shared files are read, compressed and encrypted once;
// each archive gets their bytes and its own files, and all of them reach the disk in one pass of syncs.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "archivers/zipformat.h"
#include "dos/dos.h"

namespace archivers {
namespace {

// One archive to be made or updated, and the file specifications of its own (besides the shared ones).
struct Target {
  std::string archive;                // DOS path
  std::vector<std::string> patterns;  // DOS file patterns
  std::string old_bytes;              // the archive as it is, when it exists
  std::vector<OldMember> old;
};

struct ZipOptions {
  bool move = false;
  std::string password;
  bool bare_password = false;         // -S without text
  std::string archive;                // DOS path; empty with --each
  std::string each;                   // the list of archives (--each=LIST), DOS path
  std::vector<std::string> patterns;  // DOS file patterns every archive gets
};

struct Source {
  std::string path;  // DOS path of the file
  std::string name;  // member name (upper-case 8.3)
  dos::DateTime time;
  uint8_t attributes = 0;
  uint32_t size = 0;
};

// A file read and encoded as a member.
struct Added {
  Source source;
  EncodedMember member;
};

// Archives written in one pass of syncs: as many as may be open at once without nearing the host's
// limit of open files.
constexpr size_t kArchivesPerPass = 64;

int g_result = kZipOk;
bool g_each = false;  // --each: a problem with one archive leaves it out and the others are made

void Problem(int code, const std::string& text) {
  dos::ConsoleWriteLine("pkzip: " + text);
  if (code > g_result) g_result = code;
}

[[noreturn]] void Fail(int code, const std::string& text) {
  Problem(code, text);
  dos::Exit(code);
}

// A problem that stops the making of one archive: it ends the program, unless there are others to make.
void ArchiveProblem(int code, const std::string& text) {
  if (!g_each) Fail(code, text);
  Problem(code, text);
}

const char kUsage[] = "usage: pkzip [-A] [-M] [-S<password>] archive filespec... | --each=LIST filespec...";

const char kHelp[] =
    "usage: pkzip [-A] [-M] [-S<password>] archive filespec...\n"
    "       pkzip [-A] [-M] [-S<password>] --each=LIST filespec...\n"
    "Adds the files to the ZIP archive as the DOS packer does for lynter (man pkzip).\n"
    "  -A            add, replacing members of the same name\n"
    "  -M            move: delete the files once the archive is safely on disk\n"
    "  -S<password>  encrypt with the password\n"
    "  --each=LIST   every archive LIST names (one a line, with its own file specifications) gets the\n"
    "                files, compressed once for all of them\n"
    "  -h, --help    this text\n"
    "  --version     the version of the program\n";

bool ParseArguments(int argc, char** argv, ZipOptions& o) {
  int i = 1;
  const std::string each = "--each=";
  for (; i < argc && argv[i][0] == '-'; ++i) {
    char letter = argv[i][1];
    if (std::string(argv[i]).compare(0, each.size(), each) == 0) {
      o.each = dos::ArgumentToDosPath(argv[i] + each.size());
      if (o.each.empty()) return false;
      continue;
    }
    if ((letter == 'S' || letter == 's')) {
      o.password = TakePassword(argv[i]);
      o.bare_password = o.password.empty();
      continue;
    }
    if (argv[i][2] != '\0') return false;
    if (letter == 'A' || letter == 'a')
      continue;
    else if (letter == 'M' || letter == 'm')
      o.move = true;
    else
      return false;
  }
  if (argc - i < (o.each.empty() ? 2 : 1)) return false;
  if (o.each.empty()) o.archive = ArchivePath(argv[i++]);
  for (; i < argc; ++i) o.patterns.push_back(dos::ArgumentToDosPath(argv[i]));
  return true;
}

// The words of a line, split at blanks and tabs.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = line.find_first_of(" \t", at);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// The archives of an --each list: "archive filespec..." a line (lines without words are passed over).
std::vector<Target> ReadTargets(const std::string& list) {
  std::string text;
  int rc = dos::ReadWholeFile(list, text);
  if (rc != dos::kOk) Fail(kZipBadParameters, Printable(list) + ": the list of archives cannot be read (" +
                                                  dos::ErrorMeaning(rc) + ")");
  std::vector<Target> targets;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> words = Words(text.substr(start, end - start));
    start = end + 1;
    if (words.empty()) continue;
    Target t;
    t.archive = ArchivePath(words[0]);
    for (size_t w = 1; w < words.size(); ++w) t.patterns.push_back(dos::ArgumentToDosPath(words[w]));
    targets.push_back(std::move(t));
  }
  if (targets.empty()) Fail(kZipBadParameters, Printable(list) + ": the list names no archive");
  return targets;
}

// Checks an archive that exists and takes its members, to be kept as they are. False (reported) when it
// cannot be updated.
bool LoadOld(Target& t) {
  std::string host;
  int rc = dos::ToHostPath(t.archive, host);
  if (rc != dos::kOk) {
    ArchiveProblem(kZipArchiveNotFound, Printable(t.archive) + ": " + dos::ErrorMeaning(rc));
    return false;
  }
  uint8_t attributes = 0;
  if (dos::GetAttributes(t.archive, attributes) != dos::kOk) return true;  // made new
  if (attributes & dos::kAttrDirectory) {
    ArchiveProblem(kZipArchiveNotFound, Printable(t.archive) + ": is a directory");
    return false;
  }
  if (attributes & dos::kAttrReadOnly) {
    ArchiveProblem(kZipReadOnly, Printable(t.archive) + ": archive is read-only");
    return false;
  }
  rc = dos::ReadWholeFile(t.archive, t.old_bytes);
  if (rc != dos::kOk) {
    ArchiveProblem(rc == dos::kAccessDenied ? kZipReadOnly : kZipDamaged,
                   Printable(t.archive) + ": " +
                       (rc == dos::kAccessDenied ? std::string("archive cannot be read") : dos::ErrorMeaning(rc)));
    return false;
  }
  if (!ReadDirectory(t.old_bytes, t.old)) {
    ArchiveProblem(kZipDamaged, Printable(t.archive) + ": error in the ZIP file; left unchanged");
    return false;
  }
  return true;
}

bool IsTarget(const std::string& path, const std::vector<Target>& targets) {
  for (const Target& t : targets)
    if (dos::SameFile(path, t.archive)) return true;
  return false;
}

// The files the specifications name, each member name once: appended to `found`, which may hold the
// shared files already. No archive being made is taken.
void Gather(const std::vector<std::string>& patterns, const std::vector<Target>& targets, std::vector<Source>& found) {
  for (const std::string& pattern : patterns) {
    dos::FindData fd;
    int rc = dos::FindFirst(pattern, 0, fd);
    if (rc == dos::kPathNotFound || rc == dos::kInvalidDrive) {
      Problem(kZipBadName, Printable(pattern) + ": bad file specification (" + dos::ErrorMeaning(rc) + ")");
      continue;
    }
    std::string dir = DirectoryPart(pattern);
    for (; rc == dos::kOk; rc = dos::FindNext(fd)) {
      Source s{dir + fd.name, fd.name, fd.time, fd.attributes, fd.size};
      if (IsTarget(s.path, targets)) continue;
      bool duplicate = false;
      for (const Source& f : found) {
        if (f.name != s.name) continue;
        duplicate = true;
        if (!dos::SameFile(f.path, s.path))
          Problem(kZipBadName, Printable(s.path) + ": another file named " + s.name + " is already added; skipped");
      }
      if (!duplicate) found.push_back(s);
    }
  }
}

std::string RandomBytes(std::random_device& rd, size_t n) {
  std::string r;
  while (r.size() < n) {
    unsigned v = rd();
    for (int i = 0; i < 4 && r.size() < n; ++i) r.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  return r;
}

// Reads, deflates and encrypts the sources from `first` on; a file that is gone or may not be read is
// reported and left out.
void Encode(const std::vector<Source>& sources, size_t first, const std::string& password, std::random_device& rd,
            std::vector<Added>& added) {
  for (size_t i = first; i < sources.size(); ++i) {
    const Source& s = sources[i];
    if (s.size > kMemberLimit) {
      Problem(kZipCannotOpen, Printable(s.path) + ": larger than 64 MiB; not added");
      continue;
    }
    NewMember m;
    int rc = dos::ReadWholeFile(s.path, m.data);
    // A file that is gone or may not be read is left out; one the disk cannot give back (an I/O error)
    // ends the run with nothing written, so no archive goes out without it.
    if (rc != dos::kOk && rc != dos::kFileNotFound && rc != dos::kPathNotFound && rc != dos::kAccessDenied)
      dos::RunTimeError(rc, "reading", Printable(s.path));
    if (rc != dos::kOk) {
      Problem(kZipCannotOpen, Printable(s.path) + ": could not open file (" + dos::ErrorMeaning(rc) + ")");
      continue;
    }
    m.name = s.name;
    dos::DateTime t = s.time;
    if (t.year < 1980) t = dos::DateTime();  // DOS dates begin in 1980
    m.dos_date = dos::PackDate(t);
    m.dos_time = dos::PackTime(t);
    m.attributes = s.attributes & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive);
    Added a{s, EncodedMember()};
    if (!EncodeMember(m, password, kDeflateLevel, RandomBytes(rd, 11), a.member))
      Fail(kZipCannotOpen, Printable(s.path) + ": could not compress");
    added.push_back(std::move(a));
  }
}

// Order: old members in place, replaced ones where they were, new names at the end.
std::vector<Slot> Order(const std::vector<OldMember>& old, const std::vector<EncodedMember>& fresh) {
  std::vector<Slot> order;
  std::vector<bool> placed(fresh.size(), false);
  for (size_t i = 0; i < old.size(); ++i) {
    Slot slot{false, i};
    for (size_t k = 0; k < fresh.size(); ++k) {
      if (!placed[k] && dos::UpperCase(old[i].name) == fresh[k].name) {
        slot = Slot{true, k};
        placed[k] = true;
        break;
      }
    }
    bool dropped = false;  // an old duplicate of a name already replaced
    if (!slot.is_new)
      for (size_t k = 0; k < fresh.size(); ++k)
        if (placed[k] && dos::UpperCase(old[i].name) == fresh[k].name) dropped = true;
    if (!dropped) order.push_back(slot);
  }
  for (size_t k = 0; k < fresh.size(); ++k)
    if (!placed[k]) order.push_back(Slot{true, k});
  return order;
}

// Lays out one archive from its old members, the shared members and its own, and writes it to a
// replacement beside it. False (reported) when it cannot be made.
bool WriteArchive(const Target& t, const std::vector<Added>& shared, const std::vector<Added>& own,
                  dos::Replacement& r) {
  std::vector<EncodedMember> fresh;
  for (const std::vector<Added>* part : {&shared, &own})
    for (const Added& a : *part) fresh.push_back(a.member);
  if (fresh.empty()) return false;  // nothing could be read: reported with each file
  std::string bytes;
  if (!LayOut(t.old_bytes, t.old, fresh, Order(t.old, fresh), bytes)) {
    ArchiveProblem(kZipTooManyFiles, Printable(t.archive) + ": too many or too large files for one archive");
    return false;
  }
  int rc = dos::BeginReplace(t.archive, r);
  if (rc != dos::kOk) {
    if (rc == dos::kAccessDenied)
      ArchiveProblem(kZipReadOnly, Printable(t.archive) + ": cannot be written (access denied)");
    else
      ArchiveProblem(kZipArchiveNotFound, Printable(t.archive) + ": " + dos::ErrorMeaning(rc));
    return false;
  }
  rc = dos::WriteReplacement(r, bytes);
  if (rc != dos::kOk) {
    dos::Abandon(r);
    ArchiveProblem(kZipDiskFull, Printable(t.archive) + ": disk full or write error (" + dos::ErrorMeaning(rc) +
                                     "); archive left as it was");
    return false;
  }
  return true;
}

int Run(int argc, char** argv) {
  dos::SetProgramName("pkzip");
  dos::TakeStandardOptions(argc, argv, kHelp);
  dos::LookupScope lookups;
  ZipOptions o;
  if (!ParseArguments(argc, argv, o)) {
    dos::ErrorWriteLine(kUsage);
    return kZipBadParameters;
  }
  if (!TakeHandedPassword(o.bare_password, o.password))
    Fail(kZipBadParameters, "the password descriptor cannot be read");
  g_each = !o.each.empty();

  // The existing archives, if any: checked, then their members are carried over as they are.
  std::vector<Target> targets;
  bool all_made = true;  // -M deletes the files only when every archive was made
  if (g_each) {
    for (Target& t : ReadTargets(o.each)) {
      if (LoadOld(t))
        targets.push_back(std::move(t));
      else
        all_made = false;
    }
  } else {
    targets.push_back(Target{o.archive, {}, {}, {}});
    LoadOld(targets.back());
  }

  // The shared files are compressed once; an archive's own files (none without --each) as it is made.
  std::vector<Source> sources;
  Gather(o.patterns, targets, sources);
  bool any = !sources.empty();
  std::vector<std::vector<Source>> own(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    own[i] = sources;
    Gather(targets[i].patterns, targets, own[i]);
    any = any || own[i].size() > sources.size();
  }
  if (!any) Fail(kZipNothingToAdd, "no files were found to add");

  std::random_device rd;
  std::vector<Added> shared;
  Encode(sources, 0, o.password, rd, shared);
  std::vector<Source> moved;  // what -M deletes once every archive is made
  for (const Added& a : shared) moved.push_back(a.source);
  for (size_t first = 0; first < targets.size(); first += kArchivesPerPass) {
    const size_t end = std::min(targets.size(), first + kArchivesPerPass);
    std::vector<dos::Replacement> written(end - first);
    std::vector<dos::Replacement*> pass;
    std::vector<size_t> passed;
    for (size_t i = first; i < end; ++i) {
      if (own[i].empty()) {
        Problem(kZipNothingToAdd, Printable(targets[i].archive) + ": no files were found to add");
        all_made = false;
        continue;
      }
      std::vector<Added> mine;
      Encode(own[i], sources.size(), o.password, rd, mine);
      if (!WriteArchive(targets[i], shared, mine, written[i - first])) {
        all_made = false;
        continue;
      }
      for (const Added& a : mine) moved.push_back(a.source);
      pass.push_back(&written[i - first]);
      passed.push_back(i);
    }
    size_t renamed = 0;
    int rc = dos::CommitAll(pass, renamed);
    for (size_t k = renamed; k < passed.size(); ++k) {
      all_made = false;
      ArchiveProblem(kZipDiskFull, Printable(targets[passed[k]].archive) + ": disk full or write error (" +
                                       dos::ErrorMeaning(rc) + "); archive left as it was");
    }
  }

  if (o.move && all_made) {
    for (const Source& s : moved) {
      int rc = dos::Delete(s.path);
      if (rc != dos::kOk)
        Problem(kZipCannotOpen, Printable(s.path) + ": added but could not be deleted (" + dos::ErrorMeaning(rc) + ")");
    }
  }
  return g_result;
}

}  // namespace
}  // namespace archivers

int main(int argc, char** argv) { dos::Exit(archivers::Run(argc, argv)); }
