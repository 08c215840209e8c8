// The one table of host errors to DOS error numbers, and the run-time error report.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {

namespace {
std::string g_program_name = "lynter";

// The last DOS error number that came from a host error, and that host error: a run-time error with the
// same number names the host's reason too.
int g_noted_code = 0;
int g_noted_errno = 0;

int Mapped(int host_errno, Operation op, bool parent_exists);

}  // namespace

// The host's text for an error, in the lower case of the DOS messages ("no space left on device").
std::string HostReason(int host_errno) {
  std::string text = std::strerror(host_errno);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

int HostErrorOf(int code) { return code != kOk && code == g_noted_code ? g_noted_errno : 0; }

namespace detail {
void NoteHostError(int code, int host_errno) {
  if (code == kOk || host_errno == 0) return;
  g_noted_code = code;
  g_noted_errno = host_errno;
}
}  // namespace detail

int ErrorFromErrno(int host_errno, Operation op, bool parent_exists) {
  int code = Mapped(host_errno, op, parent_exists);
  detail::NoteHostError(code, host_errno);
  return code;
}

namespace {
int Mapped(int host_errno, Operation op, bool parent_exists) {
  switch (host_errno) {
    case 0:
      return kOk;
    case ENOENT:
      return parent_exists ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
      return kAccessDenied;
    case EEXIST:
      return op == Operation::MakeDir ? kAccessDenied : kGeneralFailure;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case E2BIG:
      return kBadEnvironment;
    case ENOEXEC:
      return kBadFormat;
    case EXDEV:
      return kNotSameDevice;
    case EIO:
      return op == Operation::Read ? kReadFault : kWriteFault;
    case ENOSPC:
    case EDQUOT:
      return kDiskWriteError;
    default:
      return kGeneralFailure;
  }
}
}  // namespace

const char* ErrorMeaning(int code) {
  switch (code) {
    case kOk: return "no error";
    case 1: return "invalid function number";
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyOpenFiles: return "too many open files";
    case kAccessDenied: return "file access denied";
    case kInvalidHandle: return "invalid file handle";
    case kNotEnoughMemory: return "not enough memory";
    case kBadEnvironment: return "invalid environment";
    case kBadFormat: return "invalid format";
    case kInvalidDrive: return "invalid drive number";
    case kNotSameDevice: return "not same device";
    case kNoMoreFiles: return "no more files";
    case kWriteFault: return "write fault";
    case kReadFault: return "read fault";
    case kGeneralFailure: return "general failure";
    case kDiskReadError: return "disk read error";
    case kDiskWriteError: return "disk write error";
    case 102: return "file not assigned";
    case 103: return "file not open";
    case 104: return "file not open for input";
    case 105: return "file not open for output";
    case 106: return "invalid numeric format";
    default: return "unknown error";
  }
}

void SetProgramName(const std::string& name) { g_program_name = name; }

const std::string& ProgramName() { return g_program_name; }

void RunTimeError(int code, const std::string& operation, const std::string& file) {
  ConsoleFlush();
  std::string line = g_program_name + ": run-time error " + std::to_string(code) + " (" + ErrorMeaning(code) + ")";
  if (!operation.empty()) line += " " + operation;
  if (!file.empty()) line += " " + file;
  if (g_noted_code == code && g_noted_errno != 0) line += " (" + HostReason(g_noted_errno) + ")";
  ErrorWriteLine(line);
  Exit(code);
}

void Check(int code, const std::string& operation, const std::string& file) {
  if (code != kOk) RunTimeError(code, operation, file);
}

namespace {
void (*g_exit_hook)(int) = nullptr;
}

void SetExitHook(void (*hook)(int code)) { g_exit_hook = hook; }

namespace {
bool g_ending = false;

// What a failed look-up may answer: the name is not there (or cannot be), or may not be reached.
bool IsAnswer(int e) {
  return e == 0 || e == ENOENT || e == ENOTDIR || e == EACCES || e == EPERM || e == ENAMETOOLONG || e == ELOOP;
}

std::string DosFormOf(const std::string& host) {
  std::string dos = host;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return "C:" + dos;
}
}  // namespace

namespace detail {
void LookupFailed(int e, const std::string& host) {
  if (IsAnswer(e) || g_ending) return;
  // Always a read fault (the directory could not be read), whatever the host's reason, which the line
  // gives: a program's own codes (PKUNZIP's 4 for an archive beyond its limits) must not be met by chance.
  NoteHostError(kReadFault, e);
  RunTimeError(kReadFault, "looking up", DosFormOf(host));
}

bool HostStat(const std::string& host, struct stat& st) {
  if (Host().stat(host.c_str(), &st) == 0) return true;
  LookupFailed(errno, host);
  return false;
}

bool HostLstat(const std::string& host, struct stat& st) {
  if (Host().lstat(host.c_str(), &st) == 0) return true;
  LookupFailed(errno, host);
  return false;
}

bool HostAccess(const std::string& host, int mode) {
  if (Host().access(host.c_str(), mode) == 0) return true;
  LookupFailed(errno, host);
  return false;
}

DIR* HostOpendir(const std::string& host) {
  DIR* d = Host().opendir(host.c_str());
  if (!d) LookupFailed(errno, host);
  return d;
}

struct dirent* HostReaddir(DIR* dir, const std::string& host) {
  errno = 0;
  struct dirent* e = Host().readdir(dir);
  if (!e && errno != 0 && !IsAnswer(errno) && !g_ending) {
    const int error = errno;
    Host().closedir(dir);  // the program ends here
    LookupFailed(error, host);
  }
  return e;
}
}  // namespace detail

void Exit(int code) {
  g_ending = true;
  ConsoleFlush();
  detail::RemoveTemps();
  if (g_exit_hook) {
    g_ending = false;  // a hook goes on elsewhere (a test, a fuzz target): that is past this end
    g_exit_hook(code);
  }
  std::exit(code & 0xff);
}

}  // namespace dos
