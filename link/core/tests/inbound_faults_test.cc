// A full disk or an I/O error at every file the hub's import writes, injected in a child process through
// the host layer's table of calls: the run leaves the old state whole and says which file failed and why
// (or, for the score list, ends with its run-time error), and the next run without the fault ends the
// round as a round without faults ends it.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "link/core/startup.h"
#include "link/transport/digest.h"
#include "hub.h"
#include "testkit.h"

namespace {

using station::GameDat;
using station::Station;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;


// The file whose writes fail, as host paths: the file itself and the temporaries that replace it.
std::string g_exact, g_temp_prefix;
int g_errno = 0;
std::vector<int> g_failing;
bool g_fail_reads = false;  // its first read fails instead of its writes
int g_opens_passed = 0;     // with g_fail_reads: how many openings of it read well before one fails
dos::HostCalls g_real;

bool Failing(const char* path) {
  std::string p = path;
  return p == g_exact || p.rfind(g_temp_prefix, 0) == 0;
}
int FaultyOpen(const char* path, int flags, mode_t mode) {
  int fd = g_real.open(path, flags, mode);
  if (fd >= 0 && (g_fail_reads || (flags & (O_WRONLY | O_RDWR))) && Failing(path)) {
    if (g_fail_reads && g_opens_passed > 0)
      --g_opens_passed;
    else
      g_failing.push_back(fd);
  }
  return fd;
}
ssize_t FaultyRead(int fd, void* buffer, size_t n) {
  for (int f : g_failing) {
    if (f == fd && g_fail_reads) {
      g_failing.clear();  // once: the next read of it succeeds
      g_fail_reads = false;
      errno = g_errno;
      return -1;
    }
  }
  return g_real.read(fd, buffer, n);
}
ssize_t FaultyWrite(int fd, const void* buffer, size_t n) {
  for (int f : g_failing) {
    if (f == fd && !g_fail_reads) {
      errno = g_errno;
      return -1;
    }
  }
  return g_real.write(fd, buffer, n);
}
int FaultyFsync(int fd) {
  for (int f : g_failing) {
    if (f == fd) {
      errno = g_errno;
      return -1;
    }
  }
  return g_real.fsync(fd);
}
int FaultyClose(int fd) {
  for (int& f : g_failing)
    if (f == fd) f = -1;
  return g_real.close(fd);
}

// lynter INHUB in a child of this process, through the host calls that arm(calls) sets up from the real
// ones; after(exit code) runs in the child once the run has ended. Gives the run's exit code.
int RunInChild(const Station& hub, const std::function<void(dos::HostCalls&)>& arm,
               const std::function<void(int)>& after = {}, const char* run = "INHUB") {
  pid_t pid = ::fork();
  if (pid != 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  testkit::EnterChildRun(hub.path, "/dev/null");
  g_real = dos::RealHostCalls();
  dos::HostCalls calls = g_real;
  arm(calls);
  dos::SetHostCalls(calls);
  const char* argv[] = {"lynter", run, "INBOUND\\*.ZIP", nullptr};
  int rc = core::LynterMain(std::string(run) == "INHUB" ? 3 : 2, argv);
  dos::ConsoleFlush();
  dos::SetHostCalls(g_real);
  if (after) after(rc);
  ::_exit(rc & 0xff);
}

// lynter INHUB in a child of this process with the writes to one file (or its reads) failing; gives its
// exit code.
int RunWithFailingFile(const Station& hub, const std::string& file, int error, bool reads = false,
                       int opens_passed = 0, const char* run = "INHUB") {
  return RunInChild(hub, [&](dos::HostCalls& calls) {
    g_opens_passed = opens_passed;
    const std::string host = hub.At(file);
    g_exact = host;
    g_temp_prefix = host.substr(0, host.rfind('/') + 1) + "." + host.substr(host.rfind('/') + 1) + ".";
    g_errno = error;
    g_fail_reads = reads;
    calls.open = FaultyOpen;
    calls.read = FaultyRead;
    calls.write = FaultyWrite;
    calls.close = FaultyClose;
  }, {}, run);
}

// Node 1's packet under the hub's password, without a key: a game file alone. True when it was made.
bool DeliverKeylessPacket(const station::Hub& hub) {
  return station::Shell("cd '" + hub.path + "' && mkdir K && echo x > K/ORB01.DAT && cd K && zip -q -P " +
                        station::kHubPassword + " ../INBOUND/NODE1.ZIP ORB01.DAT") == 0;
}

struct HubFaults : ::testing::Test {
  void SetUp() override { REQUIRE_PROGRAMS("pkzip", "pkunzip", "lau"); }
  // A hub of one node with node 1's packet of a round waiting.
  static void MakeHub(const station::Hub& hub) {
    hub.StartLeague({"N1ADDR;NODE1"});
    hub.Deliver(station::RoundPacket());
  }
  // What the round leaves on the hub and sends to its node.
  static Lines EndState(const station::Hub& hub) {
    Lines state;
    for (const char* name : {"ORB01.DAT", "ORB01.LOG", "ORB02.DAT", "ORB02.MSG", "ORB03.DAT", "ORB03.MSG",
                             "ORB04.DAT", "WINNERS.ORB", "WINNERS.TOP", "BULLETIN.ANS", "UPDSCORE.ORB"})
      state.push_back(std::string(name) + ": " + std::to_string(testkit::ReadFile(hub.At(name)).size()) + " " +
                      (testkit::Exists(hub.At(name)) ? testkit::ReadFile(hub.At(name)).substr(0, 40) : "-"));
    state.push_back("LAU.DAT holds Ann: " +
                    std::to_string(testkit::ReadFile(hub.At("LAU.DAT")).find("Ann") != std::string::npos));
    for (const char* dir : {"", "INBOUND", "INFILES", "INZIP", "OUTFILES", "OUTZIP"}) {
      for (const std::string& name : hub.List(dir)) {
        bool kept = std::string(dir).empty() ? name[0] == '.' || name == "LYNTER.JNL" || name.rfind("BADSC", 0) == 0
                                             : std::string(dir) != "OUTZIP" || name[0] == '.';
        if (kept) state.push_back(std::string(dir) + "/" + name);
      }
    }
    // Everything the node was sent, over all the runs.
    std::map<std::string, std::string> sent;
    for (const Files& packet : hub.Sent())
      for (const auto& [name, bytes] : packet)
        if (name != "IBBS.KEY") sent[name] = bytes;
    for (const auto& [name, bytes] : sent) state.push_back("sent " + name + ": " + std::to_string(bytes.size()));
    return state;
  }
};

TEST_F(HubFaults, FullDiskOrIoErrorAtEachFileOfTheImport) {
  station::Hub reference("reference");
  MakeHub(reference);
  ASSERT_EQ(reference.Lynter({"INHUB", "INBOUND\\*.ZIP"}).exit_code, 0);
  const Lines expected = EndState(reference);

  struct Case {
    const char* file;
    const char* named;  // what the error line names; nullptr: the score list's run-time error ends the run
  };
  const Case cases[] = {
      {"LYNTER.JNL", "LYNTER.JNL"},
      {"INZIP/NODE1.ZIP", "INZIP\\NODE1.ZIP"},
      {"INFILES/.SEND/ORB03.DAT", "INFILES\\.SEND\\ORB03.DAT"},
      {"INFILES/.KEEP/WINNERS.ORB", "INFILES\\.KEEP\\WINNERS.ORB"},
      {"INFILES/.KEEP/WINNERS.TOP", nullptr},
      {"LYNTER.DIG", "LYNTER.DIG"},
      {"OUTFILES/BULLETIN.ANS", "OUTFILES\\BULLETIN.ANS"},
      {"OUTFILES/WINNERS.ORB", "OUTFILES\\WINNERS.ORB"},
  };
  for (const Case& c : cases) {
    for (int error : {ENOSPC, EIO}) {
      SCOPED_TRACE(std::string(c.file) + (error == ENOSPC ? " full disk" : " I/O error"));
      station::Hub hub;
      MakeHub(hub);
      int rc = RunWithFailingFile(hub, c.file, error);
      const std::string log = testkit::ReadFile(hub.At("LYNTER.LOG"));
      if (c.named) {
        EXPECT_EQ(rc, 0);
        const std::string reason = error == ENOSPC ? "disk write error" : "write fault";
        bool named = false, why = false;
        for (const std::string& line : hub.Log()) {
          named = named || line.find(c.named) != std::string::npos;
          why = why || line.find(reason) != std::string::npos;
        }
        EXPECT_TRUE(named && why) << log;
      } else {
        EXPECT_EQ(rc, error == ENOSPC ? 101 : 29);
      }
      // The game directory as it was, or the import whole: never a part of it.
      bool before = testkit::ReadFile(hub.At("WINNERS.ORB")) == testkit::CrLf({"90", "Ann", "a", "20", "Bob", "b"});
      EXPECT_EQ(before, !testkit::Exists(hub.At("ORB03.DAT"))) << log;
      EXPECT_EQ(before, testkit::ReadFile(hub.At("ORB01.LOG")) == "hub log 01\r\n") << log;

      testkit::RunResult again = hub.Lynter({"INHUB", "INBOUND\\*.ZIP"});
      ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
      EXPECT_EQ(EndState(hub), expected) << testkit::ReadFile(hub.At("LYNTER.LOG"));
      if (HasFailure()) return;
    }
  }
}

// The journal of an import that a run could not finish, unreadable at the next start, keeps the import
// waiting: it is never taken for no journal, which would let a new import write over it.
TEST_F(HubFaults, UnreadableJournalKeepsTheUnfinishedImportWaiting) {
  // A second packet arrives while the first import waits: it is taken in after that import is finished.
  const std::map<std::string, std::string> second = {{"SCORE04.ORB", testkit::CrLf({"5", "Bob", "b"})},
                                                     {"ORB02.DAT", station::GameDat(12)}};
  station::Hub reference("reference");
  MakeHub(reference);
  ASSERT_EQ(reference.Lynter({"INHUB", "INBOUND\\*.ZIP"}).exit_code, 0);
  reference.Deliver(second, "NODE1B.ZIP");
  ASSERT_EQ(reference.Lynter({"INHUB", "INBOUND\\*.ZIP"}).exit_code, 0);
  // Where the first run stops, with the import made visible and not yet finished.
  for (const char* file : {"LYNTER.DIG", "OUTFILES/BULLETIN.ANS", "OUTFILES/WINNERS.ORB"}) {
    SCOPED_TRACE(file);
    station::Hub hub;
    MakeHub(hub);
    EXPECT_EQ(RunWithFailingFile(hub, file, ENOSPC), 0);
    ASSERT_TRUE(testkit::Exists(hub.At("LYNTER.JNL"))) << testkit::ReadFile(hub.At("LYNTER.LOG"));
    const std::string journal = testkit::ReadFile(hub.At("LYNTER.JNL"));
    hub.Deliver(second, "NODE1B.ZIP");
    EXPECT_EQ(RunWithFailingFile(hub, "LYNTER.JNL", EIO, true), 0);
    const std::string log = testkit::ReadFile(hub.At("LYNTER.LOG"));
    EXPECT_NE(log.find("  Error: error code 30 (read fault) reading LYNTER.JNL; the unfinished import it names is "
                       "finished by the next run."),
              std::string::npos)
        << log;
    EXPECT_EQ(testkit::ReadFile(hub.At("LYNTER.JNL")), journal);
    testkit::RunResult again = hub.Lynter({"INHUB", "INBOUND\\*.ZIP"});
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(EndState(hub), EndState(reference)) << testkit::ReadFile(hub.At("LYNTER.LOG"));
  }
}

// LYNTER.DIG remembers the packets taken in; one that cannot be read is never taken for an empty one. A
// packet sent again waits instead of being taken in a second time, and the records are never overwritten
// by the new ones alone, whichever reading of the file fails.
TEST_F(HubFaults, UnreadableRecordOfTakenPacketsIsNeverTakenForAnEmptyOne) {
  const std::string earlier = std::string(64, 'a') + "\r\n";
  struct Case {
    bool sent_again;   // the waiting packet's digest is among the records
    int opens_passed;  // the readings of LYNTER.DIG that succeed before the one that fails
  };
  for (const Case& c : {Case{true, 0}, Case{false, 0}, Case{false, 1}, Case{false, 2}}) {
    SCOPED_TRACE(std::string(c.sent_again ? "sent again" : "new") + ", reading " + std::to_string(c.opens_passed + 1));
    auto seed = [&](const station::Hub& hub) {
      MakeHub(hub);
      std::string records = earlier;
      if (c.sent_again) records += transport::Sha256Hex(testkit::ReadFile(hub.At("INBOUND/NODE1.ZIP"))) + "\r\n";
      testkit::WriteFile(hub.At("LYNTER.DIG"), records);
    };
    station::Hub reference("reference");
    seed(reference);
    ASSERT_EQ(reference.Lynter({"INHUB", "INBOUND\\*.ZIP"}).exit_code, 0);
    station::Hub hub;
    seed(hub);
    EXPECT_EQ(RunWithFailingFile(hub, "LYNTER.DIG", EIO, true, c.opens_passed), 0);
    const std::string log = testkit::ReadFile(hub.At("LYNTER.LOG"));
    EXPECT_NE(log.find("error code 30 (read fault) reading LYNTER.DIG"), std::string::npos) << log;
    EXPECT_EQ(testkit::ReadFile(hub.At("LYNTER.DIG")).rfind(earlier, 0), 0u) << "the records are kept";
    testkit::RunResult again = hub.Lynter({"INHUB", "INBOUND\\*.ZIP"});
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(EndState(hub), EndState(reference)) << testkit::ReadFile(hub.At("LYNTER.LOG"));
    // As many records as the reference keeps (each packet is encrypted anew, so its own digest differs).
    const std::string records = testkit::ReadFile(hub.At("LYNTER.DIG"));
    const std::string kept = testkit::ReadFile(reference.At("LYNTER.DIG"));
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), std::count(kept.begin(), kept.end(), '\n'));
  }
}

// LAU.DAT tells whether the Hall of Fame utility has run for an import; one that cannot be read when the
// import is planned keeps the packet waiting, and the next run makes the bulletin as a run without the
// fault does (the utility is never taken for run when it was not).
TEST_F(HubFaults, UnreadableHallOfFameListKeepsThePacketWaiting) {
  // Two earlier winners, each a name, a BBS and a date, in fields of 17 (the utility's list of six).
  std::vector<std::string> dat = {"Old One", "first", "01/02/1995 10:00", "Old Two", "second", "03/04/1996 11:00"};
  dat.resize(18);
  for (std::string& line : dat) line.resize(17, ' ');
  const std::string earlier = testkit::CrLf(dat);
  station::Hub reference("reference");
  MakeHub(reference);
  testkit::WriteFile(reference.At("LAU.DAT"), earlier);
  ASSERT_EQ(reference.Lynter({"INHUB", "INBOUND\\*.ZIP"}).exit_code, 0);
  const Lines expected = EndState(reference);

  station::Hub hub;
  MakeHub(hub);
  testkit::WriteFile(hub.At("LAU.DAT"), earlier);
  EXPECT_EQ(RunWithFailingFile(hub, "LAU.DAT", EIO, true), 0);
  const std::string log = testkit::ReadFile(hub.At("LYNTER.LOG"));
  EXPECT_NE(log.find("  Error: error code 30 (read fault) reading LAU.DAT."), std::string::npos) << log;
  EXPECT_NE(log.find("stays for the next run"), std::string::npos) << log;
  EXPECT_FALSE(testkit::Exists(hub.At("BULLETIN.ANS"))) << log;
  testkit::RunResult again = hub.Lynter({"INHUB", "INBOUND\\*.ZIP"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(EndState(hub), expected) << testkit::ReadFile(hub.At("LYNTER.LOG"));

  // Read well when the import is planned and not when it is finished: the import waits in its journal,
  // and the next run runs the utility (an unreadable list is never taken for one the utility changed).
  station::Hub late("late");
  MakeHub(late);
  testkit::WriteFile(late.At("LAU.DAT"), earlier);
  EXPECT_EQ(RunWithFailingFile(late, "LAU.DAT", EIO, true, 1), 0);
  const std::string late_log = testkit::ReadFile(late.At("LYNTER.LOG"));
  EXPECT_NE(late_log.find("  Error: error code 30 (read fault) reading LAU.DAT; the import of "), std::string::npos)
      << late_log;
  EXPECT_FALSE(testkit::Exists(late.At("BULLETIN.ANS"))) << late_log;
  EXPECT_TRUE(testkit::Exists(late.At("LYNTER.JNL"))) << late_log;
  again = late.Lynter({"INHUB", "INBOUND\\*.ZIP"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(EndState(late), expected) << testkit::ReadFile(late.At("LYNTER.LOG"));
}

// The digest of WINNERS.ORB tells a run that takes up a stopped one whether the hub's own score update
// is in the list already. A list that cannot be read when it is compared is never taken for a changed
// one (which deleted the update as combined): the update waits, and the next run combines it.
TEST_F(HubFaults, UnreadableMasterListKeepsTheHubsScoreUpdateWaiting) {
  auto prepare = [](const station::Hub& h) {
    h.StartLeague({"N1ADDR;NODE1"});
    testkit::WriteFile(h.At("UPDSCORE.ORB"), testkit::CrLf({"5", "Own", "o"}));
    testkit::WriteLines(h.At("LYNTER.$$$"), {"S"});
  };
  station::Hub reference("reference");
  prepare(reference);
  ASSERT_EQ(reference.Lynter({"OUTHUB"}).exit_code, 0);
  const std::string expected = testkit::ReadFile(reference.At("WINNERS.ORB"));
  ASSERT_NE(expected.find("Own"), std::string::npos);

  station::Hub hub;
  prepare(hub);
  EXPECT_EQ(RunWithFailingFile(hub, "WINNERS.ORB", EIO, true, 1, "OUTHUB"), 0);
  const std::string log = testkit::ReadFile(hub.At("LYNTER.LOG"));
  EXPECT_NE(log.find("WINNERS.ORB: read fault; the hub's score update waits for the next run"),
            std::string::npos)
      << log;
  EXPECT_TRUE(testkit::Exists(hub.At("UPDSCORE.ORB")) || testkit::Exists(hub.At("UPDSCORE.CLM"))) << log;
  testkit::RunResult again = hub.Lynter({"OUTHUB"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), expected) << testkit::ReadFile(hub.At("LYNTER.LOG"));
}

// What a power cut could lose: the files the run wrote and the directories whose names it changed,
// since each was last synced. When the journal that commits an import takes its name, nothing it relies
// on may be among them: no file under INFILES\ and no name in INFILES\, .KEEP\ or .SEND\.
std::mutex g_unsynced_lock;
std::set<ino_t> g_unsynced;
std::string g_hub_host;
std::vector<std::string> g_lost_at_commit;
int g_commits = 0;

ino_t InodeOf(const char* path) {
  struct stat st;
  return g_real.stat(path, &st) == 0 ? st.st_ino : 0;
}
void Unsynced(ino_t ino) {
  std::lock_guard<std::mutex> lock(g_unsynced_lock);
  if (ino != 0) g_unsynced.insert(ino);
}
void Forget(ino_t ino) {
  std::lock_guard<std::mutex> lock(g_unsynced_lock);
  g_unsynced.erase(ino);
}
std::string DirOf(const char* path) {
  std::string p = path;
  return p.substr(0, p.rfind('/'));
}
void NamesChanged(const char* path) { Unsynced(InodeOf(DirOf(path).c_str())); }
void CheckCommit(const char* from, const char* to) {
  if (std::string(to) != g_hub_host + "/LYNTER.JNL") return;
  if (testkit::ReadFile(from).find("STATE COMMITTED") == std::string::npos) return;
  ++g_commits;
  std::lock_guard<std::mutex> lock(g_unsynced_lock);
  const std::filesystem::path in_files = g_hub_host + "/INFILES";
  if (g_unsynced.count(InodeOf(in_files.c_str()))) g_lost_at_commit.push_back("INFILES/");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(in_files))
    if (g_unsynced.count(InodeOf(entry.path().c_str()))) g_lost_at_commit.push_back(entry.path().string());
}
int WatchedOpen(const char* path, int flags, mode_t mode) {
  int fd = g_real.open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT)) NamesChanged(path);
  return fd;
}
ssize_t WatchedWrite(int fd, const void* buffer, size_t n) {
  struct stat st;
  if (g_real.fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) Unsynced(st.st_ino);
  return g_real.write(fd, buffer, n);
}
int WatchedSync(int fd) {
  int rc = g_real.fsync(fd);
  struct stat st;
  if (rc == 0 && g_real.fstat(fd, &st) == 0) Forget(st.st_ino);
  return rc;
}
int WatchedRename(const char* from, const char* to) {
  CheckCommit(from, to);
  Forget(InodeOf(to));  // the file it replaces is gone
  int rc = g_real.rename(from, to);
  NamesChanged(from);
  NamesChanged(to);
  return rc;
}
int WatchedRenameNoReplace(const char* from, const char* to) {
  int rc = g_real.rename_noreplace(from, to);
  NamesChanged(from);
  NamesChanged(to);
  return rc;
}
int WatchedUnlink(const char* path) {
  Forget(InodeOf(path));
  int rc = g_real.unlink(path);
  NamesChanged(path);
  return rc;
}

TEST_F(HubFaults, WhatTheCommittedJournalReliesOnIsOnDiskBeforeIt) {
  station::Hub hub;
  MakeHub(hub);
  const std::string report = hub.At("COMMITS.TXT");
  int rc = RunInChild(
      hub,
      [&](dos::HostCalls& calls) {
        g_hub_host = hub.path;
        calls.open = WatchedOpen;
        calls.write = WatchedWrite;
        calls.fsync = WatchedSync;
        calls.rename = WatchedRename;
        calls.rename_noreplace = WatchedRenameNoReplace;
        calls.unlink = WatchedUnlink;
      },
      [&](int) {
        std::string text = "commits " + std::to_string(g_commits) + "\n";
        for (const std::string& lost : g_lost_at_commit) text += lost + "\n";
        testkit::WriteFile(report, text);
      });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(testkit::ReadFile(report), "commits 1\n");
  // The import went through.
  EXPECT_TRUE(testkit::Exists(hub.At("ORB03.DAT")));
}

// A refused packet's working copy takes the delivered file's place in BAD\ only once its bytes are on the
// disk. When they cannot be made so, the delivered packet stays in the inbound, nothing is left in BAD\ or
// INZIP\, the log says why, and the next run moves it to BAD\ as ever.
TEST_F(HubFaults, ARefusedPacketWhoseCopyCannotBeSyncedStaysInTheInbound) {
  station::Hub hub;
  hub.StartLeague({"N1ADDR;NODE1"});
  ASSERT_TRUE(DeliverKeylessPacket(hub));
  const std::string delivered = testkit::ReadFile(hub.At("INBOUND/NODE1.ZIP"));
  EXPECT_EQ(RunInChild(hub,
                       [&](dos::HostCalls& calls) {
                         g_exact = hub.At("INZIP/NODE1.ZIP");
                         g_temp_prefix = hub.At("INZIP/.NODE1.ZIP.");
                         g_errno = EIO;
                         g_fail_reads = true;  // the copy is opened to be synced, not written; reads go through
                         calls.open = FaultyOpen;
                         calls.close = FaultyClose;
                         calls.fsync = FaultyFsync;
                       }),
            0);
  std::string log = testkit::ReadFile(hub.At("LYNTER.LOG"));
  EXPECT_NE(log.find(" Invalid or no key found in INBOUND\\NODE1.ZIP (no IBBS.KEY); it could not be moved to BAD\\ ("),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(") and stays\r\n"), std::string::npos) << log;
  EXPECT_EQ(testkit::ReadFile(hub.At("INBOUND/NODE1.ZIP")), delivered);
  EXPECT_EQ(hub.List("BAD"), std::vector<std::string>{}) << log;
  EXPECT_EQ(hub.List("INZIP"), std::vector<std::string>{});

  EXPECT_EQ(RunInChild(hub, [](dos::HostCalls&) {}), 0);
  log = testkit::ReadFile(hub.At("LYNTER.LOG"));
  EXPECT_NE(log.find(" Invalid or no key found in INBOUND\\NODE1.ZIP (no IBBS.KEY); moved to BAD\\NODE1.ZIP"),
            std::string::npos)
      << log;
  EXPECT_EQ(testkit::ReadFile(hub.At("BAD/NODE1.ZIP")), delivered);
  EXPECT_FALSE(testkit::Exists(hub.At("INBOUND/NODE1.ZIP")));
}

// With the kit's own PKUNZIP a packet is unpacked in one start, which checks the key's first line first;
// a packet without a key still has nothing but the key looked for, and reads as it always did.
TEST_F(HubFaults, TheKitsOwnPkunzipTakesAPacketInWithOneStart) {
  if (!testkit::Exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  for (bool keyless : {false, true}) {
    SCOPED_TRACE(keyless ? "no key" : "a good packet");
    station::Hub hub;
    hub.StartLeague({"N1ADDR;NODE1"});
    if (keyless) {
      ASSERT_TRUE(DeliverKeylessPacket(hub));
    } else {
      hub.Deliver(station::RoundPacket());
    }
    // The archivers the run starts, as the host saw them start.
    const std::string report = hub.At("STARTED.TXT");
    testkit::RunOptions options;
    options.cwd = hub.path;
    // The leak checker of a sanitizer build cannot work under the tracer.
    options.env = {{"SHELL", "/bin/sh"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.unset = {"COMSPEC"};
    testkit::RunResult run = testkit::Run(
        "/usr/bin/strace", {"-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o", report,
                            testkit::BinDir() + "/lynter", "INHUB", "INBOUND\\*.ZIP"},
        options);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string started;
    for (const std::string& line : testkit::SplitLf(testkit::ReadFile(report))) {
      if (line.find("/pkunzip\", [") == std::string::npos || line.find(" = 0") == std::string::npos) continue;
      std::string args = line.substr(line.find("[") + 1);
      args = args.substr(0, args.find("]"));
      std::string words;
      for (size_t at = args.find('"', args.find(',')); at != std::string::npos; at = args.find('"', args.find('"', at + 1) + 1)) {
        size_t close = args.find('"', at + 1);
        std::string word = args.substr(at + 1, close - at - 1);
        for (size_t b = word.find("\\\\"); b != std::string::npos; b = word.find("\\\\", b + 1)) word.erase(b, 1);
        words += " " + word;
      }
      started += "pkunzip" + words + "\n";
    }
    const std::string log = testkit::ReadFile(hub.At("LYNTER.LOG"));
    if (keyless) {
      // The start that checks the key extracts nothing; the long way then says why, as ever.
      EXPECT_EQ(started, "pkunzip --key=IBBS.KEY -E -O -S INZIP\\NODE1.ZIP INFILES\\\n"
                         "pkunzip -E -O -S INZIP\\NODE1.ZIP INFILES\\ IBBS.KEY\n");
      EXPECT_NE(log.find(" Invalid or no key found in INBOUND\\NODE1.ZIP (no IBBS.KEY); moved to BAD\\NODE1.ZIP"),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(started, "pkunzip --key=IBBS.KEY -E -O -S INZIP\\NODE1.ZIP INFILES\\\n");
      EXPECT_NE(log.find(" Valid Key. Packet from N1ADDR. Deleting INBOUND\\NODE1.ZIP"), std::string::npos) << log;
      EXPECT_TRUE(testkit::Exists(hub.At("ORB03.DAT"))) << log;
    }
    EXPECT_TRUE(hub.List("INFILES").empty());
  }
}

}  // namespace
