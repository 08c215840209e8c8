// File services: open, create, read, write, seek, close, delete, rename, attributes, file times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {

// Carries out the file services on the host: a DOS name becomes a host path, and a host failure
// becomes a DOS error code. Calls that take a name resolve it first, several then ask the
// directory listing whether the entry exists, and the work itself goes through Host(). The calls
// that open a file hand the descriptor over in a File, which owns it: a move passes it on, and
// Close or the destructor gives it back. Calls that create, remove or rename an entry report it
// through the Note functions once the host call has succeeded, because later calls consult the
// listing before the disk.
File::File(File&& other) noexcept
    : handle(other.handle), name(std::move(other.name)), device(other.device), inode(other.inode) {
  other.handle = -1;
}

// The descriptor held so far is closed before the new one is taken, so assigning to a File in use
// leaks nothing. The result of that close is dropped; a caller that needs it calls Close first.
File& File::operator=(File&& other) noexcept {
  // Without this test a self-assignment would close the descriptor and then mark it as gone.
  if (this != &other) {
    if (handle >= 0) Host().close(handle);
    handle = other.handle;
    name = std::move(other.name);
    device = other.device;
    inode = other.inode;
    other.handle = -1;
  }
  return *this;
}

File::~File() {
  if (handle >= 0) Host().close(handle);
}

namespace {

// Only the owner's write bit counts, not what the process could do: a file with mode 0444 is
// read-only here even for root, whom the host would let write to it.
bool OwnerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// Takes ownership of fd. The move assignment closes what the caller's File held before and
// replaces its device and inode too, so an identity that StillNamed had stored for the earlier
// file does not survive.
int Adopt(int fd, const std::string& dos_path, File& file) {
  File opened;
  opened.handle = fd;
  opened.name = dos_path;
  file = std::move(opened);
  return kOk;
}

}  // namespace

int Open(const std::string& dos_path, Access access, File& file) {
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kFileNotFound);
  if (rc != kOk) return rc;
  // An entry that the listing knows to be absent is answered without a host call.
  const detail::Listed listed = detail::ListedKind(host);
  if (listed == detail::Listed::Absent) return kFileNotFound;
  // To read a file that the listing knows as one, nothing needs asking first.
  if (access != Access::Read || listed != detail::Listed::File) {
    struct stat st;
    if (Host().stat(host.c_str(), &st) != 0) return ErrorFromErrno(errno, Operation::Open);
    // The host itself would open a directory for reading, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    if (access != Access::Read && !OwnerMayWrite(st)) return kAccessDenied;
  }
  int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
  // O_CLOEXEC keeps the descriptor out of programs started later; O_NOCTTY keeps a terminal opened
  // by name from becoming the controlling terminal.
  int fd = Host().open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return ErrorFromErrno(errno, Operation::Open);
  return Adopt(fd, dos_path, file);
}

int Create(const std::string& dos_path, File& file) {
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  // This check has to come before the open, since O_TRUNC empties an existing file at once. When
  // the stat fails, the open decides what happens.
  if (detail::HostStat(host, st)) {
    if (S_ISDIR(st.st_mode) || !OwnerMayWrite(st)) return kAccessDenied;
  }
  int fd = Host().open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return ErrorFromErrno(errno, Operation::Create);
  detail::NoteCreated(host);
  return Adopt(fd, dos_path, file);
}

// Opens an existing file or makes a new one, and tells which through created. That flag is set
// before the open, so it means something only when the result is kOk.
int OpenForAppend(const std::string& dos_path, File& file, bool& created) {
  created = false;
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  if (!detail::ListedAbsent(host) && detail::HostStat(host, st)) {
    if (S_ISDIR(st.st_mode) || !OwnerMayWrite(st)) return kAccessDenied;
  } else {
    created = true;
  }
  // With O_APPEND the host puts every write at the current end of the file, wherever Seek has
  // moved the position; reads do follow the position.
  int fd = Host().open(host.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return ErrorFromErrno(errno, created ? Operation::Create : Operation::Open);
  if (created) detail::NoteCreated(host);
  return Adopt(fd, dos_path, file);
}

// Tells whether the name the file was opened by still leads to that same file, and not to nothing
// or to another file put in its place.
bool StillNamed(File& file) {
  if (file.handle < 0) return false;
  struct stat st;
  // An inode of 0 means that the identity has not been asked for yet. It is fetched on the first
  // call and kept, so later calls save the fstat; Close sets it back to 0.
  if (file.inode == 0) {
    if (Host().fstat(file.handle, &st) != 0) return false;
    file.device = st.st_dev;
    file.inode = st.st_ino;
  }
  auto names_it = [&](const std::string& host) {
    // Inode numbers are unique only within one file system, so the device has to match as well.
    return detail::HostStat(host, st) && st.st_dev == file.device && st.st_ino == file.inode;
  };
  // The exact spelling of the name comes first: when it names the file, no other spelling in its
  // directory needs looking up (nor the directory's listing reading, after a program ran).
  std::string dir_part, last, host;
  detail::SplitLast(file.name, dir_part, last);
  if (detail::IsPlainName(last) && ToHostPath(dir_part.empty() ? std::string(".") : dir_part, host) == kOk &&
      names_it(detail::JoinHost(host, last)))
    return true;
  if (detail::HostPathForName(file.name, host, kFileNotFound) != kOk || detail::ListedAbsent(host)) return false;
  return names_it(host);
}

// Repeats the host read until n bytes have come or the file ends, so got < n with kOk means the
// end was reached. With n = 100, host reads of 60, 30 and 0 give got = 90. After an error, got
// still counts the bytes already placed in the buffer.
int Read(File& file, void* buffer, size_t n, size_t& got) {
  got = 0;
  if (file.handle < 0) return kInvalidHandle;
  char* p = static_cast<char*>(buffer);
  while (got < n) {
    ssize_t r = Host().read(file.handle, p + got, n - got);
    if (r < 0) {
      // A signal came before any byte was moved; the same read is tried again.
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno, Operation::Read);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return kOk;
}

// A result of kOk does not mean that everything was written: callers must compare put with n. With
// n = 1000, a host write of 600 followed by ENOSPC returns kOk with put = 600.
int Write(File& file, const void* buffer, size_t n, size_t& put) {
  put = 0;
  if (file.handle < 0) return kInvalidHandle;
  const char* p = static_cast<const char*>(buffer);
  while (put < n) {
    ssize_t w = Host().write(file.handle, p + put, n - put);
    if (w < 0) {
      // Saved at once, because later calls may change errno.
      int e = errno;
      if (e == EINTR) continue;
      // A full disk, a quota or a file size limit: the write is short, as DOS reports it.
      if (e == ENOSPC || e == EDQUOT || e == EFBIG) {
        detail::NoteHostError(kDiskWriteError, e);
        return kOk;
      }
      return ErrorFromErrno(e, Operation::Write);
    }
    // A write that makes no progress ends the loop, which would otherwise never finish.
    if (w == 0) break;
    put += static_cast<size_t>(w);
  }
  return kOk;
}

// On failure pos is left as it was.
int Seek(File& file, int64_t offset, SeekFrom from, int64_t& pos) {
  if (file.handle < 0) return kInvalidHandle;
  int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  off_t r = Host().lseek(file.handle, static_cast<off_t>(offset), whence);
  if (r < 0) return ErrorFromErrno(errno, Operation::Seek);
  pos = static_cast<int64_t>(r);
  return kOk;
}

int Size(File& file, int64_t& size) {
  if (file.handle < 0) return kInvalidHandle;
  struct stat st;
  if (Host().fstat(file.handle, &st) != 0) return ErrorFromErrno(errno, Operation::Other);
  size = static_cast<int64_t>(st.st_size);
  return kOk;
}

int Close(File& file) {
  if (file.handle < 0) return kInvalidHandle;
  int fd = file.handle;
  // The handle is given up before the host close, so whatever that reports, neither a second Close
  // nor the destructor can close a number that the host may have handed out again.
  file.handle = -1;
  file.device = file.inode = 0;
  // On Linux the descriptor is already released when close reports EINTR, so this counts as
  // success and must not be retried.
  if (Host().close(fd) != 0 && errno != EINTR) return ErrorFromErrno(errno, Operation::Close);
  return kOk;
}

namespace {
// Tells the listing about a finished rename. The old name goes first, and a directory has its own
// call for that.
void NoteRenamed(const std::string& src, const std::string& dst, bool directory) {
  if (directory)
    detail::NoteDirectoryGone(src);
  else
    detail::NoteRemoved(src);
  detail::NoteCreated(dst, directory);
}
}  // namespace

// Unlike Rename, this replaces an existing target, and it does not look at the target's read-only
// state.
int RenameOver(const std::string& from, const std::string& to) {
  std::string src, dst;
  int rc = detail::HostPathForName(from, src, kFileNotFound);
  if (rc != kOk) return rc;
  rc = detail::HostPathForName(to, dst, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  // The kind has to be read before the rename, while src still exists. It is lstat because rename
  // moves a link itself, not what it leads to.
  if (Host().lstat(src.c_str(), &st) != 0) return ErrorFromErrno(errno, Operation::Rename);
  if (Host().rename(src.c_str(), dst.c_str()) != 0) {
    int e = errno;
    return e == EISDIR || e == ENOTEMPTY ? kAccessDenied : ErrorFromErrno(e, Operation::Rename);
  }
  NoteRenamed(src, dst, S_ISDIR(st.st_mode));
  return kOk;
}

int Delete(const std::string& dos_path) {
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kFileNotFound);
  if (rc != kOk) return rc;
  if (detail::ListedAbsent(host)) return kFileNotFound;
  struct stat st;
  // The host's unlink asks for write permission on the directory, not on the file, so the
  // read-only rule has to be applied here.
  if (Host().lstat(host.c_str(), &st) != 0) return ErrorFromErrno(errno, Operation::Delete);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  // A link is judged by the file it leads to.
  struct stat target = st;
  // A link whose target cannot be reached has no attributes to judge by, and may be deleted.
  bool known = !S_ISLNK(st.st_mode) || detail::HostStat(host, target);
  if (known && !OwnerMayWrite(target)) return kAccessDenied;
  if (Host().unlink(host.c_str()) != 0) return ErrorFromErrno(errno, Operation::Delete);
  detail::NoteRemoved(host);
  return kOk;
}

int Rename(const std::string& from, const std::string& to) {
  std::string src, dst;
  int rc = detail::HostPathForName(from, src, kFileNotFound);
  if (rc != kOk) return rc;
  if (detail::ListedAbsent(src)) return kFileNotFound;
  struct stat st;
  if (Host().lstat(src.c_str(), &st) != 0) return ErrorFromErrno(errno, Operation::Rename);
  rc = detail::HostPathForName(to, dst, kPathNotFound);
  if (rc != kOk) return rc;
  struct stat dst_st;
  // A target may be found although only its letter case differs from the name asked for. Device
  // and inode then show whether it is the source itself.
  if (detail::HostLstat(dst, dst_st)) {
    // DOS never renames onto an existing name; only a change of letter case of the same file is allowed.
    if (dst_st.st_dev != st.st_dev || dst_st.st_ino != st.st_ino) return kAccessDenied;
    std::string dir_part, last;
    detail::SplitLast(to, dir_part, last);
    while (!last.empty() && (last.back() == '\\' || last.back() == '/')) last.pop_back();
    // dst holds the spelling found on the host, so the new path takes its last part from the
    // caller's text instead. The root needs no further separator: "/" gives "/NAME", while "/a"
    // gives "/a/NAME".
    dst = detail::HostDirName(dst) + (detail::HostDirName(dst) == "/" ? "" : "/") + last;
    if (dst == src) return kOk;
  }
  // The host refuses an existing target in the same step as the rename, so a file that appears
  // after the check above is not overwritten.
  if (Host().rename_noreplace(src.c_str(), dst.c_str()) != 0) {
    int e = errno;
    if (e == EEXIST) return kAccessDenied;
    if (e != EINVAL && e != ENOSYS) return ErrorFromErrno(e, Operation::Rename);
    // A file system without no-replace renames: the check above has been made.
    if (Host().rename(src.c_str(), dst.c_str()) != 0) return ErrorFromErrno(errno, Operation::Rename);
  }
  NoteRenamed(src, dst, S_ISDIR(st.st_mode));
  return kOk;
}

// Compares identities, not spellings: two hard links to one file are the same. If either path
// cannot be resolved or looked up the answer is false, even for two equal names.
bool SameFile(const std::string& a, const std::string& b) {
  std::string ha, hb;
  if (ToHostPath(a, ha) != kOk || ToHostPath(b, hb) != kOk) return false;
  struct stat sa, sb;
  if (!detail::HostStat(ha, sa) || !detail::HostStat(hb, sb)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace detail {
// Derives the DOS attributes from the mode and the host name; kAttrSystem is never set. A file
// ".cfg" with mode 0444 gets archive, read-only and hidden.
uint8_t AttributesOf(const std::string& host_name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode))
    a |= kAttrDirectory;
  else
    a |= kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (!host_name.empty() && host_name[0] == '.') a |= kAttrHidden;
  return a;
}

// Converts to local time. Hundredths are cut off, not rounded: 987654321 ns give 98.
DateTime FromHostTime(time_t t, long nsec) {
  struct tm tm {};
  localtime_r(&t, &tm);
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.day_of_week = tm.tm_wday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  d.hundredths = static_cast<int>(nsec / 10000000);
  return d;
}
}  // namespace detail

DateTime LocalDateTime(int64_t seconds) { return detail::FromHostTime(static_cast<time_t>(seconds), 0); }

namespace {

// The host path of a file or directory whose attributes are asked for. 0, 2, 3.
int HostPathOfEntry(const std::string& dos_path, std::string& host) {
  int rc = detail::HostPathForName(dos_path, host, kFileNotFound);
  if (rc == kFileNotFound) {
    // The root and names written with a trailing separator name directories.
    rc = ToHostPath(dos_path, host);
    std::string dir_part, last;
    detail::SplitLast(dos_path, dir_part, last);
    // Only a path with an empty last part is accepted in this second try; any other name stays not
    // found.
    if (rc == kOk && !last.empty()) rc = kFileNotFound;
  }
  return rc;
}

}  // namespace

// An entry that is neither a file nor a directory gives kOk with directory false. The disk is
// asked only when the listing cannot tell.
int GetKind(const std::string& dos_path, bool& directory) {
  directory = false;
  std::string host;
  int rc = HostPathOfEntry(dos_path, host);
  if (rc != kOk) return rc;
  switch (detail::ListedKind(host)) {
    case detail::Listed::Absent: return kFileNotFound;
    case detail::Listed::Directory: directory = true; return kOk;
    case detail::Listed::File:
    case detail::Listed::Other: return kOk;
    case detail::Listed::Unknown: break;
  }
  struct stat st;
  if (!detail::HostStat(host, st)) return ErrorFromErrno(errno, Operation::Other);
  directory = S_ISDIR(st.st_mode);
  return kOk;
}

int GetAttributes(const std::string& dos_path, uint8_t& attributes) {
  std::string host;
  int rc = HostPathOfEntry(dos_path, host);
  if (rc != kOk) return rc;
  if (detail::ListedAbsent(host)) return kFileNotFound;
  struct stat st;
  if (!detail::HostStat(host, st)) return ErrorFromErrno(errno, Operation::Other);
  attributes = detail::AttributesOf(detail::HostBaseName(host), st);
  return kOk;
}

int GetFileTime(const std::string& dos_path, DateTime& t) {
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kFileNotFound);
  if (rc != kOk) return rc;
  struct stat st;
  if (!detail::HostStat(host, st)) return ErrorFromErrno(errno, Operation::Other);
  t = detail::FromHostTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return kOk;
}

namespace {

// The last-write time a DOS date and time (local time) set on a host file; the access time is kept.
void ModificationTimes(const DateTime& t, struct timespec times[2]) {
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value lets mktime work out whether summer time applies on that date.
  tm.tm_isdst = -1;
  times[0].tv_sec = 0;
  // With UTIME_OMIT the host leaves the access time alone and ignores the seconds beside it.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = ::mktime(&tm);
  times[1].tv_nsec = 0;
}

}  // namespace

int SetFileTime(const std::string& dos_path, const DateTime& t) {
  std::string host;
  int rc = detail::HostPathForName(dos_path, host, kFileNotFound);
  if (rc != kOk) return rc;
  struct timespec times[2];
  ModificationTimes(t, times);
  if (Host().utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return ErrorFromErrno(errno, Operation::Other);
  return kOk;
}

// Works on the open descriptor, so the name is not looked up again.
int SetFileTime(File& file, const DateTime& t) {
  if (!file.IsOpen()) return kInvalidHandle;
  struct timespec times[2];
  ModificationTimes(t, times);
  if (Host().futimens(file.handle, times) != 0) return ErrorFromErrno(errno, Operation::Other);
  return kOk;
}

// On an early return the destructor of f closes the file. If a read fails, bytes keeps what was
// read up to then; if the open fails, it is untouched.
int ReadWholeFile(const std::string& dos_path, std::string& bytes) {
  File f;
  int rc = Open(dos_path, Access::Read, f);
  if (rc != kOk) return rc;
  bytes.clear();
  char buf[65536];
  for (;;) {
    size_t got = 0;
    rc = Read(f, buf, sizeof buf, got);
    if (rc != kOk) return rc;
    // Read fills the buffer unless the file ends, so 0 bytes can only mean the end. A file of
    // 150000 bytes arrives as 65536, 65536 and 18928, then 0.
    if (got == 0) break;
    bytes.append(buf, got);
  }
  return Close(f);
}

}  // namespace dos
