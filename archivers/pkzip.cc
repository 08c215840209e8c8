// pkzip: adds files to a ZIP archive the way the DOS packer does for the link kit.
//
//   pkzip [-A] [-M] [-S<password>] archive filespec...
//
// -A adds and replaces members of the same name, -M moves (the files are deleted once the archive is
// safely on disk), -S encrypts with the password (a bare -S: none). The archive is written anew beside
// the old one and renamed over it, so a failure leaves the old archive whole.
#include <random>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "archivers/zipformat.h"
#include "dos/dos.h"

namespace archivers {
namespace {

struct ZipOptions {
  bool move = false;
  std::string password;
  bool bare_password = false;  // -S without text
  std::string archive;             // DOS path
  std::vector<std::string> patterns;  // DOS file patterns
};

struct Source {
  std::string path;  // DOS path of the file
  std::string name;  // member name (upper-case 8.3)
  dos::DateTime time;
  uint8_t attributes = 0;
  uint32_t size = 0;
};

int g_result = kZipOk;

void Problem(int code, const std::string& text) {
  dos::ConsoleWriteLine("pkzip: " + text);
  if (code > g_result) g_result = code;
}

[[noreturn]] void Fail(int code, const std::string& text) {
  Problem(code, text);
  dos::Exit(code);
}

const char kUsage[] = "usage: pkzip [-A] [-M] [-S<password>] archive filespec...";

const char kHelp[] =
    "usage: pkzip [-A] [-M] [-S<password>] archive filespec...\n"
    "Adds the files to the ZIP archive as the DOS packer does for lynter (man pkzip).\n"
    "  -A            add, replacing members of the same name\n"
    "  -M            move: delete the files once the archive is safely on disk\n"
    "  -S<password>  encrypt with the password\n"
    "  -h, --help    this text\n"
    "  --version     the version of the program\n";

bool ParseArguments(int argc, char** argv, ZipOptions& o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    char letter = argv[i][1];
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
  if (argc - i < 2) return false;
  o.archive = ArchivePath(argv[i++]);
  for (; i < argc; ++i) o.patterns.push_back(dos::ArgumentToDosPath(argv[i]));
  return true;
}

// The files the specifications name, each member name once.
std::vector<Source> Gather(const ZipOptions& o) {
  std::vector<Source> found;
  for (const std::string& pattern : o.patterns) {
    dos::FindData fd;
    int rc = dos::FindFirst(pattern, 0, fd);
    if (rc == dos::kPathNotFound || rc == dos::kInvalidDrive) {
      Problem(kZipBadName, Printable(pattern) + ": bad file specification (" + dos::ErrorMeaning(rc) + ")");
      continue;
    }
    std::string dir = DirectoryPart(pattern);
    for (; rc == dos::kOk; rc = dos::FindNext(fd)) {
      Source s{dir + fd.name, fd.name, fd.time, fd.attributes, fd.size};
      if (dos::SameFile(s.path, o.archive)) continue;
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
  return found;
}

std::string RandomBytes(std::random_device& rd, size_t n) {
  std::string r;
  while (r.size() < n) {
    unsigned v = rd();
    for (int i = 0; i < 4 && r.size() < n; ++i) r.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  return r;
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

  // The existing archive, if any: checked, then its members are carried over as they are.
  std::string host;
  int rc = dos::ToHostPath(o.archive, host);
  if (rc != dos::kOk) Fail(kZipArchiveNotFound, Printable(o.archive) + ": " + dos::ErrorMeaning(rc));
  std::string old_bytes;
  std::vector<OldMember> old;
  uint8_t attributes = 0;
  bool exists = dos::GetAttributes(o.archive, attributes) == dos::kOk;
  if (exists) {
    if (attributes & dos::kAttrDirectory) Fail(kZipArchiveNotFound, Printable(o.archive) + ": is a directory");
    if (attributes & dos::kAttrReadOnly) Fail(kZipReadOnly, Printable(o.archive) + ": archive is read-only");
    rc = dos::ReadWholeFile(o.archive, old_bytes);
    if (rc == dos::kAccessDenied) Fail(kZipReadOnly, Printable(o.archive) + ": archive cannot be read");
    if (rc != dos::kOk) Fail(kZipDamaged, Printable(o.archive) + ": " + dos::ErrorMeaning(rc));
    if (!ReadDirectory(old_bytes, old))
      Fail(kZipDamaged, Printable(o.archive) + ": error in the ZIP file; left unchanged");
  }

  std::vector<Source> sources = Gather(o);
  if (sources.empty()) Fail(kZipNothingToAdd, "no files were found to add");

  // New members: read, deflated, encrypted.
  std::random_device rd;
  std::vector<EncodedMember> fresh;
  std::vector<Source> added;
  for (const Source& s : sources) {
    if (s.size > kMemberLimit) {
      Problem(kZipCannotOpen, Printable(s.path) + ": larger than 64 MiB; not added");
      continue;
    }
    NewMember m;
    rc = dos::ReadWholeFile(s.path, m.data);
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
    EncodedMember e;
    if (!EncodeMember(m, o.password, kDeflateLevel, RandomBytes(rd, 11), e))
      Fail(kZipCannotOpen, Printable(s.path) + ": could not compress");
    fresh.push_back(std::move(e));
    added.push_back(s);
  }
  if (fresh.empty()) return g_result;

  // Order: old members in place, replaced ones where they were, new names at the end.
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

  std::string bytes;
  if (!LayOut(old_bytes, old, fresh, order, bytes))
    Fail(kZipTooManyFiles, Printable(o.archive) + ": too many or too large files for one archive");

  dos::Replacement r;
  rc = dos::BeginReplace(o.archive, r);
  if (rc == dos::kAccessDenied) Fail(kZipReadOnly, Printable(o.archive) + ": cannot be written (access denied)");
  if (rc != dos::kOk) Fail(kZipArchiveNotFound, Printable(o.archive) + ": " + dos::ErrorMeaning(rc));
  rc = dos::WriteReplacement(r, bytes);
  if (rc == dos::kOk) rc = dos::Commit(r);
  if (rc != dos::kOk) {
    dos::Abandon(r);
    Fail(kZipDiskFull, Printable(o.archive) + ": disk full or write error (" + dos::ErrorMeaning(rc) +
                           "); archive left as it was");
  }

  if (o.move) {
    for (const Source& s : added) {
      rc = dos::Delete(s.path);
      if (rc != dos::kOk)
        Problem(kZipCannotOpen, Printable(s.path) + ": added but could not be deleted (" + dos::ErrorMeaning(rc) + ")");
    }
  }
  return g_result;
}

}  // namespace
}  // namespace archivers

int main(int argc, char** argv) { dos::Exit(archivers::Run(argc, argv)); }
