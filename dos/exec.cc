// Running programs: the program search, the parameter text, exit codes, the command interpreter rules.
// No shell ever sees a parameter text or a command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

extern char** environ;

namespace dos {

namespace {

bool IsRunnable(const std::string& host) {
  struct stat st;
  return detail::HostStat(host, st) && S_ISREG(st.st_mode) && detail::HostAccess(host, X_OK);
}

bool IsReadableFile(const std::string& host) {
  struct stat st;
  return detail::HostStat(host, st) && S_ISREG(st.st_mode) && detail::HostAccess(host, R_OK);
}

// In one host directory: the spellings of `name` that exist, exact first, and the first that passes.
bool FindIn(const std::string& dir, const std::string& name, bool (*ok)(const std::string&), std::string& found) {
  for (const auto& entry : detail::LookupEntries(dir, name)) {
    std::string path = detail::JoinHost(dir, entry);
    if (ok(path)) {
      found = path;
      return true;
    }
  }
  return false;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && SameIgnoringCase(s.substr(s.size() - tail.size()), tail);
}

std::string AbsoluteHost(const std::string& host) {
  if (!host.empty() && host[0] == '/') return host;
  char buf[4096];
  if (!Host().getcwd(buf, sizeof buf)) return host;
  return detail::JoinHost(buf, host);
}

// The search: the name's own place, then (for a bare name) each PATH directory. `ok` decides what
// counts; `try_base` adds the lower-case base name of a .EXE/.COM name.
int Search(const std::string& name, bool (*ok)(const std::string&), bool try_base, std::string& host_path) {
  if (name.empty()) return kFileNotFound;
  std::string dir_part, last;
  detail::SplitLast(name, dir_part, last);
  if (!detail::IsPlainName(last)) return kFileNotFound;
  std::vector<std::string> names = {last};
  if (try_base && (EndsWithNoCase(last, ".EXE") || EndsWithNoCase(last, ".COM")))
    names.push_back(LowerCase(last.substr(0, last.size() - 4)));

  std::vector<std::string> places;
  std::string own;
  int rc = ToHostPath(dir_part.empty() ? std::string(".") : dir_part, own);
  if (rc == kOk) places.push_back(own);
  if (dir_part.empty()) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    while (start <= p.size()) {
      size_t colon = p.find(':', start);
      if (colon == std::string::npos) colon = p.size();
      std::string entry = p.substr(start, colon - start);
      if (!entry.empty()) places.push_back(entry);  // empty entries are skipped, never taken as "."
      start = colon + 1;
    }
  }
  for (const auto& place : places) {
    for (const auto& n : names) {
      std::string found;
      if (FindIn(place, n, ok, found)) {
        host_path = AbsoluteHost(found);
        return kOk;
      }
    }
  }
  return kFileNotFound;
}

int StartError(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return kAccessDenied;
    case ENOMEM:
    case EAGAIN:
      return kNotEnoughMemory;
    case ENOEXEC:
    case ELIBBAD:
      return kBadFormat;
    default:
      return ErrorFromErrno(e, Operation::Other);
  }
}

// The descriptor a secret reaches a child on.
constexpr int kSecretDescriptor = 3;

// A pipe holding the secret, its writing end already closed: the reading end, or -1 (errno set). The
// pipe holds no state of the game directory, so it is made with the host's own calls, as the console is.
int SecretPipe(const std::string& secret) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  // Never on a standard handle, even when one of them was closed when this program started.
  if (ends[0] <= 2) {
    int moved = ::fcntl(ends[0], F_DUPFD_CLOEXEC, kSecretDescriptor);
    Host().close(ends[0]);
    ends[0] = moved;
  }
  bool written = ends[0] >= 0 && secret.size() <= 4096 &&
                 Host().write(ends[1], secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
  int e = errno;
  Host().close(ends[1]);
  if (!written) {
    if (ends[0] >= 0) Host().close(ends[0]);
    errno = e ? e : EIO;
    return -1;
  }
  return ends[0];
}

// Starts argv[0] (a host path) with the inherited environment and waits for it. With output_host set, the
// child's standard output goes to that file (created or emptied, readable by the owner only); with a
// secret, the child gets it on kSecretDescriptor.
// `changed`: the host directories it may change when it is known to change no other; null: any.
int Spawn(const std::vector<std::string>& args, int& exit_code, const std::string& output_host = std::string(),
          const std::string& secret = std::string(), const std::vector<std::string>* changed = nullptr) {
  exit_code = 0;
  ConsoleFlush();
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The environment, without a secret's descriptor number that this program may have been given.
  const std::string secret_prefix = std::string(kSecretVariable) + "=";
  std::string secret_entry = secret_prefix + std::to_string(kSecretDescriptor);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(secret_prefix, 0) != 0) envp.push_back(*e);
  int secret_fd = -1;
  if (!secret.empty()) {
    secret_fd = SecretPipe(secret);
    if (secret_fd < 0) return StartError(errno);
    envp.push_back(secret_entry.data());
  }
  envp.push_back(nullptr);

  // The current directory is put back afterwards, whatever the child does.
  int cwd_fd = Host().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard input, output and error (and the secret) reach the child.
  if (secret_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, secret_fd, kSecretDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, kSecretDescriptor + 1);
  } else {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  if (!output_host.empty())
    posix_spawn_file_actions_addopen(&actions, 1, output_host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY,
                                     0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int e = Host().spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (secret_fd >= 0) Host().close(secret_fd);
  int rc = kOk;
  if (e != 0) {
    rc = StartError(e);
  } else {
    int status = 0;
    for (;;) {
      pid_t w = Host().waitpid(pid, &status, 0);
      if (w == pid) break;
      if (w < 0 && errno != EINTR) {
        status = 0;
        break;
      }
    }
    if (WIFSIGNALED(status))
      exit_code = 128 + WTERMSIG(status);
    else
      exit_code = WEXITSTATUS(status);
  }
  // What the child may have changed is checked again before it is used.
  if (e == 0 && changed) {
    detail::NoteChildRun(changed);
    if (!output_host.empty()) detail::NoteCreated(output_host);
  } else {
    detail::NoteChildRun();
  }
  if (cwd_fd >= 0) {
    if (Host().fchdir(cwd_fd) != 0) {
      Host().close(cwd_fd);
      RunTimeError(kPathNotFound, "changing back to", CurrentDirectory());
    }
    Host().close(cwd_fd);
  }
  return rc;
}

// A search's finding, kept for the run: the same name, searched for the same way along the same PATH,
// finds the same program.
int RememberedSearch(char kind, const std::string& name, int (*search)(const std::string&, std::string&),
                     std::string& host_path) {
  const char* path = std::getenv("PATH");
  std::string key = std::string(1, kind) + '\0' + name + '\0' + (path ? path : "");
  if (detail::RememberedProgram(key, host_path)) return kOk;
  int rc = search(name, host_path);
  if (rc == kOk) detail::RememberProgram(key, host_path);
  return rc;
}

int SearchProgram(const std::string& name, std::string& host_path) { return Search(name, IsRunnable, true, host_path); }
int SearchBatchFile(const std::string& name, std::string& host_path) {
  return Search(name, IsReadableFile, false, host_path);
}

int SearchInterpreter(const std::string& value, std::string& host_path) {
  if (value[0] != '/') return FindProgram(value, host_path);
  if (!IsRunnable(value)) return detail::HostAccess(value, F_OK) ? kAccessDenied : kFileNotFound;
  host_path = value;
  return kOk;
}

}  // namespace

int FindCommandInterpreter(std::string& host_path) {
  for (const char* var : {"COMSPEC", "SHELL"}) {
    const char* v = std::getenv(var);
    if (v && *v) return RememberedSearch('I', v, SearchInterpreter, host_path);
  }
  return kFileNotFound;
}

int FindBatchFile(const std::string& name, std::string& host_path) {
  return RememberedSearch('B', name, SearchBatchFile, host_path);
}

int FindProgram(const std::string& name, std::string& host_path) {
  return RememberedSearch('P', name, SearchProgram, host_path);
}

std::vector<std::string> SplitParameters(const std::string& params) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : params) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

int Exec(const std::string& name, const std::string& params, int& exit_code) {
  return Exec(name, params, exit_code, ExecOptions());
}

namespace {

// The host path of the file that a program's standard output goes to (empty: inherited). 0 or 3.
int OutputHost(const ExecOptions& options, std::string& output) {
  return options.output_file.empty() ? kOk : detail::HostPathForName(options.output_file, output, kPathNotFound);
}

int Launch(const std::string& host_path, const std::string& params, int& exit_code, const std::string& output,
           const ExecOptions& options) {
  std::vector<std::string> args = {host_path};
  for (auto& w : SplitParameters(params)) args.push_back(w);
  // The directories it may change, as host paths; one that cannot be named leaves it free to change any.
  std::vector<std::string> changed;
  bool known = !options.changes.empty();
  for (const std::string& dir : options.changes) {
    std::string host;
    known = known && ToHostPath(dir, host) == kOk;
    changed.push_back(host);
  }
  return Spawn(args, exit_code, output, options.secret, known ? &changed : nullptr);
}

}  // namespace

int Exec(const std::string& name, const std::string& params, int& exit_code, const ExecOptions& options) {
  exit_code = 0;
  std::string output;
  int rc = OutputHost(options, output);
  if (rc != kOk) return rc;
  std::string host;
  rc = FindProgram(name, host);
  if (rc != kOk) return rc;
  return Launch(host, params, exit_code, output, options);
}

int ExecFound(const std::string& host_path, const std::string& params, int& exit_code, const ExecOptions& options) {
  exit_code = 0;
  std::string output;
  int rc = OutputHost(options, output);
  if (rc != kOk) return rc;
  return Launch(host_path, params, exit_code, output, options);
}

int TakeInheritedSecret(std::string& secret) {
  secret.clear();
  const char* value = std::getenv(kSecretVariable);
  if (value == nullptr) return kFileNotFound;
  std::string number = value;
  ::unsetenv(kSecretVariable);
  if (number.empty() || number.size() > 4 || number.find_first_not_of("0123456789") != std::string::npos)
    return kInvalidHandle;
  int fd = std::atoi(number.c_str());
  // Only a pipe: a number that names a terminal or a file by mistake is never read from.
  struct stat st;
  if (fd <= 2 || Host().fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return kInvalidHandle;
  char buffer[4097];
  size_t got = 0;
  for (;;) {
    ssize_t n = Host().read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Host().close(fd);
      if (n < 0 || got == sizeof buffer) return kInvalidHandle;
      break;
    }
    got += static_cast<size_t>(n);
  }
  secret.assign(buffer, got);
  std::fill(buffer, buffer + sizeof buffer, '\0');
  return kOk;
}

namespace {

// Whether a program lies in this program's directory (`self_dir`, whose device and inode are in `self`).
bool LiesIn(const std::string& self_dir, const struct stat& self, const std::string& host_path) {
  // A program that is no link lies beside this one when its directory is this program's (the same device
  // and inode, by whatever path it is reached); a link is followed to where it leads.
  struct stat st;
  if (!detail::HostLstat(host_path, st)) return false;
  if (!S_ISLNK(st.st_mode)) {
    struct stat dir;
    return detail::HostStat(detail::HostDirName(host_path), dir) && dir.st_dev == self.st_dev &&
           dir.st_ino == self.st_ino;
  }
  char* other = Host().realpath(host_path.c_str(), nullptr);
  bool beside = other && self_dir == detail::HostDirName(other);
  ::free(other);
  return beside;
}

}  // namespace

bool IsBesideThisProgram(const std::string& host_path) {
  // Where this program lies does not change while it runs: found once.
  struct Place {
    std::string dir;
    struct stat st {};
  };
  static const Place self = [] {
    Place p;
    char* path = Host().realpath("/proc/self/exe", nullptr);
    if (path) p.dir = detail::HostDirName(path);
    ::free(path);
    if (!p.dir.empty() && Host().stat(p.dir.c_str(), &p.st) != 0) p.dir.clear();
    return p;
  }();
  if (self.dir.empty()) return false;
  // Nor, during a run, does what lies beside it.
  const std::string key = std::string("beside") + '\0' + host_path;
  std::string remembered;
  if (detail::RememberedProgram(key, remembered)) return remembered == "1";
  const bool beside = LiesIn(self.dir, self.st, host_path);
  detail::RememberProgram(key, beside ? "1" : "0");
  return beside;
}

int ExecCommand(const std::string& line, int& exit_code) {
  exit_code = 0;
  std::string interpreter;
  int rc = FindCommandInterpreter(interpreter);
  if (rc != kOk) return rc;
  const std::string& text = line;
  std::vector<std::string> words = SplitParameters(text);
  if (words.empty()) return kFileNotFound;
  if (EndsWithNoCase(words[0], ".BAT")) {
    std::string batch;
    rc = FindBatchFile(words[0], batch);
    if (rc != kOk) return rc;
    std::vector<std::string> args = {interpreter, batch};
    args.insert(args.end(), words.begin() + 1, words.end());
    return Spawn(args, exit_code);
  }
  // Any other command is run as a program, with the rest of the line as its parameter text.
  size_t start = text.find_first_not_of(" \t");
  size_t after = text.find_first_of(" \t", start);
  return Exec(words[0], after == std::string::npos ? std::string() : text.substr(after), exit_code);
}

}  // namespace dos
