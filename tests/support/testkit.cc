// Test support: temporary directories, files, and running programs with captured output.
#include "testkit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <map>

#include "dos/dos.h"

// POSIX leaves the declaration of environ to the program; Run walks it to copy the inherited
// environment.
extern char** environ;

namespace testkit {

#ifndef ORB_BIN_DIR
// Fallback for a build that defines no path. It is relative, so it resolves against the directory
// that is current at the time of use.
#define ORB_BIN_DIR "build/bin"
#endif
#ifndef ORB_SOURCE_DIR
#define ORB_SOURCE_DIR "."
#endif

// The variable read at run time wins over the path compiled in; set but empty counts as not set.
std::string BinDir() {
  const char* env = std::getenv("ORB_BIN_DIR");
  if (env && *env) return env;
  return ORB_BIN_DIR;
}

std::string SourceDir() {
  const char* env = std::getenv("ORB_SOURCE_DIR");
  if (env && *env) return env;
  return ORB_SOURCE_DIR;
}

// Pure text, nothing is looked up: "/tmp/a/b" gives "C:\tmp\a\b". Pass an absolute path, because a
// relative "a/b" gives "C:a\b", without the backslash that anchors it at the root.
std::string DosPath(const std::string& host_path) {
  std::string dos = "C:" + host_path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

namespace {

// Trailing slashes go so that joined paths hold no double slash: "/tmp//" gives "/tmp", while a
// lone "/" is kept.
std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  std::string root = (t && *t) ? t : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  // Make directories writable again so their entries can go (tests make read-only ones).
  ::remove(path);
  // Zero even when remove failed: another value would end the nftw walk and leave the rest of the
  // tree behind.
  return 0;
}

// Works from the top down, since a directory must be readable before opendir can list what is
// below it. Files keep their mode: deleting one needs write permission on its directory, not on
// the file. lstat keeps a symbolic link from leading the chmod outside the tree.
void MakeWritable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  chmod(path.c_str(), 0700);
  DIR* d = opendir(path.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    MakeWritable(path + "/" + e->d_name);
  }
  closedir(d);
}

void RemoveTree(const std::string& path) {
  MakeWritable(path);
  // FTW_DEPTH visits a directory after its contents, so it is empty when remove reaches it.
  // FTW_PHYS reports links as links, so their targets stay. At most 16 directories are held open
  // at once.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// write may accept only part of the bytes, so the loop moves on by what was taken and repeats a
// call that a signal interrupted. On false, a first part may already be written.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

TempDir::TempDir(const std::string& tag) {
  std::string tmpl = TempRoot() + "/orb-" + tag + "-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable buffer with its own terminating
  // zero.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  path = buf.data();
}

TempDir::~TempDir() {
  const char* keep = std::getenv("KEEP_TEST_DIRS");
  if (keep && std::strcmp(keep, "1") == 0) {
    std::fprintf(stderr, "kept test directory %s\n", path.c_str());
    return;
  }
  RemoveTree(path);
}

// Empty when getcwd fails, which includes a path that does not fit the buffer; CurrentDir takes
// empty as an error.
std::string CurrentHostDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// The old directory is stored by the initializer, before chdir can change it. Guards may nest if
// they end in reverse order, as scopes do.
CurrentDir::CurrentDir(const std::string& host_path) : saved(CurrentHostDir()) {
  if (saved.empty() || chdir(host_path.c_str()) != 0) {
    std::fprintf(stderr, "testkit: cannot make %s the current directory: %s\n", host_path.c_str(),
                 std::strerror(errno));
    std::abort();
  }
}

// In CurrentTempDir this member guard ends before the TempDir base, so the process has left the
// directory by the time it is removed.
CurrentDir::~CurrentDir() {
  if (chdir(saved.c_str()) != 0) {
    std::fprintf(stderr, "testkit: cannot go back to %s: %s\n", saved.c_str(), std::strerror(errno));
    std::abort();
  }
}

namespace {

void PutEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

}  // namespace

// The old value is copied before PutEnv, because setenv may invalidate the pointer that getenv
// returned. Setting a name twice stores two entries.
void EnvGuard::Set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name.c_str());
  saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  PutEnv(name, value);
}

EnvGuard::~EnvGuard() {
  // Reverse order matters for a name set twice: from unset, setting "a" then "b" saves nothing,
  // then "a"; undoing puts "a" back and then removes the variable, as it was at first.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) PutEnv(it->first, it->second);
}

// The child reports over a pipe: one byte once it has the lock, or end of file when it exits
// without it.
RunLockHolder::RunLockHolder(const std::string& host_dir) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  pid = fork();
  if (pid == 0) {
    ::close(ready[0]);
    dos::RunLock lock;
    if (chdir(host_dir.c_str()) != 0 || dos::TakeRunLock("LYNTER.LCK", 0, lock) != 0) _exit(1);
    (void)!::write(ready[1], "x", 1);
    // The child stays here with the lock held until Kill ends it.
    for (;;) pause();
  }
  ::close(ready[1]);
  // The parent has closed its own write end by now; otherwise read would wait forever on a child
  // that exited without sending its byte.
  char c;
  ssize_t n;
  while ((n = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
  }
  // When the child could not take the lock, pid stays set so that Kill still reaps it.
  holding = pid > 0 && n == 1;
  ::close(ready[0]);
}

// May be called again, as the destructor does after an explicit call: pid is then -1, and the
// guard matters because kill with -1 would signal every process it may. Waiting for the child
// means it is gone, and its lock with it, on return.
void RunLockHolder::Kill() {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  holding = false;
}

// Tries mkdir on each prefix in turn: "/a/b" gives an empty prefix, which is skipped, then "/a",
// then "/a/b". Results are ignored, so directories that exist already do no harm.
void MakeDirs(const std::string& host_path) {
  std::string cur;
  size_t i = 0;
  while (i <= host_path.size()) {
    size_t j = host_path.find('/', i);
    if (j == std::string::npos) j = host_path.size();
    cur = host_path.substr(0, j);
    if (!cur.empty()) mkdir(cur.c_str(), 0755);
    i = j + 1;
  }
}

void WriteFile(const std::string& host_path, const std::string& bytes, int mode) {
  int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "testkit: cannot write %s: %s\n", host_path.c_str(), std::strerror(errno));
    std::abort();
  }
  WriteAll(fd, bytes.data(), bytes.size());
  // The umask does not apply to fchmod, and it also sets the mode of a file that existed before.
  // Coming after the write, it can make the file read-only.
  fchmod(fd, static_cast<mode_t>(mode));
  ::close(fd);
}

void WriteLines(const std::string& host_path, const std::vector<std::string>& lines) {
  WriteFile(host_path, CrLf(lines));
}

void WriteScript(const std::string& host_path, const std::string& body) {
  WriteFile(host_path, "#!/bin/sh\n" + body, 0755);
}

// A file that cannot be opened and an empty one give the same result; use Exists to tell a missing
// file. After a read error the bytes read so far are returned.
std::string ReadFile(const std::string& host_path) {
  std::string out;
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return out;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& host_path) {
  struct stat st;
  return lstat(host_path.c_str(), &st) == 0;
}

long long LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Negative lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}

// Sets the access time as well, both to a whole second.
bool SetModTime(const std::string& host_path, long long seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  return utimensat(AT_FDCWD, host_path.c_str(), times, 0) == 0;
}

long long ModTime(const std::string& host_path) {
  struct stat st {};
  if (stat(host_path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtime);
}

std::vector<std::string> ListDir(const std::string& host_path) {
  std::vector<std::string> names;
  DIR* d = opendir(host_path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  // readdir gives no particular order; sorting by byte value makes results repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Empty lines inside the text are kept: "a\n\nb" at "\n" gives "a", "" and "b". The loop stops
// once i reaches the end, so "a\n" gives just "a", and empty input gives no lines.
std::vector<std::string> SplitAt(const std::string& bytes, const std::string& line_end) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = bytes.find(line_end, i);
    if (j == std::string::npos) {
      lines.push_back(bytes.substr(i));
      break;
    }
    lines.push_back(bytes.substr(i, j - i));
    i = j + line_end.size();
  }
  return lines;
}

}  // namespace

std::vector<std::string> SplitCrLf(const std::string& bytes) { return SplitAt(bytes, "\r\n"); }

std::vector<std::string> SplitLf(const std::string& bytes) { return SplitAt(bytes, "\n"); }

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::vector<std::string> OrbCfgLines(const std::map<int, std::string>& edits) {
  const std::string example = SourceDir() + "/examples/ORB.CFG";
  std::vector<std::string> lines = SplitCrLf(ReadFile(example));
  if (lines.size() != 63) {
    std::fprintf(stderr, "testkit: %s is not a game configuration of 63 lines\n", example.c_str());
    std::abort();
  }
  for (const auto& [number, text] : edits) {
    if (number < 1 || number > 63) {
      std::fprintf(stderr, "testkit: ORB.CFG has no line %d\n", number);
      std::abort();
    }
    lines[static_cast<size_t>(number - 1)] = text;
  }
  return lines;
}

void EnterChildRun(const std::string& host_dir, const std::string& output) {
  if (chdir(host_dir.c_str()) != 0) _exit(250);
  // Opened after chdir, so a relative output path lies in host_dir. Appending lets several runs
  // share one file. If it cannot be opened, the inherited output stays in use.
  int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
    ::close(out);
  }
  const char* path = std::getenv("PATH");
  setenv("PATH", (BinDir() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  setenv("SHELL", "/bin/sh", 1);
  unsetenv("COMSPEC");
}

// Prepares the environment and arguments, forks, then moves data through three pipes until both
// outputs close, and last collects the exit status. If a pipe or the fork fails, exit_code stays
// -1 and err says which.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  std::string path = program.find('/') == std::string::npos ? BinDir() + "/" + program : program;

  // Environment: inherited, then changed.
  std::map<std::string, std::string> env;
  // The map finds values by name; order remembers where each name first appeared. A repeated name
  // keeps its first place and takes its last value.
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq);
    if (!env.count(k)) order.push_back(k);
    env[k] = kv.substr(eq + 1);
  }
  auto set = [&](const std::string& k, const std::string& v) {
    if (!env.count(k)) order.push_back(k);
    env[k] = v;
  };
  // Comes before options.env, so a PATH given there replaces this one whole. With no old PATH no
  // colon is added, because an empty entry would mean the current directory.
  if (options.bin_first_on_path) {
    auto it = env.find("PATH");
    set("PATH", BinDir() + (it != env.end() && !it->second.empty() ? ":" + it->second : ""));
  }
  for (const auto& [k, v] : options.env) set(k, v);
  for (const auto& k : options.unset) env.erase(k);
  std::vector<std::string> env_strings;
  // Names erased by options.unset are still in order, hence the check.
  for (const auto& k : order)
    if (env.count(k)) env_strings.push_back(k + "=" + env[k]);
  std::vector<char*> envp;
  // These pointers refer into env_strings, which must not change from here until execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings;
  argv_strings.push_back(path);
  for (const auto& a : args) argv_strings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Close-on-exec drops the original ends in the new program, while the dup2 copies stay open. If
  // the child kept the write end of its own stdin, it would never see end of file there.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = "testkit: pipe failed";
    return result;
  }

  pid_t pid = fork();
  if (pid < 0) {
    result.err = "testkit: fork failed";
    return result;
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    setsid();  // own session: no controlling terminal, and one group to kill
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Comes before execve, so a relative program path with a slash is resolved from options.cwd.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    // An ignored signal stays ignored across execve, so the default is restored for the program.
    signal(SIGPIPE, SIG_DFL);
    execve(path.c_str(), argv.data(), envp.data());
    const char msg[] = "testkit: exec failed\n";
    (void)!::write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // Feed stdin, drain stdout/stderr, all through poll so nothing blocks.
  int in_fd = in_pipe[1];
  // With a blocking descriptor, a write larger than the room in the pipe would stall here while
  // the child stalls on a full output pipe, and neither would go on.
  fcntl(in_fd, F_SETFL, O_NONBLOCK);
  size_t in_pos = 0;
  if (options.stdin_data.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  struct sigaction ign {}, old_pipe {};
  ign.sa_handler = SIG_IGN;
  // Writing to a child that has closed its stdin then fails with EPIPE instead of killing the
  // test. The old action is put back on both ways out below.
  sigaction(SIGPIPE, &ign, &old_pipe);

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool killed = false;
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    // Closed descriptors are left out of fds, so positions shift; -1 marks a stream not polled
    // this round.
    int idx_in = -1, idx_out = -1, idx_err = -1;
    if (in_fd >= 0) { idx_in = n; fds[n++] = {in_fd, POLLOUT, 0}; }
    if (out_fd >= 0) { idx_out = n; fds[n++] = {out_fd, POLLIN, 0}; }
    if (err_fd >= 0) { idx_err = n; fds[n++] = {err_fd, POLLIN, 0}; }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still add up: from 5.9 s to 7.1 s is 2000 - 800 =
    // 1200 ms.
    long elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    long left_ms = static_cast<long>(options.timeout_seconds) * 1000 - elapsed_ms;
    if (left_ms <= 0) {
      if (!killed) {
        // The group exists only once the child has run setsid, so the child is also signalled by
        // its own pid.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        killed = true;
      }
      left_ms = 1000;  // let the pipes drain and close
    }
    int pr = poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min(left_ms, 1000L)));
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (idx_in >= 0 && fds[idx_in].revents) {
      if (fds[idx_in].revents & (POLLERR | POLLHUP)) {
        ::close(in_fd);
        in_fd = -1;
      } else {
        ssize_t w = ::write(in_fd, options.stdin_data.data() + in_pos, options.stdin_data.size() - in_pos);
        if (w > 0) in_pos += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || in_pos >= options.stdin_data.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
      }
    }
    // Takes one buffer per round. A hangup also sets revents, so data left in the pipe is read
    // first, and the read of 0 bytes then closes the stream.
    auto drain = [&](int idx, int& fd, std::string& into) {
      if (idx < 0 || !fds[idx].revents) return;
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        into.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
      }
    };
    drain(idx_out, out_fd, result.out);
    drain(idx_err, err_fd, result.err);
    if (killed) {
      // A killed child's grandchildren may hold the pipes; stop waiting once the child is gone.
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        if (in_fd >= 0) ::close(in_fd);
        if (out_fd >= 0) ::close(out_fd);
        if (err_fd >= 0) ::close(err_fd);
        in_fd = out_fd = err_fd = -1;
        result.exit_code = WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
        sigaction(SIGPIPE, &old_pipe, nullptr);
        return result;
      }
    }
  }
  // Still open when the child closed both outputs without taking all its input.
  if (in_fd >= 0) ::close(in_fd);
  sigaction(SIGPIPE, &old_pipe, nullptr);

  int status = 0;
  for (;;) {
    // After a kill it can block, since the child is sure to end; before that it polls, so the
    // timeout still holds.
    pid_t w = waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return result;
    if (w == 0) {
      // Output closed but the child still runs: wait within the timeout.
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (elapsed_ms >= static_cast<long>(options.timeout_seconds) * 1000) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        killed = true;
      } else {
        timespec nap{0, 10 * 1000 * 1000};
        nanosleep(&nap, nullptr);
      }
    }
  }
  if (WIFSIGNALED(status))
    result.exit_code = 128 + WTERMSIG(status);
  else
    result.exit_code = WEXITSTATUS(status);
  return result;
}

// An IBBS.CFG that is missing or has fewer than five lines gives no lines, as does a log that
// cannot be read.
std::vector<std::string> LogLines(const std::string& host_path) {
  std::vector<std::string> cfg = SplitCrLf(ReadFile(host_path + "/IBBS.CFG"));
  if (cfg.size() < 5) return {};
  std::string name = cfg[4];
  // The log name is a DOS path: drive C: is the host root, backslashes separate.
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string path;
  // "C:\g\LYNTER.LOG" becomes "/g/LYNTER.LOG". A name without a leading separator, with or without
  // the drive, is taken from host_path.
  if (name.size() >= 2 && (name[0] == 'C' || name[0] == 'c') && name[1] == ':') {
    name = name.substr(2);
    path = name.empty() || name[0] != '/' ? host_path + "/" + name : name;
  } else {
    path = name.empty() || name[0] != '/' ? host_path + "/" + name : name;
  }
  if (!Exists(path)) {
    // Letter case of the last component may differ from the host spelling.
    size_t slash = path.rfind('/');
    std::string dir = path.substr(0, slash), base = path.substr(slash + 1);
    for (const auto& entry : ListDir(dir)) {
      if (strcasecmp(entry.c_str(), base.c_str()) == 0) {
        path = dir + "/" + entry;
        break;
      }
    }
  }
  return SplitCrLf(ReadFile(path));
}

}  // namespace testkit
