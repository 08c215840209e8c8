// Running programs: the program search, the parameter text, exit codes, the command interpreter rules.
// No shell ever sees a parameter text or a command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  return Host().stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && Host().access(host.c_str(), X_OK) == 0;
}

bool IsReadableFile(const std::string& host) {
  struct stat st;
  return Host().stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && Host().access(host.c_str(), R_OK) == 0;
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

// Starts argv[0] (a host path) with the inherited environment and waits for it. With output_host set, the
// child's standard output goes to that file (created or emptied, readable by the owner only).
int Spawn(const std::vector<std::string>& args, int& exit_code, const std::string& output_host = std::string()) {
  exit_code = 0;
  ConsoleFlush();
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The current directory is put back afterwards, whatever the child does.
  int cwd_fd = Host().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard input, output and error reach the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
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
  int e = Host().spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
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
  if (cwd_fd >= 0) {
    if (Host().fchdir(cwd_fd) != 0) {
      Host().close(cwd_fd);
      RunTimeError(kPathNotFound, "changing back to", CurrentDirectory());
    }
    Host().close(cwd_fd);
  }
  return rc;
}

}  // namespace

int FindCommandInterpreter(std::string& host_path) {
  for (const char* var : {"COMSPEC", "SHELL"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::string value = v;
      if (value[0] == '/') {
        if (!IsRunnable(value)) return Host().access(value.c_str(), F_OK) == 0 ? kAccessDenied : kFileNotFound;
        host_path = value;
        return kOk;
      }
      return FindProgram(value, host_path);
    }
  }
  return kFileNotFound;
}

int FindBatchFile(const std::string& name, std::string& host_path) {
  return Search(name, IsReadableFile, false, host_path);
}

std::string GetEnv(const std::string& name) {
  std::string key = UpperCase(name.substr(0, 31));
  const char* v = std::getenv(key.c_str());
  if (!v) return std::string();
  std::string value = v;
  if (value.size() > 255) value.resize(255);
  return value;
}

int FindProgram(const std::string& name, std::string& host_path) { return Search(name, IsRunnable, true, host_path); }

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
  return ExecTo(name, params, std::string(), exit_code);
}

int ExecTo(const std::string& name, const std::string& params, const std::string& output_dos_path,
           int& exit_code) {
  exit_code = 0;
  std::string output;
  int rc = output_dos_path.empty() ? kOk : detail::HostPathForName(output_dos_path, output, kPathNotFound);
  if (rc != kOk) return rc;
  std::string host;
  rc = FindProgram(name, host);
  if (rc != kOk) return rc;
  std::vector<std::string> args = {host};
  for (auto& w : SplitParameters(params)) args.push_back(w);
  return Spawn(args, exit_code, output);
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
