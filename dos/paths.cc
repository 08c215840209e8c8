// DOS paths onto host paths: drive C: is the root, both separators, components looked up without
// regard to letter case.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {
namespace detail {

namespace {
constexpr size_t kMaxComponent = 255;  // the host's limit for one name

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::vector<std::string> LookupEntries(const std::string& dir, const std::string& name) {
  std::vector<std::string> found;
  if (ListedEntries(dir, name, found)) return found;
  struct stat st;
  std::string exact = JoinHost(dir, name);
  bool have_exact = HostLstat(exact, st);
  std::vector<std::string> others;
  if (DIR* d = HostOpendir(dir)) {
    while (dirent* e = HostReaddir(d, dir)) {
      std::string entry = e->d_name;
      if (entry == "." || entry == ".." || entry == name) continue;
      if (SameIgnoringCase(entry, name)) others.push_back(entry);
    }
    Host().closedir(d);
  }
  std::sort(others.begin(), others.end());
  if (have_exact) found.push_back(name);
  found.insert(found.end(), others.begin(), others.end());
  return found;
}

std::string LookupEntry(const std::string& dir, const std::string& name) {
  std::string listed;
  if (ListedEntry(dir, name, listed)) return listed;
  struct stat st;
  if (HostLstat(JoinHost(dir, name), st)) return name;
  std::vector<std::string> all = LookupEntries(dir, name);
  return all.empty() ? std::string() : all.front();
}

void SplitLast(const std::string& dos_path, std::string& dir_part, std::string& last) {
  size_t cut = 0;
  for (size_t i = 0; i < dos_path.size(); ++i)
    if (IsSeparator(dos_path[i]) || (i == 1 && dos_path[i] == ':')) cut = i + 1;
  dir_part = dos_path.substr(0, cut);
  last = dos_path.substr(cut);
}

bool ForbiddenInPath(unsigned char c) { return c < 32 || c == 127 || c == '"' || c == '<' || c == '>' || c == '|'; }

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (ForbiddenInPath(c) || c == '*' || c == '?' || c == ':') return false;
  return true;
}

int HostPathForName(const std::string& dos_path, std::string& host, int bad_name_code) {
  // A directory name may be written with its trailing backslash ("OUTFILES\").
  std::string path = dos_path;
  size_t keep = path.size() >= 2 && path[1] == ':' ? 3 : 1;
  while (path.size() > keep && IsSeparator(path.back())) path.pop_back();
  std::string dir_part, last;
  SplitLast(path, dir_part, last);
  int rc = ToHostPath(path, host);
  if (rc != kOk) return rc;
  if (!IsPlainName(last)) return bad_name_code;
  return kOk;
}

std::string HostDirName(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

std::string HostBaseName(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

}  // namespace detail

namespace {

// When `host` is the current directory or one of the directories above it and `c` names, ignoring
// letter case, the next directory on the way down to it: that directory's own spelling. Empty otherwise.
std::string OwnSpelling(const std::string& cwd, const std::string& host, const std::string& c) {
  if (cwd.empty()) return std::string();
  size_t start;
  if (host == "/") {
    start = 1;
  } else {
    if (cwd.size() <= host.size() || cwd.compare(0, host.size(), host) != 0 || cwd[host.size()] != '/')
      return std::string();
    start = host.size() + 1;
  }
  size_t end = cwd.find('/', start);
  std::string next = cwd.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return SameIgnoringCase(next, c) ? next : std::string();
}

}  // namespace

using detail::IsSeparator;

int ToHostPath(const std::string& dos_path, std::string& host_path) {
  if (dos_path.empty() || dos_path.size() > kMaxPathText) return kPathNotFound;
  size_t i = 0;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    char drive = UpperChar(dos_path[0]);
    if (drive != 'C') return kInvalidDrive;
    i = 2;
  }
  // The path text: no control characters, no " < > |, no further colon, no wildcard before the last
  // component (the last one may be a search pattern).
  for (size_t k = i; k < dos_path.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(dos_path[k]);
    if (detail::ForbiddenInPath(c) || c == ':') return kPathNotFound;
  }

  std::vector<std::string> parts;
  bool absolute = i < dos_path.size() && IsSeparator(dos_path[i]);
  std::string host = absolute ? "/" : detail::HostCwd();
  if (host.empty()) return kPathNotFound;  // never fall back to another directory
  const std::string cwd = absolute ? detail::HostCwd() : host;
  // Split the rest into components; empty ones (doubled separators) are skipped.
  std::vector<std::string> comps;
  std::string cur;
  for (size_t k = i; k <= dos_path.size(); ++k) {
    if (k == dos_path.size() || IsSeparator(dos_path[k])) {
      if (!cur.empty()) comps.push_back(cur);
      cur.clear();
    } else {
      cur += dos_path[k];
    }
  }
  for (size_t n = 0; n < comps.size(); ++n) {
    const std::string& c = comps[n];
    bool last = n + 1 == comps.size();
    if (c.size() > detail::kMaxComponent) return kPathNotFound;
    if (c == ".") continue;
    if (c == "..") {
      host = detail::HostDirName(host);
      continue;
    }
    if (!last && (c.find('*') != std::string::npos || c.find('?') != std::string::npos)) return kPathNotFound;
    std::string entry;
    // A directory found before (also when it is the last component, the directory itself being named).
    if (detail::ResolvedDirectory(host, c, entry)) {
      host = detail::JoinHost(host, entry);
      if (last) break;
      continue;
    }
    // A directory on the way to the current directory, written in another letter case (the programs
    // upper-case the current directory): after the exact name, the current directory's own spelling.
    int listed_dir = -1;
    const std::string own = absolute ? OwnSpelling(cwd, host, c) : std::string();
    struct stat st;
    bool own_spelling = false;
    if (!own.empty() && own != c && !detail::HostLstat(detail::JoinHost(host, c), st)) {
      entry = own;
      listed_dir = 1;
      own_spelling = true;
    } else {
      entry = detail::LookupEntry(host, c);
      if (!last && !entry.empty()) listed_dir = detail::ListedIsDirectory(host, entry);
    }
    if (last) {
      host = detail::JoinHost(host, entry.empty() ? c : entry);
      break;
    }
    if (entry.empty()) return kPathNotFound;
    host = detail::JoinHost(host, entry);
    if (listed_dir == 0) return kPathNotFound;
    if (listed_dir < 0 && (!detail::HostStat(host, st) || !S_ISDIR(st.st_mode))) return kPathNotFound;
    detail::NoteResolvedDirectory(detail::HostDirName(host), c, entry, own_spelling);
  }
  host_path = host;
  return kOk;
}

std::string CurrentDirectory() {
  std::string host = detail::HostCwd();
  if (host.empty()) return "C:\\";
  std::replace(host.begin(), host.end(), '/', '\\');
  return "C:" + host;
}

int MakeDirectory(const std::string& dos_path) {
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  if (detail::HostLstat(host, st)) return kAccessDenied;
  if (Host().mkdir(host.c_str(), 0755) != 0) {
    int e = errno;
    return e == ENOSPC || e == EDQUOT ? kAccessDenied : ErrorFromErrno(e, Operation::MakeDir, e != ENOENT);
  }
  detail::NoteMadeDirectory(host);
  return kOk;
}

namespace {

// Removes everything in a host directory; subdirectories are emptied and removed. 0 or the first error.
// A host entry's kind as the run's listing of its directory says, else as the host says (a link is not
// followed): Absent when it is not there.
detail::Listed EntryKind(const std::string& path) {
  const detail::Listed listed = detail::ListedKind(path);
  if (listed != detail::Listed::Unknown) return listed;
  struct stat st;
  if (!detail::HostLstat(path, st)) return detail::Listed::Absent;
  return S_ISDIR(st.st_mode) ? detail::Listed::Directory : detail::Listed::Other;
}

// Removes everything in a host directory; subdirectories are emptied and removed. 0 or the first error.
int EmptyHostDirectory(const std::string& host, int depth) {
  int first = kOk;
  std::vector<std::string> names;
  errno = 0;
  if (!detail::DirectoryNames(host, names)) return ErrorFromErrno(errno ? errno : ENOENT, Operation::Open);
  for (const std::string& name : names) {
    std::string path = host + "/" + name;
    const detail::Listed kind = EntryKind(path);
    if (kind == detail::Listed::Absent) continue;
    int rc = kOk;
    if (kind == detail::Listed::Directory) {
      rc = depth > 0 ? EmptyHostDirectory(path, depth - 1) : kAccessDenied;
      if (rc == kOk && Host().rmdir(path.c_str()) != 0) rc = ErrorFromErrno(errno, Operation::RemoveDir);
      if (rc == kOk) detail::NoteDirectoryGone(path);
    } else if (Host().unlink(path.c_str()) != 0) {
      rc = ErrorFromErrno(errno, Operation::Delete);
    } else {
      detail::NoteRemoved(path);
    }
    if (first == kOk) first = rc;
  }
  return first;
}

}  // namespace

int EmptyDirectory(const std::string& dos_path) {
  std::string host;
  int rc = ToHostPath(dos_path, host);
  if (rc != kOk) return rc;
  struct stat st;
  if (detail::ListedKind(host) != detail::Listed::Directory &&
      (!detail::HostStat(host, st) || !S_ISDIR(st.st_mode)))
    return kPathNotFound;
  return EmptyHostDirectory(host, 4);
}

int RemoveDirectory(const std::string& dos_path) {
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  if (!detail::HostLstat(host, st)) return kPathNotFound;
  if (!S_ISDIR(st.st_mode)) return kPathNotFound;
  if (host == "/" || host == detail::HostCwd()) return kAccessDenied;  // DOS refuses the current directory
  if (Host().rmdir(host.c_str()) != 0) {
    int e = errno;
    if (e == ENOTEMPTY || e == EEXIST) return kAccessDenied;
    return ErrorFromErrno(e, Operation::RemoveDir);
  }
  detail::NoteDirectoryGone(host);
  return kOk;
}

std::string ArgumentToDosPath(const std::string& arg) {
  std::string r = arg;
  std::replace(r.begin(), r.end(), '/', '\\');
  if (!arg.empty() && arg[0] == '/') r = "C:" + r;
  return r;
}

bool IsValid83Name(const std::string& name) {
  static const char kForbidden[] = "+=/[]\":;,?*<>|\\ ";
  size_t dot = name.find('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
  if (ext.find('.') != std::string::npos) return false;
  for (unsigned char c : base + ext) {
    if (c <= 32 || c >= 127) return false;
    if (std::strchr(kForbidden, c)) return false;
  }
  return true;
}

namespace {
// A name or pattern as the 11 characters of a DOS directory entry: name padded to 8, extension to 3.
// In a pattern '*' fills the rest of its field with '?'.
std::string FcbForm(const std::string& s, bool pattern) {
  std::string out(11, ' ');
  size_t dot = s.find('.');
  std::string fields[2] = {dot == std::string::npos ? s : s.substr(0, dot),
                           dot == std::string::npos ? std::string() : s.substr(dot + 1)};
  const size_t widths[2] = {8, 3};
  size_t at = 0;
  for (int f = 0; f < 2; ++f) {
    const std::string& field = fields[f];
    for (size_t k = 0; k < widths[f]; ++k) {
      if (k >= field.size()) break;
      char c = field[k];
      if (pattern && c == '*') {
        for (size_t m = k; m < widths[f]; ++m) out[at + m] = '?';
        break;
      }
      out[at + k] = UpperChar(c);
    }
    at += widths[f];
  }
  return out;
}
}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern.empty() || !IsValid83Name(name)) return false;  // only 8.3 names take part in searches
  std::string p = FcbForm(pattern, true), n = FcbForm(name, false);
  for (size_t k = 0; k < 11; ++k)
    if (p[k] != '?' && p[k] != n[k]) return false;
  return true;
}

}  // namespace dos
