// Test support: temporary game directories, files written the way DOS programs write them, and
// programs from build/bin run with a chosen environment, arguments and standard input.
// Host paths throughout (tests may use the host freely; the programs under test may not).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

// A host path as the programs name it in DOS form: drive C: is the host's root, '\\' separates.
std::string DosPath(const std::string& host_path);

// build/bin of the build the test belongs to, and the source tree.
std::string BinDir();
std::string SourceDir();

// A fresh directory under the system's temporary directory, removed with everything in it when the
// holder goes out of scope (KEEP_TEST_DIRS=1 in the environment keeps it for inspection).
struct TempDir {
  std::string path;
  explicit TempDir(const std::string& tag = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& relative) const { return path + "/" + relative; }
  // The directory, or a path below it, in DOS form.
  std::string Dos(const std::string& relative = "") const { return DosPath(relative.empty() ? path : *this / relative); }
};

// The process's current directory (host path).
std::string CurrentHostDir();

// host_path is the current directory while the guard lives; then the directory before it is again.
// A directory that cannot be entered or gone back to ends the test program.
struct CurrentDir {
  std::string saved;
  explicit CurrentDir(const std::string& host_path);
  ~CurrentDir();
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;
};

// A fresh temporary directory that is the current directory while it lives (a test's game directory).
struct CurrentTempDir : TempDir {
  CurrentDir current;
  explicit CurrentTempDir(const std::string& tag = "t") : TempDir(tag), current(path) {}
};

// Changes to this process's environment for one test, put back (last change first) when the guard
// goes out of scope. A value of nullopt removes the variable.
struct EnvGuard {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  EnvGuard() = default;
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  void Set(const std::string& name, const std::optional<std::string>& value);
};

// Another process holding the run lock of a game directory, as a running lynter does: the constructor
// returns once the child holds it (holding false when it could not take it); Kill() or the end of the
// holder kills the child, and the kernel frees the lock as it does for a program that dies.
struct RunLockHolder {
  int pid = -1;
  bool holding = false;
  explicit RunLockHolder(const std::string& host_dir);
  ~RunLockHolder() { Kill(); }
  RunLockHolder(const RunLockHolder&) = delete;
  RunLockHolder& operator=(const RunLockHolder&) = delete;
  void Kill();
};

void MakeDirs(const std::string& host_path);
void WriteFile(const std::string& host_path, const std::string& bytes, int mode = 0644);
// Each line followed by CR LF.
void WriteLines(const std::string& host_path, const std::vector<std::string>& lines);
// A shell script (mode 0755) with "#!/bin/sh" in front of body.
void WriteScript(const std::string& host_path, const std::string& body);
// The whole file; empty when it does not exist.
std::string ReadFile(const std::string& host_path);
bool Exists(const std::string& host_path);
// A local calendar time as seconds since 1970 (mktime), and a file's last-write time set to it or read.
long long LocalTime(int year, int month, int day, int hour, int minute, int second = 0);
bool SetModTime(const std::string& host_path, long long seconds);
long long ModTime(const std::string& host_path);
// Names in a directory (not . and ..), sorted; empty when it does not exist.
std::vector<std::string> ListDir(const std::string& host_path);
// Splits bytes at CR LF; a final line without CR LF is kept; no empty last element for a trailing CR LF.
std::vector<std::string> SplitCrLf(const std::string& bytes);
// The same at LF alone, for what host tools and shell scripts write.
std::vector<std::string> SplitLf(const std::string& bytes);
// Makes a text of CR LF lines.
std::string CrLf(const std::vector<std::string>& lines);

// The valid ORB.CFG of examples/, its 63 lines in order, with the lines numbered in `edits` (1 is the
// first) replaced: the one valid game configuration every test starts from.
std::vector<std::string> OrbCfgLines(const std::map<int, std::string>& edits = {});
// The lines of ORB.CFG that the link reads.
inline constexpr int kScoreFloorLine = 30;
inline constexpr int kWinningScoreLine = 35;

// For a forked child that runs a program's main in this process: host_dir becomes the current directory,
// standard output and error are appended to output ("/dev/null" drops them), and the environment is the
// one the programs run with in these tests (BinDir() first on PATH, SHELL=/bin/sh, no COMSPEC). A
// directory that cannot be entered ends the child with 250.
void EnterChildRun(const std::string& host_dir, const std::string& output);

struct RunOptions {
  std::string cwd;                                         // empty: the test's current directory
  std::vector<std::pair<std::string, std::string>> env;    // set (or, with an empty value and unset=true, remove)
  std::vector<std::string> unset;                          // variables removed from the environment
  bool bin_first_on_path = true;                           // BinDir() put in front of PATH
  std::string stdin_data;                                  // fed to standard input, then closed
  int timeout_seconds = 60;                                // killed after this (exit code 128 + 9)
};

struct RunResult {
  int exit_code = -1;  // 0..255, 128 + s when killed by signal s
  std::string out;
  std::string err;
};

// Runs a program: a bare name is taken from BinDir(), a path as given. The child runs in a session of its
// own (no controlling terminal, so no beeps or pauses) and its whole process group is killed at the timeout.
// Inside a TEST body write testkit::Run: gtest's own Test::Run hides an unqualified Run.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// The activity log of a game directory (file name as written on line 5 of its IBBS.CFG), as lines.
std::vector<std::string> LogLines(const std::string& host_path);

}  // namespace testkit
