// pkunzip: extracts a ZIP archive flat into one directory, as the DOS unpacker does for the link kit.
//
//   pkunzip [-E] [-O] [-S<password>] archive [targetdir] [filespec...]
//
// With file specs (DOS wildcards such as IBBS.KEY or *.DAT) only the members whose DOS names match are
// extracted; the others are passed over without a word, and nothing matching gives "no files to extract".
// Every member lands in the target directory under its file name; directory parts are dropped. Names
// that are not DOS file names, that try to leave the target, device names, links, duplicates and
// members over the size limits are not written. Each file is written beside its final name and renamed
// into place once complete, so no half-written file is ever seen under a member's name.
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <set>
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
  std::vector<std::string> specs;  // members to extract (DOS wildcards); empty: all
};

// The argument after the archive is the target directory when it ends in a separator or a drive colon,
// names an existing directory, or holds neither a dot nor a wildcard; otherwise it is a file spec.
bool IsTargetArgument(const std::string& dos_path) {
  char last = dos_path.back();
  if (last == '\\' || last == '/' || last == ':') return true;
  uint8_t attributes = 0;
  if (dos::GetAttributes(dos_path, attributes) == dos::kOk && (attributes & dos::kAttrDirectory)) return true;
  std::string name = dos_path.substr(DirectoryPart(dos_path).size());
  return name.find_first_of(".*?") == std::string::npos;
}

bool Wanted(const UnzipOptions& o, const std::string& name) {
  if (o.specs.empty()) return true;
  for (const std::string& spec : o.specs)
    if (dos::WildcardMatch(spec, name)) return true;
  return false;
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

bool ParseArguments(int argc, char** argv, UnzipOptions& o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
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
    std::string spec = dos::ArgumentToDosPath(argv[i]);
    spec = dos::UpperCase(spec.substr(DirectoryPart(spec).size()));
    if (spec.empty()) return false;
    o.specs.push_back(spec);
  }
  return true;
}

// The archive read through the host layer: a seekable read-only source for the library.
struct ArchiveSource {
  dos::File file;
  int64_t size = 0;
  zip_error_t error;
};

zip_int64_t SourceCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  ArchiveSource& s = *static_cast<ArchiveSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      int64_t pos = 0;
      return dos::Seek(s.file, 0, dos::SeekFrom::Start, pos) == dos::kOk ? 0 : -1;
    }
    case ZIP_SOURCE_READ: {
      size_t got = 0;
      if (dos::Read(s.file, data, static_cast<size_t>(len), got) != dos::kOk) {
        zip_error_set(&s.error, ZIP_ER_READ, 0);
        return -1;
      }
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = static_cast<zip_uint64_t>(s.size);
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, len);
    case ZIP_SOURCE_SEEK: {
      int64_t pos = 0;
      if (dos::Seek(s.file, 0, dos::SeekFrom::Current, pos) != dos::kOk) {
        zip_error_set(&s.error, ZIP_ER_SEEK, 0);
        return -1;
      }
      zip_int64_t to = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(pos),
                                                      static_cast<zip_uint64_t>(s.size), data, len, &s.error);
      if (to < 0) return -1;
      if (dos::Seek(s.file, to, dos::SeekFrom::Start, pos) != dos::kOk) {
        zip_error_set(&s.error, ZIP_ER_SEEK, 0);
        return -1;
      }
      return 0;
    }
    case ZIP_SOURCE_TELL: {
      int64_t pos = 0;
      if (dos::Seek(s.file, 0, dos::SeekFrom::Current, pos) != dos::kOk) {
        zip_error_set(&s.error, ZIP_ER_TELL, 0);
        return -1;
      }
      return pos;
    }
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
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
bool IsSpecialFile(zip_t* za, zip_uint64_t index, bool& directory) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  directory = false;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  if (attributes & 0x10) directory = true;  // DOS directory attribute
  if (opsys != ZIP_OPSYS_UNIX) return false;
  uint32_t type = (attributes >> 16) & 0170000;
  if (type == 0040000) directory = true;
  return type != 0 && type != 0100000 && type != 0040000;
}

// The member's DOS time, as the library gives it in host time.
dos::DateTime MemberTime(const zip_stat_t& st) {
  if (!(st.valid & ZIP_STAT_MTIME)) return dos::DateTime();
  return dos::LocalDateTime(static_cast<int64_t>(st.mtime));
}

std::string ZipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

// Code for a library error met while reading a member's data.
int ReadErrorCode(int zip_error, std::string& text) {
  switch (zip_error) {
    case ZIP_ER_WRONGPASSWD:
      text = "wrong password";
      return kUnzipWarning;
    case ZIP_ER_NOPASSWD:
      text = "encrypted and no password given";
      return kUnzipWarning;
    case ZIP_ER_CRC:
      text = "fails the CRC check";
      return kUnzipWarning;
    case ZIP_ER_COMPNOTSUPP:
      text = "compression method not supported";
      return kUnzipWarning;
    case ZIP_ER_ENCRNOTSUPP:
      text = "encryption method not supported";
      return kUnzipWarning;
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
      text = "unexpected end of the archive";
      return kUnzipUnexpectedEnd;
    default:
      text = std::string("damaged data (") + ZipErrorText(zip_error) + ")";
      return kUnzipDamaged;
  }
}

// Extracts one member. Returns false only for a failure that ends the run (a full disk).
bool ExtractMember(zip_t* za, zip_uint64_t index, const UnzipOptions& o, std::set<std::string>& seen,
                   uint64_t& total, size_t& wanted) {
  const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
  std::string stored = raw ? raw : "";
  std::string shown = Printable(stored.empty() ? std::string("(no name)") : stored);
  std::string name;
  bool directory = false;
  std::string why = CheckName(stored, name, directory);
  if (!o.specs.empty() && (!why.empty() || !Wanted(o, name))) return true;  // not asked for
  ++wanted;
  bool special_dir = false;
  bool special = IsSpecialFile(za, index, special_dir);
  if (directory || (special_dir && why.empty())) return true;
  if (why.empty() && special) why = "a link or special file, not a plain file";
  if (!why.empty()) {
    Problem(kUnzipWarning, shown + ": not extracted: " + why);
    return true;
  }
  if (!seen.insert(name).second) {
    Problem(kUnzipWarning, shown + ": not extracted: another member of the name " + name + " came first");
    return true;
  }

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    Problem(kUnzipDamaged, shown + ": damaged entry; not extracted");
    return true;
  }
  if (st.size > kMemberLimit) {
    Problem(kUnzipWarning, shown + ": larger than 64 MiB; not extracted");
    return true;
  }
  if (total + st.size > kArchiveLimit) {
    Problem(kUnzipWarning, shown + ": would take the archive past 256 MiB; not extracted");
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

  zip_file_t* zf = zip_fopen_index_encrypted(za, index, 0, o.password.empty() ? nullptr : o.password.c_str());
  if (zf == nullptr) {
    std::string text;
    int code = ReadErrorCode(zip_error_code_zip(zip_get_error(za)), text);
    zip_error_clear(za);
    Problem(code, shown + ": " + text + "; not extracted");
    return true;
  }
  // A new name is written in place; an existing one (which may be a link leading elsewhere) is left
  // alone until the new file is complete under a hidden name, then removed and the new file renamed.
  std::string write_path = exists ? o.target + "." + name : path;
  if (exists) dos::Delete(write_path);
  dos::Replacement r;
  // The key file holds the zip password: for this user's eyes only.
  int rc = dos::BeginReplace(write_path, r, name == "IBBS.KEY");
  if (rc != dos::kOk) {
    zip_fclose(zf);
    Problem(kUnzipWarning, name + ": cannot be written (" + std::string(dos::ErrorMeaning(rc)) + "); not extracted");
    return true;
  }
  std::vector<char> buffer(1 << 16);
  uint64_t got_total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(zf, buffer.data(), buffer.size());
    if (got < 0) {
      std::string text;
      int code = ReadErrorCode(zip_error_code_zip(zip_file_get_error(zf)), text);
      zip_fclose(zf);
      dos::Abandon(r);
      Problem(code, shown + ": " + text + "; not extracted");
      return true;
    }
    if (got == 0) break;
    got_total += static_cast<uint64_t>(got);
    if (got_total > st.size || got_total > kMemberLimit) {
      zip_fclose(zf);
      dos::Abandon(r);
      Problem(kUnzipDamaged, shown + ": holds more data than its size says; not extracted");
      return true;
    }
    rc = dos::Write(r, buffer.data(), static_cast<size_t>(got));
    if (rc != dos::kOk) {
      zip_fclose(zf);
      dos::Abandon(r);
      Problem(kUnzipDiskFull, name + ": disk full or write error (" + std::string(dos::ErrorMeaning(rc)) + ")");
      return false;
    }
  }
  zip_fclose(zf);
  if (got_total != st.size) {
    dos::Abandon(r);
    Problem(kUnzipDamaged, shown + ": holds less data than its size says; not extracted");
    return true;
  }
  rc = dos::Commit(r);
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
  }
  total += got_total;
  dos::ClearExecute(path);
  dos::SetFileTime(path, MemberTime(st));
  return true;
}

// True when the archive begins with a local header but its last 64 KiB hold no end record.
bool LooksCutShort(ArchiveSource& s) {
  char head[4] = {};
  size_t got = 0;
  int64_t pos = 0;
  if (dos::Read(s.file, head, sizeof head, got) != dos::kOk || got != 4 || std::memcmp(head, "PK\3\4", 4) != 0)
    return false;
  int64_t tail = std::min<int64_t>(s.size, 22 + 0xffff);
  std::string bytes(static_cast<size_t>(tail), '\0');
  if (dos::Seek(s.file, s.size - tail, dos::SeekFrom::Start, pos) != dos::kOk ||
      dos::Read(s.file, bytes.data(), bytes.size(), got) != dos::kOk)
    return false;
  bytes.resize(got);
  return bytes.find("PK\5\6") == std::string::npos;
}

const char kHelp[] =
    "usage: pkunzip [-E] [-O] [-S<password>] archive [targetdir] [filespec...]\n"
    "Extracts the ZIP archive flat into the target directory as the DOS unpacker does for lynter\n"
    "(man pkunzip); with file specs (such as IBBS.KEY or *.DAT) only the members that match.\n"
    "  -E            extract (also what happens without an option)\n"
    "  -O            overwrite existing files\n"
    "  -S<password>  decrypt with the password\n"
    "  -h, --help    this text\n"
    "  --version     the version of the program\n";

int Run(int argc, char** argv) {
  dos::SetProgramName("pkunzip");
  dos::TakeStandardOptions(argc, argv, kHelp);
  dos::LookupScope lookups;
  UnzipOptions o;
  if (!ParseArguments(argc, argv, o)) {
    dos::ErrorWriteLine("usage: pkunzip [-E] [-O] [-S<password>] archive [targetdir] [filespec...]");
    return kUnzipBadParameters;
  }
  if (!TakeHandedPassword(o.bare_password, o.password))
    Fail(kUnzipBadParameters, "the password descriptor cannot be read");
  if (!o.target.empty()) {
    uint8_t attributes = 0;
    if (dos::GetAttributes(o.target, attributes) != dos::kOk || !(attributes & dos::kAttrDirectory))
      Fail(kUnzipBadParameters, Printable(o.target) + ": target directory not found");
  }

  ArchiveSource source;
  zip_error_init(&source.error);
  int rc = dos::Open(o.archive, dos::Access::Read, source.file);
  if (rc != dos::kOk) Fail(kUnzipArchiveNotFound, Printable(o.archive) + ": archive not found (" + dos::ErrorMeaning(rc) + ")");
  if (dos::Size(source.file, source.size) != dos::kOk) Fail(kUnzipUnexpectedEnd, Printable(o.archive) + ": cannot be read");

  // A file that begins like an archive but has no end record has been cut short.
  bool cut_short = LooksCutShort(source);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(SourceCallback, &source, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (za == nullptr) {
    int code = zip_error_code_zip(&error);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (src) zip_source_free(src);
    if (code == ZIP_ER_READ || code == ZIP_ER_EOF || (code == ZIP_ER_NOZIP && cut_short))
      Fail(kUnzipUnexpectedEnd, Printable(o.archive) + ": unexpected end of the archive");
    Fail(kUnzipDamaged, Printable(o.archive) + ": error in the ZIP file (" + text + ")");
  }
  zip_error_fini(&error);

  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count <= 0) {
    zip_discard(za);
    Fail(kUnzipNothingToExtract, Printable(o.archive) + ": no files to extract");
  }
  std::set<std::string> seen;
  uint64_t total = 0;
  size_t wanted = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    if (!ExtractMember(za, static_cast<zip_uint64_t>(i), o, seen, total, wanted)) {
      zip_discard(za);
      dos::Exit(kUnzipDiskFull);
    }
  }
  zip_discard(za);
  if (!o.specs.empty() && wanted == 0) Fail(kUnzipNothingToExtract, Printable(o.archive) + ": no files to extract");
  return g_warnings;
}

}  // namespace
}  // namespace archivers

int main(int argc, char** argv) { dos::Exit(archivers::Run(argc, argv)); }
