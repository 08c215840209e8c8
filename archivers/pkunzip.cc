// pkunzip: extracts a ZIP archive flat into one directory, as the DOS unpacker does for the link kit.
//
//   pkunzip [-E] [-O] [-S<password>] archive [targetdir] [filespec...]
//
// With file patterns (DOS wildcards such as IBBS.KEY or *.DAT) only the members whose DOS names match are
// extracted; the others are passed over without a word, and nothing matching gives "no files to extract".
// Every member lands in the target directory under its file name; directory parts are dropped. Names
// that are not DOS file names, that try to leave the target, device names, links, duplicates and
// members over the size limits are not written; an archive beyond the limits on members and size is
// refused before anything is written. Each file is written beside its final name and renamed into place
// once complete and correct, so no half-written file is ever seen under a member's name; once all are
// written, one sync of the target's file system makes them durable before success is reported.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "archivers/zipformat.h"
#include "dos/dos.h"

namespace archivers {
namespace {

struct UnzipOptions {
  bool overwrite = false;
  std::string password;
  bool bare_password = false;  // -S without text
  std::string archive;  // DOS path
  std::string target;   // DOS directory with a trailing separator, or empty for the current one
  std::vector<std::string> patterns;   // members to extract (DOS wildcards); empty: all
  uint64_t max_members = kMaxMembers;  // --members=N
  uint64_t max_total = kArchiveLimit;  // --total=BYTES: the members' sizes together
  std::string key;  // --key=NAME: nothing is extracted unless that member's first line is the password
};

// The argument after the archive is the target directory when it ends in a separator or a drive colon,
// names an existing directory, or holds neither a dot nor a wildcard; otherwise it is a file pattern.
bool IsTargetArgument(const std::string& dos_path) {
  char last = dos_path.back();
  if (last == '\\' || last == '/' || last == ':') return true;
  uint8_t attributes = 0;
  if (dos::GetAttributes(dos_path, attributes) == dos::kOk && (attributes & dos::kAttrDirectory)) return true;
  std::string name = dos_path.substr(DirectoryPart(dos_path).size());
  return name.find_first_of(".*?") == std::string::npos;
}

bool Wanted(const UnzipOptions& o, const std::string& name) {
  if (o.patterns.empty()) return true;
  for (const std::string& pattern : o.patterns)
    if (dos::WildcardMatch(pattern, name)) return true;
  return false;
}

// With file patterns only members with good names that match are asked for; without, every member is.
bool Selected(const UnzipOptions& o, const std::string& why_not, const std::string& name) {
  return o.patterns.empty() || (why_not.empty() && Wanted(o, name));
}

int g_warnings = kUnzipOk;

void Problem(int code, const std::string& text) {
  dos::ConsoleWriteLine("pkunzip: " + text);
  if (code > g_warnings) g_warnings = code;
}

[[noreturn]] void Fail(int code, const std::string& text) {
  dos::ConsoleWriteLine("pkunzip: " + text);
  dos::Exit(code);
}

// A limit option such as --members=1000; false when the argument is not that option or its number is bad.
bool TakeLimit(const char* arg, const char* prefix, uint64_t& limit) {
  std::string a = arg, p = prefix;
  if (a.compare(0, p.size(), p) != 0) return false;
  std::string number = a.substr(p.size());
  if (number.empty() || number.size() > 12 || number.find_first_not_of("0123456789") != std::string::npos) return false;
  limit = std::stoull(number);
  return true;
}

bool ParseArguments(int argc, char** argv, UnzipOptions& o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (argv[i][1] == '-') {
      const std::string arg = argv[i];
      if (arg.rfind("--key=", 0) == 0 && arg.size() > 6) {
        o.key = arg.substr(6);
        continue;
      }
      if (!TakeLimit(argv[i], "--members=", o.max_members) && !TakeLimit(argv[i], "--total=", o.max_total))
        return false;
      continue;
    }
    char letter = argv[i][1];
    if (letter == 'S' || letter == 's') {
      o.password = TakePassword(argv[i]);
      o.bare_password = o.password.empty();
      continue;
    }
    if (argv[i][2] != '\0') return false;
    if (letter == 'E' || letter == 'e')
      continue;
    else if (letter == 'O' || letter == 'o')
      o.overwrite = true;
    else
      return false;
  }
  if (argc - i < 1) return false;
  o.archive = ArchivePath(argv[i++]);
  if (i < argc && argv[i][0] != '\0' && IsTargetArgument(dos::ArgumentToDosPath(argv[i]))) {
    o.target = dos::ArgumentToDosPath(argv[i++]);
    char last = o.target.back();
    if (last != '\\' && last != ':') o.target += '\\';
  }
  for (; i < argc; ++i) {
    std::string pattern = dos::ArgumentToDosPath(argv[i]);
    pattern = dos::UpperCase(pattern.substr(DirectoryPart(pattern).size()));
    if (pattern.empty()) return false;
    o.patterns.push_back(pattern);
  }
  return true;
}

// Why a member name is not written, or empty when it may be. `name` receives the file name to create.
// `directory` is set for directory entries, which are passed over quietly.
std::string CheckName(const std::string& stored, std::string& name, bool& directory) {
  directory = false;
  std::string path = stored;
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.empty()) return "empty name";
  if (path.back() == '\\') {
    directory = true;
    return "directory";
  }
  if (path[0] == '\\' || (path.size() >= 2 && path[1] == ':')) return "absolute path; would leave the target directory";
  size_t begin = 0;
  std::string last;
  while (begin <= path.size()) {
    size_t end = path.find('\\', begin);
    if (end == std::string::npos) end = path.size();
    last = path.substr(begin, end - begin);
    if (last == "..") return "would leave the target directory";
    begin = end + 1;
  }
  name = dos::UpperCase(last);
  if (!dos::IsValid83Name(name)) return "not a valid DOS file name";
  if (IsDeviceName(name)) return "a DOS device name";
  return std::string();
}


// Unix file types in the upper half of the external attributes of members made on Unix.
bool IsSpecialFile(const CentralEntry& e, bool& directory) {
  directory = (e.external_attributes & 0x10) != 0;  // DOS directory attribute
  if ((e.made_by >> 8) != 3) return false;           // made on Unix
  uint32_t type = (e.external_attributes >> 16) & 0170000;
  if (type == 0040000) directory = true;
  return type != 0 && type != 0100000 && type != 0040000;
}

// The archive: its file, its size and its central directory, and a window of its bytes (members are
// read front to back, so most reads are served from the window).
struct Archive {
  dos::File file;
  int64_t size = 0;
  EndRecord end;
  std::vector<CentralEntry> entries;
  std::string window;
  uint64_t window_at = 0;
};

constexpr size_t kWindow = 1 << 18;

// Reads exactly n bytes at an offset. False when the file ends first or cannot be read.
bool ReadAt(Archive& a, uint64_t offset, size_t n, std::string& out) {
  if (offset >= a.window_at && offset + n <= a.window_at + a.window.size()) {
    out.assign(a.window, static_cast<size_t>(offset - a.window_at), n);
    return true;
  }
  if (offset + n > static_cast<uint64_t>(a.size)) return false;
  // An archive that the disk cannot give back is not a damaged one: the run ends with the read fault, and
  // the caller keeps the archive for another try.
  int64_t pos = 0;
  if (int rc = dos::Seek(a.file, static_cast<int64_t>(offset), dos::SeekFrom::Start, pos); rc != dos::kOk)
    dos::RunTimeError(rc, "reading", Printable(a.file.name));
  // What is read beyond the request (up to the window's size) serves the next reads.
  std::string& into = n <= kWindow ? a.window : out;
  into.resize(std::max(n, static_cast<size_t>(std::min<uint64_t>(kWindow, static_cast<uint64_t>(a.size) - offset))));
  size_t have = 0;
  while (have < n) {
    size_t got = 0;
    if (int rc = dos::Read(a.file, into.data() + have, into.size() - have, got); rc != dos::kOk)
      dos::RunTimeError(rc, "reading", Printable(a.file.name));
    if (got == 0) {
      a.window.clear();
      return false;
    }
    have += got;
  }
  into.resize(have);
  if (&into == &out) {
    out.resize(n);
    return true;
  }
  a.window_at = offset;
  out.assign(a.window, 0, n);
  return true;
}

// Opens the archive and reads its directory; ends the run with the table's code when it cannot.
void OpenArchive(const std::string& path, Archive& a) {
  int rc = dos::Open(path, dos::Access::Read, a.file);
  if (rc != dos::kOk) Fail(kUnzipArchiveNotFound, Printable(path) + ": archive not found (" + dos::ErrorMeaning(rc) + ")");
  std::string tail;
  if (int size = dos::Size(a.file, a.size); size != dos::kOk) dos::RunTimeError(size, "reading", Printable(path));
  if (!ReadAt(a, static_cast<uint64_t>(a.size) - std::min<uint64_t>(a.size, kEndRecordSize + kMaxCommentSize),
              static_cast<size_t>(std::min<uint64_t>(a.size, kEndRecordSize + kMaxCommentSize)), tail))
    Fail(kUnzipUnexpectedEnd, Printable(path) + ": cannot be read");
  Layout layout = FindEndRecord(tail, static_cast<uint64_t>(a.size), a.end);
  if (layout == Layout::NoEndRecord) {
    // A file that begins like an archive but has no end record has been cut short.
    std::string head;
    if (ReadAt(a, 0, 4, head) && head == std::string("PK\3\4", 4))
      Fail(kUnzipUnexpectedEnd, Printable(path) + ": unexpected end of the archive");
    Fail(kUnzipDamaged, Printable(path) + ": error in the ZIP file (not a ZIP archive)");
  }
  std::string directory;
  if (layout == Layout::Ok) {
    const uint64_t tail_at = static_cast<uint64_t>(a.size) - tail.size();
    if (a.end.directory_offset >= tail_at)
      directory = tail.substr(static_cast<size_t>(a.end.directory_offset - tail_at), a.end.directory_size);
    else if (!ReadAt(a, a.end.directory_offset, a.end.directory_size, directory))
      Fail(kUnzipUnexpectedEnd, Printable(path) + ": unexpected end of the archive");
    layout = ReadCentralDirectory(directory, a.end, a.entries);
  }
  if (layout == Layout::Unsupported)
    Fail(kUnzipDamaged, Printable(path) + ": error in the ZIP file (several disks, Zip64 or leading data)");
  if (layout != Layout::Ok) Fail(kUnzipDamaged, Printable(path) + ": error in the ZIP file (damaged directory)");
}

// A member's data, read, decrypted and inflated piece by piece.
struct MemberReader {
  Archive& archive;
  const CentralEntry& entry;
  uint64_t at = 0;    // next byte of the data in the file
  uint64_t left = 0;  // bytes of the data still to read
  bool encrypted = false;
  CryptKeys keys;
  z_stream zs{};
  bool inflating = false;
  bool stream_end = false;
  std::string in;
  MemberReader(Archive& a, const CentralEntry& e) : archive(a), entry(e) {}
  ~MemberReader() {
    if (inflating) inflateEnd(&zs);
  }
};

// Why a member cannot be read, with its code; empty when reading may begin.
std::string StartMember(MemberReader& r, const std::string& password, int& code) {
  const CentralEntry& e = r.entry;
  code = kUnzipWarning;
  if (e.flags & kFlagStrongEncryption || e.method == 99) return "encryption method not supported";
  if (e.method != 0 && e.method != 8) return "compression method not supported";
  std::string header;
  size_t name_and_extra = 0;
  if (!ReadAt(r.archive, e.local_offset, kLocalHeaderSize, header)) {
    code = kUnzipUnexpectedEnd;
    return "unexpected end of the archive";
  }
  if (!LocalHeaderMatches(header, e, name_and_extra)) {
    code = kUnzipDamaged;
    return "damaged entry (its local header does not match the directory)";
  }
  r.at = static_cast<uint64_t>(e.local_offset) + kLocalHeaderSize + name_and_extra;
  r.left = e.compressed_size;
  if (r.at + r.left > r.archive.end.directory_offset) {
    code = kUnzipUnexpectedEnd;
    return "its data runs past the end of the members";
  }
  if (e.flags & kFlagEncrypted) {
    if (password.empty()) return "encrypted and no password given";
    std::string head;
    if (r.left < 12 || !ReadAt(r.archive, r.at, 12, head)) {
      code = kUnzipDamaged;
      return "damaged data (no encryption header)";
    }
    InitKeys(r.keys, password);
    DecryptBytes(r.keys, head.data(), head.size());
    if (static_cast<uint8_t>(head[11]) != CheckByte(e)) return "wrong password";
    r.encrypted = true;
    r.at += 12;
    r.left -= 12;
  }
  if (e.method == 8) {
    if (inflateInit2(&r.zs, -MAX_WBITS) != Z_OK) {
      code = kUnzipDamaged;
      return "damaged data (cannot inflate)";
    }
    r.inflating = true;
  }
  return std::string();
}

// The next piece of the member's contents into out (empty at its end). Returns false with the reason and
// its code when the data are damaged or the archive ends early.
bool ReadPiece(MemberReader& r, std::string& out, std::string& why, int& code) {
  out.clear();
  constexpr size_t kPiece = 1 << 16;
  for (;;) {
    if (r.in.empty() && r.left > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(r.left, kPiece));
      if (!ReadAt(r.archive, r.at, n, r.in)) {
        why = "unexpected end of the archive";
        code = kUnzipUnexpectedEnd;
        return false;
      }
      r.at += n;
      r.left -= n;
      if (r.encrypted) DecryptBytes(r.keys, r.in.data(), r.in.size());
    }
    if (!r.inflating) {  // stored
      out.swap(r.in);
      r.in.clear();
      return true;
    }
    if (r.stream_end) return true;
    out.resize(kPiece);
    r.zs.next_in = reinterpret_cast<Bytef*>(r.in.data());
    r.zs.avail_in = static_cast<uInt>(r.in.size());
    r.zs.next_out = reinterpret_cast<Bytef*>(out.data());
    r.zs.avail_out = static_cast<uInt>(out.size());
    int z = inflate(&r.zs, Z_NO_FLUSH);
    r.in.erase(0, r.in.size() - r.zs.avail_in);
    out.resize(out.size() - r.zs.avail_out);
    if (z == Z_STREAM_END) r.stream_end = true;
    if (z != Z_OK && z != Z_STREAM_END && !(z == Z_BUF_ERROR && r.left > 0)) {
      why = z == Z_BUF_ERROR ? "damaged data (the deflated data end too early)" : "damaged data";
      code = kUnzipDamaged;
      return false;
    }
    if (!out.empty() || r.stream_end) return true;
    if (r.in.empty() && r.left == 0) {
      why = "damaged data (the deflated data end too early)";
      code = kUnzipDamaged;
      return false;
    }
  }
}

// What one run has extracted so far.
struct Progress {
  std::unordered_set<std::string> seen;  // names extracted (or tried)
  size_t wanted = 0;                     // members the file patterns asked for
  std::vector<dos::File> unsynced;       // files made and not yet durable, while they are few
  bool whole_file_system = false;        // many asked for: one sync of the file system at the end
  size_t written = 0;                    // files made
};

// A member as its name makes it: the file name, or why it is not written; and whether it is asked for.
struct Candidate {
  std::string name;
  std::string why;
  bool directory = false;
  bool selected = false;
};

// With --key=NAME: true when the first member that would be extracted as NAME decrypts and inflates whole
// (its size and CRC right) to a text whose first line, up to its first CR or LF, is the password. A
// receiver that checks such a key takes nothing else of an archive without one, and so nothing else of
// it need be written.
bool KeyHoldsPassword(Archive& a, const std::vector<Candidate>& candidates, const UnzipOptions& o) {
  constexpr uint32_t kMostKey = 4096;
  if (o.password.empty()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const Candidate& c = candidates[i];
    if (!c.why.empty() || c.directory || !dos::SameIgnoringCase(c.name, o.key)) continue;
    const CentralEntry& e = a.entries[i];
    bool special_dir = false;
    if (IsSpecialFile(e, special_dir) || e.size > kMostKey) return false;
    MemberReader reader(a, e);
    int code = kUnzipOk;
    if (!StartMember(reader, o.password, code).empty()) return false;
    std::string text, piece, why;
    do {
      if (!ReadPiece(reader, piece, why, code)) return false;
      text += piece;
      if (text.size() > e.size) return false;
    } while (!piece.empty());
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    if (text.size() != e.size || crc != e.crc) return false;
    return text.substr(0, text.find_first_of("\r\n")) == o.password;
  }
  return false;
}

// When up to this many members are asked for, each file's write-back starts as soon as it is complete
// (overlapping the members after it) and at the end the files are synced side by side, which then costs
// about one journal commit and a few flushes for all of them. Beyond, the target's file system is synced once at the end:
// it writes the many small files together, where starting each one's write on its own costs more than
// the whole sync.
constexpr size_t kMaxUnsynced = 64;

// Extracts one member. Returns false only for a failure that ends the run (a full disk).
bool ExtractMember(Archive& a, const CentralEntry& e, const Candidate& c, const UnzipOptions& o, Progress& p) {
  std::string shown = Printable(e.name.empty() ? std::string("(no name)") : e.name);
  const std::string& name = c.name;
  const bool directory = c.directory;
  std::string why = c.why;
  bool special_dir = false;
  bool special = IsSpecialFile(e, special_dir);
  if (directory || (special_dir && why.empty())) return true;
  if (why.empty() && special) why = "a link or special file, not a plain file";
  if (!why.empty()) {
    Problem(kUnzipWarning, shown + ": not extracted: " + why);
    return true;
  }
  if (!p.seen.insert(name).second) {
    Problem(kUnzipWarning, shown + ": not extracted: another member of the name " + name + " came first");
    return true;
  }
  if (e.size > kMemberLimit) {
    Problem(kUnzipWarning, shown + ": larger than 64 MiB; not extracted");
    return true;
  }

  std::string path = o.target + name;
  uint8_t attributes = 0;
  bool exists = dos::GetAttributes(path, attributes) == dos::kOk;
  if (exists) {
    if (attributes & dos::kAttrDirectory) {
      Problem(kUnzipWarning, shown + ": a directory of that name exists; not extracted");
      return true;
    }
    if (!o.overwrite) {
      Problem(kUnzipWarning, name + ": exists; kept (no -O)");
      return true;
    }
  }

  MemberReader reader(a, e);
  int code = kUnzipOk;
  why = StartMember(reader, o.password, code);
  if (!why.empty()) {
    Problem(code, shown + ": " + why + "; not extracted");
    return true;
  }
  // A new name is made without a name and takes it once complete; an existing one (which may be a link
  // leading elsewhere) is left alone until the new file is complete under a hidden name, then removed and
  // the new file renamed.
  std::string write_path = exists ? o.target + "." + name : path;
  if (exists) dos::Delete(write_path);
  dos::Replacement r;
  // The key file holds the zip password: for this user's eyes only.
  const bool owner_only = name == "IBBS.KEY";
  int rc = exists ? dos::BeginReplace(write_path, r, owner_only) : dos::BeginCreate(write_path, r, owner_only);
  // A full disk (which DOS reports as access denied when a file is made) or an I/O error stops the
  // extraction as a failed write does; a name that may not be written there is that member's problem.
  const int host_error = dos::HostErrorOf(rc);
  if (rc != dos::kOk && (rc != dos::kAccessDenied || host_error == ENOSPC || host_error == EDQUOT)) {
    Problem(kUnzipDiskFull, name + ": disk full or write error (" +
                                (rc == dos::kAccessDenied ? dos::HostReason(host_error) : std::string(dos::ErrorMeaning(rc))) + ")");
    return false;
  }
  if (rc != dos::kOk) {
    Problem(kUnzipWarning, name + ": cannot be written (" + std::string(dos::ErrorMeaning(rc)) + "); not extracted");
    return true;
  }
  uint64_t got_total = 0;
  uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  std::string piece;
  for (;;) {
    if (!ReadPiece(reader, piece, why, code)) {
      dos::Abandon(r);
      Problem(code, shown + ": " + why + "; not extracted");
      return true;
    }
    if (piece.empty()) break;
    got_total += piece.size();
    if (got_total > e.size) {
      dos::Abandon(r);
      Problem(kUnzipDamaged, shown + ": holds more data than its size says; not extracted");
      return true;
    }
    crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
    rc = dos::WriteReplacement(r, piece);
    if (rc != dos::kOk) {
      dos::Abandon(r);
      Problem(kUnzipDiskFull, name + ": disk full or write error (" + std::string(dos::ErrorMeaning(rc)) + ")");
      return false;
    }
  }
  if (got_total != e.size) {
    dos::Abandon(r);
    Problem(kUnzipDamaged, shown + ": holds less data than its size says; not extracted");
    return true;
  }
  if (crc != e.crc) {
    dos::Abandon(r);
    Problem(kUnzipWarning, shown + ": fails the CRC check; not extracted");
    return true;
  }
  // The name appears with the member's date already set.
  dos::SetFileTime(r.file, dos::UnpackDateTime(e.dos_date, e.dos_time));
  // Made durable with the others at the end, in one pass.
  dos::File made;
  rc = dos::Commit(r, &made);
  if (rc != dos::kOk) {
    Problem(kUnzipDiskFull, name + ": disk full or write error (" + std::string(dos::ErrorMeaning(rc)) + ")");
    return false;
  }
  if (exists) {
    rc = dos::Delete(path);
    if (rc == dos::kOk) rc = dos::Rename(write_path, path);
    if (rc != dos::kOk) {
      dos::Delete(write_path);
      Problem(kUnzipWarning, name + ": cannot be replaced (" + std::string(dos::ErrorMeaning(rc)) + "); not extracted");
      return true;
    }
    dos::ClearExecute(path);  // it kept the permissions of the file it replaced
  }
  ++p.written;
  if (p.whole_file_system) {
    dos::Close(made);
  } else {
    dos::StartWriteBack(made);
    p.unsynced.push_back(std::move(made));
  }
  return true;
}

const char kHelp[] =
    "usage: pkunzip [-E] [-O] [-S<password>] [--members=N] [--total=BYTES] [--key=NAME] archive [targetdir] [filespec...]\n"
    "Extracts the ZIP archive flat into the target directory as the DOS unpacker does for lynter\n"
    "(man pkunzip); with file patterns (such as IBBS.KEY or *.DAT) only the members that match.\n"
    "  -E              extract (also what happens without an option)\n"
    "  -O              overwrite existing files\n"
    "  -S<password>    decrypt with the password\n"
    "  --members=N     refuse an archive of more than N members (default 65535)\n"
    "  --total=BYTES   refuse an archive whose members hold more than BYTES (default 256 MiB)\n"
    "  --key=NAME      extract nothing unless the member NAME's first line is the password\n"
    "  -h, --help      this text\n"
    "  --version       the version of the program\n";

int Run(int argc, char** argv) {
  dos::SetProgramName("pkunzip");
  dos::TakeStandardOptions(argc, argv, kHelp);
  dos::LookupScope lookups;
  UnzipOptions o;
  if (!ParseArguments(argc, argv, o)) {
    dos::ErrorWriteLine(
        "usage: pkunzip [-E] [-O] [-S<password>] [--members=N] [--total=BYTES] [--key=NAME] archive [targetdir] [filespec...]");
    return kUnzipBadParameters;
  }
  if (!TakeHandedPassword(o.bare_password, o.password))
    Fail(kUnzipBadParameters, "the password descriptor cannot be read");
  if (!o.target.empty()) {
    uint8_t attributes = 0;
    if (dos::GetAttributes(o.target, attributes) != dos::kOk || !(attributes & dos::kAttrDirectory))
      Fail(kUnzipBadParameters, Printable(o.target) + ": target directory not found");
  }

  Archive a;
  OpenArchive(o.archive, a);
  if (a.entries.empty()) Fail(kUnzipNothingToExtract, Printable(o.archive) + ": no files to extract");
  // The limits hold for what is asked for, before anything is written.
  std::vector<Candidate> candidates(a.entries.size());
  uint64_t members = 0, total = 0;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    Candidate& c = candidates[i];
    c.why = CheckName(a.entries[i].name, c.name, c.directory);
    c.selected = Selected(o, c.why, c.name);
    if (!c.selected) continue;
    ++members;
    total += a.entries[i].size;
  }
  if (!o.key.empty() && !KeyHoldsPassword(a, candidates, o))
    Fail(kUnzipNothingToExtract, Printable(o.archive) + ": no member " + Printable(o.key) +
                                     " whose first line is the password; nothing extracted");
  if (members > o.max_members)
    Fail(kUnzipBeyondLimits, Printable(o.archive) + ": holds " + std::to_string(members) +
                                 " members, more than the limit of " + std::to_string(o.max_members) +
                                 "; nothing extracted");
  if (total > o.max_total)
    Fail(kUnzipBeyondLimits, Printable(o.archive) + ": its members hold " + std::to_string(total) +
                                 " bytes, more than the limit of " + std::to_string(o.max_total) +
                                 "; nothing extracted");

  Progress p;
  bool full = false;
  p.wanted = members;
  p.whole_file_system = members > kMaxUnsynced;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    if (candidates[i].selected && !ExtractMember(a, a.entries[i], candidates[i], o, p)) {
      full = true;
      break;
    }
  }
  // One pass makes every file written durable, its contents and its name, before success is reported.
  const std::string target = o.target.empty() ? std::string(".") : o.target;
  int rc = p.written == 0          ? dos::kOk
           : p.whole_file_system ? dos::SyncFileSystem(target)
                                 : dos::SyncFiles(p.unsynced, target);
  if (full) dos::Exit(kUnzipDiskFull);
  if (rc != dos::kOk)
    Fail(kUnzipDiskFull, "the files written cannot be made durable (" + std::string(dos::ErrorMeaning(rc)) + ")");
  if (!o.patterns.empty() && p.wanted == 0) Fail(kUnzipNothingToExtract, Printable(o.archive) + ": no files to extract");
  return g_warnings;
}

}  // namespace
}  // namespace archivers

int main(int argc, char** argv) { dos::Exit(archivers::Run(argc, argv)); }
