// The table of host calls: replacements fail where the disk fails and keep the old file whole; the
// order that makes a replacement durable; the fault plans; stale temporaries; the run lock.
#include "dos/host.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "fixture.h"
#include "testkit.h"

namespace {

class HostTable : public dostest::InTempDir {
 protected:
  void TearDown() override {
    dos::SetHostCalls(dos::RealHostCalls());
    dos::SetSleep(nullptr);
    dostest::InTempDir::TearDown();
  }
  // The result of `op`, or the code of the run-time error that ended it (the program's end is caught).
  template <typename Op>
  static int ResultOrEnd(Op op) {
    dos::SetExitHook([](int code) { throw code; });
    int rc;
    try {
      rc = op();
    } catch (int code) {
      rc = code;
    }
    dos::SetExitHook(nullptr);
    return rc;
  }
  // Names in the directory that begin with a dot: temporaries.
  std::vector<std::string> Hidden() const {
    std::vector<std::string> hidden;
    for (const auto& n : testkit::ListDir(dir.path))
      if (n[0] == '.') hidden.push_back(n);
    return hidden;
  }
};

int g_errno = 0;
std::vector<std::string> g_calls;

TEST_F(HostTable, CommitFailuresKeepTheOldFileAndRemoveTheTemporary) {
  struct Case {
    const char* slot;
    int error;
    int code;
  };
  const Case cases[] = {
      {"fsync", EIO, dos::kWriteFault},     {"fsync", ENOSPC, dos::kDiskWriteError},
      {"close", EIO, dos::kWriteFault},     {"close", EDQUOT, dos::kDiskWriteError},
      {"rename", EIO, dos::kWriteFault},    {"rename", ENOSPC, dos::kDiskWriteError},
      {"write", EIO, dos::kWriteFault},     {"write", ENOSPC, dos::kDiskWriteError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slot) + " " + std::to_string(c.error));
    testkit::WriteFile(dir / "WINNERS.ORB", "old");
    dos::HostCalls calls = dos::RealHostCalls();
    g_errno = c.error;
    std::string slot = c.slot;
    if (slot == "fsync") calls.fsync = [](int) { return errno = g_errno, -1; };
    if (slot == "close")
      calls.close = [](int fd) {
        dos::RealHostCalls().close(fd);
        return errno = g_errno, -1;
      };
    if (slot == "rename") calls.rename = [](const char*, const char*) { return errno = g_errno, -1; };
    if (slot == "write") calls.write = [](int, const void*, size_t) -> ssize_t { return errno = g_errno, -1; };
    dos::SetHostCalls(calls);
    EXPECT_EQ(dos::ReplaceWholeFile("WINNERS.ORB", "new contents"), c.code);
    dos::SetHostCalls(dos::RealHostCalls());
    EXPECT_EQ(testkit::ReadFile(dir / "WINNERS.ORB"), "old");
    EXPECT_TRUE(Hidden().empty());
  }
}

TEST_F(HostTable, ReplacementIsSyncedBeforeItsNameAndTheNameAfterwards) {
  testkit::WriteFile(dir / "LAU.DAT", "old");
  dos::HostCalls calls = dos::RealHostCalls();
  g_calls.clear();
  calls.fsync = [](int fd) {
    struct stat st;
    dos::RealHostCalls().fstat(fd, &st);
    g_calls.push_back(S_ISDIR(st.st_mode) ? "fsync dir" : "fsync file");
    return dos::RealHostCalls().fsync(fd);
  };
  calls.rename = [](const char* from, const char* to) {
    g_calls.push_back("rename");
    return dos::RealHostCalls().rename(from, to);
  };
  calls.close = [](int fd) {
    g_calls.push_back("close");
    return dos::RealHostCalls().close(fd);
  };
  dos::SetHostCalls(calls);
  ASSERT_EQ(dos::ReplaceWholeFile("LAU.DAT", "new"), 0);
  dos::SetHostCalls(dos::RealHostCalls());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"fsync file", "close", "rename", "fsync dir", "close"}));
  EXPECT_EQ(testkit::ReadFile(dir / "LAU.DAT"), "new");
}

// A read that fails is reported by the next read of a line, never taken for the end of the file: a loop
// "until Eof, read a line" meets the error instead of ending as if the file were empty.
TEST_F(HostTable, AReadErrorIsNotTheEndOfATextFile) {
  testkit::WriteFile(dir / "LYNTER.$$$", "U\r\n1\r\n");
  dos::TextReader reader;
  ASSERT_EQ(dos::OpenText("LYNTER.$$$", reader), 0);
  dos::HostCalls calls = dos::RealHostCalls();
  calls.read = [](int, void*, size_t) -> ssize_t { return errno = EIO, -1; };
  dos::SetHostCalls(calls);
  EXPECT_FALSE(dos::Eof(reader));
  std::string line;
  EXPECT_EQ(dos::ReadLine(reader, line), dos::kReadFault);
  dos::SetHostCalls(dos::RealHostCalls());
  EXPECT_TRUE(dos::Eof(reader));
}

// A look-up the host cannot answer (an I/O error, no descriptors left) ends the program with a run-time
// error naming what was looked up; it is never taken for a missing name or an empty directory. A name
// that is not there, or may not be reached, is an answer as before.
TEST_F(HostTable, ALookupTheHostCannotAnswerEndsTheProgram) {
  testkit::MakeDirs(dir / "INBOUND");
  testkit::WriteFile(dir / "INBOUND/NODE01.ZIP", "packet");
  struct Case {
    const char* what;
    int error;
    int code;  // the program's end, or the result when the error is an answer
    bool ends;
  };
  const Case cases[] = {
      {"stat", EIO, dos::kReadFault, true},         {"stat", EMFILE, dos::kReadFault, true},
      {"stat", ENOENT, dos::kPathNotFound, false},  {"stat", EACCES, dos::kPathNotFound, false},
      {"readdir", EIO, dos::kReadFault, true},      {"opendir", ENFILE, dos::kReadFault, true},
      {"opendir", EACCES, dos::kPathNotFound, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.error));
    dos::HostCalls calls = dos::RealHostCalls();
    g_errno = c.error;
    const std::string slot = c.what;
    if (slot == "stat") calls.stat = [](const char*, struct stat*) { return errno = g_errno, -1; };
    if (slot == "opendir") calls.opendir = [](const char*) -> DIR* { return errno = g_errno, nullptr; };
    if (slot == "readdir") calls.readdir = [](DIR*) -> struct dirent* { return errno = g_errno, nullptr; };
    testing::internal::CaptureStderr();
    dos::SetHostCalls(calls);
    int rc = ResultOrEnd([&] {
      if (slot == "stat") {
        uint8_t attributes = 0;
        return dos::GetAttributes("INBOUND\\NODE01.ZIP", attributes);
      }
      dos::FindData found;
      return dos::FindFirst("INBOUND\\*.ZIP", 0, found);
    });
    dos::SetHostCalls(dos::RealHostCalls());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.code);
    if (c.ends) {
      EXPECT_NE(said.find(": run-time error " + std::to_string(c.code) + " ("), std::string::npos) << said;
      EXPECT_NE(said.find(") looking up C:"), std::string::npos) << said;
      EXPECT_NE(said.find("\\INBOUND"), std::string::npos) << said;
      EXPECT_NE(said.find("(" + dos::HostReason(c.error) + ")"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
}

// Every call of a replacement fails in turn (I/O error, then full disk): the result is an error with the
// old file whole, or success with the new one; never a temporary left, never a mix.
TEST_F(HostTable, AnErrorAtAnyCallOfAReplacementLeavesOneWholeFile) {
  testkit::WriteFile(dir / "WINNERS.ORB", "old");
  dos::ArmFaults({});
  ASSERT_EQ(dos::ReplaceWholeFile("WINNERS.ORB", "old"), 0);
  const dos::FaultCounts counts = dos::CountedCalls();
  ASSERT_GT(counts.all, 5);
  ASSERT_GT(counts.space, 3);
  for (int error : {EIO, ENOSPC}) {
    long points = error == ENOSPC ? counts.space : counts.all;
    for (long n = 1; n <= points; ++n) {
      SCOPED_TRACE(std::to_string(error) + " at call " + std::to_string(n));
      testkit::WriteFile(dir / "WINNERS.ORB", "old");
      dos::ArmFaults({dos::FaultKind::Error, n, error, true});
      int rc = ResultOrEnd([] { return dos::ReplaceWholeFile("WINNERS.ORB", "new"); });
      EXPECT_TRUE(dos::FaultInjected());
      dos::SetHostCalls(dos::RealHostCalls());
      EXPECT_EQ(testkit::ReadFile(dir / "WINNERS.ORB"), rc == 0 ? "new" : "old");
      EXPECT_TRUE(Hidden().empty());
    }
  }
}

// The same for a new file made without a name: an error at any call leaves no file or the whole one,
// and never a temporary.
TEST_F(HostTable, AnErrorAtAnyCallOfANewFileLeavesNoneOrTheWholeFile) {
  auto create = [] {
    dos::Replacement r;
    int rc = dos::BeginCreate("INFILES\\ORB01.DAT", r);
    if (rc == 0) rc = dos::WriteReplacement(r, std::string("new"));
    return rc == 0 ? dos::Commit(r) : rc;
  };
  testkit::MakeDirs(dir / "INFILES");
  ASSERT_EQ(create(), 0);  // what the layer looks up once per program is looked up now
  ::unlink((dir / "INFILES/ORB01.DAT").c_str());
  dos::ArmFaults({});
  ASSERT_EQ(create(), 0);
  const dos::FaultCounts counts = dos::CountedCalls();
  dos::SetHostCalls(dos::RealHostCalls());
  for (int error : {EIO, ENOSPC}) {
    long points = error == ENOSPC ? counts.space : counts.all;
    for (long n = 1; n <= points; ++n) {
      SCOPED_TRACE(std::to_string(error) + " at call " + std::to_string(n));
      ::unlink((dir / "INFILES/ORB01.DAT").c_str());
      dos::ArmFaults({dos::FaultKind::Error, n, error, true});
      int rc = ResultOrEnd(create);
      EXPECT_TRUE(dos::FaultInjected());
      dos::SetHostCalls(dos::RealHostCalls());
      EXPECT_EQ(testkit::ListDir(dir / "INFILES"),
                rc == 0 ? std::vector<std::string>{"ORB01.DAT"} : std::vector<std::string>{});
      if (rc == 0) {
        EXPECT_EQ(testkit::ReadFile(dir / "INFILES/ORB01.DAT"), "new");
      }
    }
  }
}

// The end of a run that wrote many files: each file and their directory synced once (side by side), every
// file closed, and an error at any one of the syncs is the result.
std::mutex g_synced_lock;
std::vector<ino_t> g_synced;
ino_t g_failing = 0;

// fsync that notes each file's inode (from any thread) and fails for g_failing's.
int RecordedSync(int fd) {
  struct stat st;
  dos::RealHostCalls().fstat(fd, &st);
  std::lock_guard<std::mutex> lock(g_synced_lock);
  g_synced.push_back(st.st_ino);
  if (st.st_ino == g_failing) return errno = EIO, -1;
  return dos::RealHostCalls().fsync(fd);
}

TEST_F(HostTable, ManyFilesAreSyncedOnceEachWithTheirDirectory) {
  std::vector<ino_t> expected;
  auto make = [&](std::vector<dos::File>& files, const std::string& sub) {
    files.clear();
    expected.clear();
    for (int i = 0; i < 12; ++i) {
      dos::Replacement r;
      std::string name = sub + "\\F" + std::to_string(i) + ".DAT";
      ASSERT_EQ(dos::BeginCreate(name, r), 0);
      ASSERT_EQ(dos::WriteReplacement(r, name), 0);
      files.emplace_back();
      ASSERT_EQ(dos::Commit(r, &files.back()), 0);
      struct stat st;
      ASSERT_EQ(::fstat(files.back().handle, &st), 0);
      expected.push_back(st.st_ino);
    }
    struct stat st;
    ASSERT_EQ(::stat((dir / sub).c_str(), &st), 0);
    expected.push_back(st.st_ino);  // after the files
  };
  dos::HostCalls calls = dos::RealHostCalls();
  calls.fsync = RecordedSync;
  for (size_t failing : {size_t(0), size_t(5), size_t(12)}) {  // none, a file, the directory
    SCOPED_TRACE(failing);
    const std::string sub = "IN" + std::to_string(failing);
    testkit::MakeDirs(dir / sub);
    std::vector<dos::File> files;
    make(files, sub);
    g_failing = failing == 0 ? 0 : expected[failing];
    std::sort(expected.begin(), expected.end());
    g_synced.clear();
    dos::SetHostCalls(calls);
    int rc = dos::SyncFiles(files, sub);
    dos::SetHostCalls(dos::RealHostCalls());
    EXPECT_EQ(rc, failing == 0 ? dos::kOk : dos::kWriteFault);
    std::sort(g_synced.begin(), g_synced.end());
    EXPECT_EQ(g_synced, expected);
    for (const dos::File& f : files) EXPECT_FALSE(f.IsOpen());
  }
}

// Files whose syncs are left to a group: readable under their names at once, each synced once when the
// group is (a full group on its own, so that it never holds more than 64 handles), their directories
// with them; an error at any sync is the result and the group is emptied either way.
TEST_F(HostTable, AGroupSyncsEachFileItWasLeftOnceAndItsDirectories) {
  dos::HostCalls calls = dos::RealHostCalls();
  calls.fsync = RecordedSync;
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    const std::string subs[] = {fail ? "FA" : "OA", fail ? "FB" : "OB"};
    for (const std::string& sub : subs) testkit::MakeDirs(dir / sub);
    g_synced.clear();
    g_failing = 0;
    dos::SetHostCalls(calls);
    dos::SyncGroup group;
    size_t most_held = 0;
    for (int i = 0; i < 70; ++i) {
      const std::string name = subs[i % 2] + "\\F" + std::to_string(i) + ".DAT";
      ASSERT_EQ(dos::ReplaceWholeFile(name, name, group), 0);
      most_held = std::max(most_held, group.files.size());
      EXPECT_EQ(testkit::ReadFile(dir / (subs[i % 2] + "/F" + std::to_string(i) + ".DAT")), name);
    }
    struct stat st;
    ASSERT_EQ(::stat((dir / (subs[1] + "/F69.DAT")).c_str(), &st), 0);
    if (fail) g_failing = st.st_ino;
    int rc = dos::SyncTogether(group);
    dos::SetHostCalls(dos::RealHostCalls());
    EXPECT_EQ(rc, fail ? dos::kWriteFault : dos::kOk);
    EXPECT_LE(most_held, 64u);
    EXPECT_TRUE(group.files.empty() && group.host_dirs.empty());
    std::vector<ino_t> expected;
    for (int i = 0; i < 70; ++i) {
      ASSERT_EQ(::stat((dir / (subs[i % 2] + "/F" + std::to_string(i) + ".DAT")).c_str(), &st), 0);
      expected.push_back(st.st_ino);
    }
    std::vector<ino_t> files_synced;
    std::set<ino_t> dirs_synced;
    for (ino_t ino : g_synced)
      if (std::find(expected.begin(), expected.end(), ino) != expected.end()) files_synced.push_back(ino);
      else dirs_synced.insert(ino);
    std::sort(expected.begin(), expected.end());
    std::sort(files_synced.begin(), files_synced.end());
    EXPECT_EQ(files_synced, expected);
    for (const std::string& sub : subs) {
      ASSERT_EQ(::stat((dir / sub).c_str(), &st), 0);
      EXPECT_EQ(dirs_synced.count(st.st_ino), 1u) << sub;
    }
  }
}

// Several replacements committed together: each synced once before any takes its name; a failed sync
// abandons them all and leaves every old file as it was, with no temporary behind.
TEST_F(HostTable, ReplacementsCommittedTogetherAreAllSyncedBeforeAnyIsRenamed) {
  dos::HostCalls calls = dos::RealHostCalls();
  calls.fsync = RecordedSync;
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    const std::string sub = fail ? "CF" : "CO";
    testkit::MakeDirs(dir / sub);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      names.push_back(sub + "\\A" + std::to_string(i) + ".ZIP");
      testkit::WriteFile(dir / (sub + "/A" + std::to_string(i) + ".ZIP"), "old");
    }
    dos::Replacement rs[3];
    std::vector<dos::Replacement*> pass;
    std::vector<ino_t> temps;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(dos::BeginReplace(names[i], rs[i]), 0);
      ASSERT_EQ(dos::WriteReplacement(rs[i], "new"), 0);
      struct stat st;
      ASSERT_EQ(::fstat(rs[i].file.handle, &st), 0);
      temps.push_back(st.st_ino);
      pass.push_back(&rs[i]);
    }
    g_synced.clear();
    g_failing = fail ? temps[1] : 0;
    dos::SetHostCalls(calls);
    size_t renamed = 99;
    int rc = dos::CommitAll(pass, renamed);
    dos::SetHostCalls(dos::RealHostCalls());
    EXPECT_EQ(rc, fail ? dos::kWriteFault : dos::kOk);
    EXPECT_EQ(renamed, fail ? 0u : 3u);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(testkit::ReadFile(dir / (sub + "/A" + std::to_string(i) + ".ZIP")), fail ? "old" : "new");
    EXPECT_EQ(testkit::ListDir(dir / sub).size(), 3u);  // no temporary left
    std::vector<ino_t> synced;
    for (ino_t ino : g_synced)
      if (std::find(temps.begin(), temps.end(), ino) != temps.end()) synced.push_back(ino);
    std::sort(synced.begin(), synced.end());
    std::sort(temps.begin(), temps.end());
    EXPECT_EQ(synced, temps);
  }
}

// A crash at every change: one whole file, and the temporary left behind goes at the next clean-up.
TEST_F(HostTable, ACrashAtAnyChangeLeavesOneWholeFileAndAStaleTemporaryThatIsRemoved) {
  testkit::WriteFile(dir / "WINNERS.ORB", "old");
  dos::ArmFaults({});
  ASSERT_EQ(dos::ReplaceWholeFile("WINNERS.ORB", "old"), 0);
  const long changes = dos::CountedCalls().changes;
  dos::SetHostCalls(dos::RealHostCalls());
  ASSERT_GE(changes, 3);
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("crash at change " + std::to_string(n));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dos::ArmFaults({dos::FaultKind::Crash, n, 0});
      dos::ReplaceWholeFile("WINNERS.ORB", "new");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::string now = testkit::ReadFile(dir / "WINNERS.ORB");
    EXPECT_TRUE(now == "old" || now == "new") << now;
    dos::RemoveStaleTemporaries(Dos());
    EXPECT_TRUE(Hidden().empty());
  }
}

TEST_F(HostTable, OnlyTemporariesOfEndedProgramsAreRemoved) {
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  // One that has ended and is not reaped yet (as a program killed with the run that started it stays,
  // where the first process of the host does not reap it).
  pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  while (testkit::ReadFile("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") == std::string::npos) ::usleep(1000);
  const std::string dead = std::to_string(ended), live = std::to_string(::getpid());
  const std::vector<std::string> stale = {".WINNERS.ORB." + dead + ".1.3f2a", ".ORB01.DAT." + dead + ".17.0",
                                          ".OUTZIP.ZIP." + std::to_string(zombie) + ".1.c3"};
  const std::vector<std::string> kept = {
      ".WINNERS.ORB." + live + ".1.3f2a",  // its program still runs
      ".profile", ".WINNERS.ORB", ".WINNERS.ORB.1.2", ".X." + dead + ".1.ZZ", "." + dead + ".1.3f",
      "WINNERS.ORB." + dead + ".1.3f2a", ".notes." + dead + ".1.3F2A"};
  for (const auto& n : stale) testkit::WriteFile(dir / n, "x");
  for (const auto& n : kept) testkit::WriteFile(dir / n, "x");
  testkit::MakeDirs(dir / (".DIR." + dead + ".1.a"));
  EXPECT_EQ(dos::RemoveStaleTemporaries(Dos()), 3);
  ::waitpid(zombie, nullptr, 0);
  for (const auto& n : stale) EXPECT_FALSE(testkit::Exists(dir / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(testkit::Exists(dir / n)) << n;
  EXPECT_TRUE(testkit::Exists(dir / (".DIR." + dead + ".1.a")));
}

TEST_F(HostTable, RunLockWaitsABoundedTimeAndIsFreedWhenItsHolderDies) {
  testkit::RunLockHolder holder(dir.path);
  ASSERT_TRUE(holder.holding);
  int slept = 0;
  static int* counter = nullptr;
  counter = &slept;
  dos::SetSleep([](int ms) { *counter += ms; });
  dos::RunLock lock;
  EXPECT_EQ(dos::TakeRunLock("LYNTER.LCK", 2000, lock), dos::kAccessDenied);
  EXPECT_EQ(slept, 2000);
  EXPECT_FALSE(lock.handle >= 0);

  holder.Kill();
  slept = 0;
  EXPECT_EQ(dos::TakeRunLock("LYNTER.LCK", 2000, lock), 0);
  EXPECT_EQ(slept, 0);

  // A child of the holder is let in at once.
  pid_t child = ::fork();
  if (child == 0) {
    dos::RunLock inner;
    ::_exit(dos::TakeRunLock("LYNTER.LCK", 0, inner) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The environment arms the real programs (for sweeps through processes); programs they start run clean.
TEST_F(HostTable, FaultPlanFromTheEnvironment) {
  testkit::RunOptions options;
  options.cwd = dir.path;
  options.env = {{"ORB_FAULTS", "count:" + (dir / "counts")}};
  testkit::RunResult r = testkit::Run("lau", {}, options);
  EXPECT_EQ(r.exit_code, 1);
  long changes = -1, space = -1, data = -1, all = -1;
  ASSERT_EQ(std::sscanf(testkit::ReadFile(dir / "counts").c_str(), "%ld %ld %ld %ld", &changes, &space, &data, &all), 4);
  EXPECT_GT(data, changes);
  EXPECT_GT(changes, 2);  // the lock file and LAU.DAT are created
  EXPECT_GT(all, changes);

  // A full disk at each point in turn: LAU.DAT is either not made (and the program says so) or whole.
  int refused = 0;
  for (long n = 1; n <= space; ++n) {
    ::unlink((dir / "LAU.DAT").c_str());
    options.env = {{"ORB_FAULTS", "error:" + std::to_string(n) + ":ENOSPC"}};
    r = testkit::Run("lau", {}, options);
    if (!testkit::Exists(dir / "LAU.DAT")) {
      EXPECT_TRUE(r.exit_code == dos::kAccessDenied || r.exit_code == dos::kDiskWriteError) << r.err;
      EXPECT_TRUE(r.err.find("LAU.DAT") != std::string::npos || r.err.find("LYNTER.LCK") != std::string::npos) << r.err;
      ++refused;
    } else {
      EXPECT_EQ(testkit::ReadFile(dir / "LAU.DAT").size(), 18u * 19u);
    }
  }
  EXPECT_GT(refused, 0);
  options.env = {{"ORB_FAULTS", "crash:1"}};
  r = testkit::Run("lau", {}, options);
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
}

}  // namespace
