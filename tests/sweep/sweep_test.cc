// Faults at every host call of every run: a crash (the process killed just before a change to the disk),
// a full disk, an I/O error at a call that moves data and one at a look-up, each at every call of its
// class; and in each program the run starts a crash at each of its changes (alone or with the run), a
// full disk and an I/O error at each of its calls. Then the same run again without a fault, as cron
// would start it, and the rest of the round and a later round. The network must end as the round
// without faults ends it: every game the newest copy on every BBS, game numbers given once,
// the master list and the Hall of Fame the same, nothing left in transit, no temporary file.
//
// Prints "points tried / points lost" per run kind and fault. Run kinds not yet in kCleanKinds print
// their figure without failing the suite.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "network.h"
#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using sweep::RunInProcess;

// The run kinds whose sweep loses nothing today; a loss in one of them fails the suite.
const std::set<std::string> kCleanKinds = {"OUT", "IN", "INHUB", "OUTHUB", "lau"};

struct Action {
  std::string kind;  // a run kind ("OUT", "INHUB", ...) for a run, empty for the game's or the mailer's part
  std::string bbs;
  std::vector<std::string> args;
  std::function<void(const std::string& root)> prepare;  // the game's or mailer's part
};

Action Run(const std::string& kind, const std::string& bbs, std::vector<std::string> args) {
  return {kind, bbs, std::move(args), nullptr};
}
Action Do(std::function<void(const std::string&)> f) { return {"", "", {}, std::move(f)}; }
void Mail(const std::string& root) { sweep::Deliver(root); }

// One round and a later one. Node 1 applies for a new game, advances game 1 and sends a score update that
// wins the contest; the hub numbers the game, takes the newer copy, combines the scores and runs the Hall
// of Fame; the hub then advances game 2 itself; in the later round node 2 advances game 2 again and scores.
std::vector<Action> Script() {
  std::vector<Action> s;
  s.push_back(Do([](const std::string& root) {
    const std::string d = root + "/node1/";
    sweep::WriteFile(d + "ORB01.DAT", sweep::GameDat(1, 20, "node1"));
    sweep::WriteFile(d + "ORB01.LOG", testkit::CrLf({"log of game 1 by node1"}));
    sweep::WriteFile(d + "ORB01.MSG", testkit::CrLf({"messages of game 1 by node1"}));
    sweep::WriteFile(d + "ORB03.DAT", sweep::GameDat(3, 1, "node1 application"));
    sweep::WriteFile(d + "ORB03.LOG", testkit::CrLf({"log of the application"}));
    sweep::WriteFile(d + "ORB03.MSG", testkit::CrLf({"messages of the application"}));
    sweep::WriteFile(d + "UPDSCORE.ORB", testkit::CrLf({"100", "Kim", "Ace", "20", "Ann", "Bee"}));
    sweep::WriteFile(d + "LYNTER.$$$", testkit::CrLf({"U", "1", "N", " 3", "S"}));
  }));
  s.push_back(Run("OUT", "node1", {"OUT"}));
  s.push_back(Do(Mail));
  s.push_back(Run("INHUB", "hub", {"INHUB", "INBOUND\\*.*"}));
  s.push_back(Do(Mail));
  s.push_back(Run("IN", "node1", {"IN", "INBOUND\\*.*"}));
  s.push_back(Run("", "node2", {"IN", "INBOUND\\*.*"}));
  s.push_back(Do([](const std::string& root) {
    const std::string d = root + "/hub/";
    sweep::WriteFile(d + "ORB02.DAT", sweep::GameDat(2, 30, "hub"));
    sweep::WriteFile(d + "ORB02.LOG", testkit::CrLf({"log of game 2 by the hub"}));
    sweep::WriteFile(d + "LYNTER.$$$", testkit::CrLf({"U", "2"}));
  }));
  s.push_back(Run("OUTHUB", "hub", {"OUTHUB"}));
  s.push_back(Do(Mail));
  s.push_back(Run("", "node1", {"IN", "INBOUND\\*.*"}));
  s.push_back(Run("", "node2", {"IN", "INBOUND\\*.*"}));
  // The later round.
  s.push_back(Do([](const std::string& root) {
    const std::string d = root + "/node2/";
    sweep::WriteFile(d + "ORB02.DAT", sweep::GameDat(2, 40, "node2"));
    sweep::WriteFile(d + "ORB02.MSG", testkit::CrLf({"messages of game 2 by node2"}));
    sweep::WriteFile(d + "UPDSCORE.ORB", testkit::CrLf({"30", "Lee", "Cee"}));
    sweep::WriteFile(d + "LYNTER.$$$", testkit::CrLf({"U", "2", "S"}));
  }));
  s.push_back(Run("", "node2", {"OUT"}));
  s.push_back(Do(Mail));
  s.push_back(Run("", "hub", {"INHUB", "INBOUND\\*.*"}));
  s.push_back(Do(Mail));
  s.push_back(Run("", "node1", {"IN", "INBOUND\\*.*"}));
  s.push_back(Run("", "node2", {"IN", "INBOUND\\*.*"}));
  return s;
}

// The Hall of Fame utility alone: a winner waits in WINNERS.TOP, two earlier winners in LAU.DAT.
std::vector<Action> LauScript() {
  std::vector<Action> s;
  s.push_back(Do([](const std::string& root) {
    const std::string d = root + "/hub/";
    sweep::WriteFile(d + "WINNERS.TOP", testkit::CrLf({"1000", "Kim", "Ace", "500", "Ann", "Bee"}));
    std::vector<std::string> dat = {"Old One", "first", "01/02/1995 10:00", "Old Two", "second", "03/04/1996 11:00"};
    for (int k = 0; k < 12; ++k) dat.push_back("");
    for (auto& l : dat) l.resize(17, ' ');
    sweep::WriteFile(d + "LAU.DAT", testkit::CrLf(dat));
  }));
  s.push_back(Run("lau", "hub", {"lau"}));
  return s;
}

const dos::FaultPlan kNoFault{};

// Plays actions [from, to) of the script with no fault. False when a run does not end with 0.
bool Play(const std::vector<Action>& script, size_t from, size_t to, const std::string& root) {
  bool ok = true;
  for (size_t i = from; i < to; ++i) {
    const Action& a = script[i];
    if (a.prepare)
      a.prepare(root);
    else
      ok = RunInProcess(root, a.bbs, a.args, kNoFault) == 0 && ok;
  }
  return ok;
}

size_t IndexOf(const std::vector<Action>& script, const std::string& kind) {
  for (size_t i = 0; i < script.size(); ++i)
    if (script[i].kind == kind) return i;
  return script.size();
}

struct Figure {
  long tried = 0;
  long lost = 0;
  std::vector<std::string> examples;  // the first few lost points and what differed
};

// The first line where two snapshots differ, shortened.
std::string FirstDifference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::set<std::string> w(want.begin(), want.end()), g(got.begin(), got.end());
  for (const auto& l : want)
    if (!g.count(l)) return "missing " + l.substr(0, l.find(':')) ;
  for (const auto& l : got)
    if (!w.count(l)) return "unexpected " + l.substr(0, std::min<size_t>(l.size(), 60));
  return "same";
}

// Workers per sweep: half the processors (the suite runs beside it), or ORB_SWEEP_JOBS.
int Jobs() {
  if (const char* j = std::getenv("ORB_SWEEP_JOBS")) return std::max(1, std::atoi(j));
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<int>(std::max(1L, std::min(n / 2, 16L)));
}

// Sweeps one run kind with one kind of fault. Each point runs in a worker process of its own on a copy
// of the network as it stood before the run.
struct Reference {
  std::vector<std::string> after;  // the whole state right after the run
  std::vector<std::string> end;    // the end of the later round
};

Figure SweepPoints(const std::vector<Action>& script, const std::string& kind, const std::string& fault,
                   const std::string& before, const Reference& reference, long points, const std::string& scratch,
                   long stride, long only) {
  const size_t at = IndexOf(script, kind);
  Figure figure;
  std::map<pid_t, long> running;
  long next = only ? only : 1;
  if (only) points = only;
  auto reap = [&](bool block) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, block ? 0 : WNOHANG);
    if (pid <= 0) return false;
    long n = running[pid];
    running.erase(pid);
    ++figure.tried;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++figure.lost;
      if (figure.examples.size() < 3) {
        std::string why = testkit::ReadFile(scratch + "/" + std::to_string(n) + ".why");
        figure.examples.push_back(fault + " at " + std::to_string(n) + ": " + why);
      }
    }
    if (only) {
      std::cout << "  point kept in " << scratch << "/" << n << std::endl;
      return true;
    }
    fs::remove_all(scratch + "/" + std::to_string(n));
    fs::remove(scratch + "/" + std::to_string(n) + ".why");
    return true;
  };
  const int jobs = Jobs();
  while (next <= points || !running.empty()) {
    while (next <= points && static_cast<int>(running.size()) < jobs) {
      const long n = next;
      next += stride;
      pid_t pid = ::fork();
      if (pid == 0) {
        ::alarm(300);  // a point that hangs counts as lost
        // Below the rest of the suite, whose timed tests must not wait for the sweep.
        (void)!::nice(10);
        const std::string root = scratch + "/" + std::to_string(n);
        sweep::CopyTree(before, root);
        dos::FaultPlan plan;
        plan.at = n;
        std::string started_faults;
        if (fault == "started-EIO" || fault == "started-ENOSPC") {
          plan = kNoFault;
          started_faults = "error:" + std::to_string(n) + (fault == "started-EIO" ? ":EIO:all" : ":ENOSPC");
        } else if (fault.rfind("started-crash", 0) == 0) {
          plan = kNoFault;
          started_faults = "crash:" + std::to_string(n) + (fault == "started-crash-all" ? ":parent" : "");
        } else if (fault == "crash") {
          plan.kind = dos::FaultKind::Crash;
        } else {
          plan.kind = dos::FaultKind::Error;
          plan.error = fault == "ENOSPC" ? ENOSPC : EIO;
          plan.among_looks = fault == "EIO-look";
        }
        const Action& a = script[at];
        RunInProcess(root, a.bbs, a.args, plan, nullptr, started_faults);
        // The next start, without a fault. When that leaves the network exactly as the run without a fault
        // left it, the rest of the rounds goes as theirs did; otherwise they are played and the end compared.
        Play(script, at, at + 1, root);
        if (sweep::Snapshot(root, true) == reference.after) ::_exit(0);
        Play(script, at + 1, script.size(), root);
        std::vector<std::string> got = sweep::Snapshot(root);
        if (got == reference.end) ::_exit(0);
        testkit::WriteFile(scratch + "/" + std::to_string(n) + ".why", FirstDifference(reference.end, got));
        ::_exit(1);
      }
      running[pid] = n;
    }
    reap(true);
  }
  return figure;
}

class Sweep : public ::testing::TestWithParam<std::string> {};

TEST_P(Sweep, EveryFaultAtEveryCallEndsAsTheRoundWithoutFaults) {
  const std::string kind = GetParam();
  const std::vector<Action> script = kind == "lau" ? LauScript() : Script();
  const size_t at = IndexOf(script, kind);
  ASSERT_LT(at, script.size());
  // An upper-case root: the runs name their directories in upper case, so every look-up finds the exact
  // spelling at once instead of reading the temporary directory.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string top = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/ORB-SWEEP-" + std::to_string(::getpid());
  testkit::MakeDirs(top);
  struct Remove {
    std::string path;
    ~Remove() {
      if (!std::getenv("KEEP_TEST_DIRS") && !std::getenv("ORB_SWEEP_POINT")) fs::remove_all(path);
    }
  } remove_top{top};
  struct {
    std::string path;
    std::string operator/(const std::string& r) const { return path + "/" + r; }
  } tmp{top};

  // The round without faults: the reference end state, and the network just before the run.
  const std::string reference_root = tmp / "reference", before = tmp / "before";
  sweep::MakeNetwork(reference_root);
  ASSERT_TRUE(Play(script, 0, at, reference_root));
  sweep::CopyTree(reference_root, before);
  dos::FaultCounts counts;
  const Action& run = script[at];
  const std::string started_counts = tmp / "started.counts";
  ASSERT_EQ(RunInProcess(reference_root, run.bbs, run.args, kNoFault, &counts, "count:" + started_counts), 0);
  // The programs the run starts (one line of counts each): the most changes, full-disk points and calls
  // one of them makes.
  long started_changes = 0, started_space = 0, started_calls = 0;
  std::istringstream started_lines(testkit::ReadFile(started_counts));
  for (std::string l; std::getline(started_lines, l);) {
    long changes = 0, space = 0, data = 0, all = 0;
    if (std::sscanf(l.c_str(), "%ld %ld %ld %ld", &changes, &space, &data, &all) != 4) continue;
    started_changes = std::max(started_changes, changes);
    started_space = std::max(started_space, space);
    started_calls = std::max(started_calls, all);
  }
  Reference reference;
  reference.after = sweep::Snapshot(reference_root, true);
  ASSERT_TRUE(Play(script, at + 1, script.size(), reference_root));
  reference.end = sweep::Snapshot(reference_root);
  ASSERT_GT(counts.changes, 0);

  // A rerun of the run after it completed changes nothing: the reference is what the sweep's reruns see.
  {
    const std::string again = tmp / "again";
    sweep::CopyTree(before, again);
    ASSERT_EQ(RunInProcess(again, run.bbs, run.args, kNoFault), 0);
    ASSERT_TRUE(Play(script, at, script.size(), again));
    ASSERT_EQ(sweep::Snapshot(again), reference.end) << "a second start of the same run is not harmless";
  }

  const std::string scratch = tmp / "points";
  testkit::MakeDirs(scratch);
  std::string line = kind + ":";
  long lost = 0, sampled = 1;
  std::vector<std::string> examples;
  // An I/O error at every call that moves data or changes the disk, and at every look-up of a name or
  // attribute and every directory read.
  // A crash of a program the run starts (an archiver, lau): each is killed before its N-th change, while
  // the run goes on, or together with the run (a power cut); and each meets a full disk at its N-th
  // point of one, or an I/O error at its N-th call. In-process sweeps only, where the run passes the
  // setting on.
  std::vector<std::pair<std::string, long>> faults = {
      {"crash", counts.changes}, {"ENOSPC", counts.space}, {"EIO", counts.data}, {"EIO-look", counts.looks}};
  if (started_changes > 0 && !std::getenv("ORB_SWEEP_PROCESSES")) {
    faults.push_back({"started-crash", started_changes});
    faults.push_back({"started-crash-all", started_changes});
    faults.push_back({"started-ENOSPC", started_space});
    faults.push_back({"started-EIO", started_calls});
  }
  for (auto [fault, points] : faults) {
    // By hand: ORB_SWEEP_LIMIT=n tries only the first n points of each fault; ORB_SWEEP_STRIDE=k only
    // every k-th point (the sanitizer build); ORB_SWEEP_POINT=FAULT:N only that one, its network kept.
    if (const char* limit = std::getenv("ORB_SWEEP_LIMIT")) points = std::min(points, std::atol(limit));
    // A run kind that still loses points plays whole rounds for each of them: every 3rd point gives its
    // figure in a third of the time. A kind that loses nothing is swept at every point.
#ifdef ORB_SWEEP_DEFAULT_STRIDE
    long stride = ORB_SWEEP_DEFAULT_STRIDE;
#else
    long stride = kCleanKinds.count(kind) ? 1 : 3;
#endif
    if (const char* k = std::getenv("ORB_SWEEP_STRIDE")) stride = std::max(1L, std::atol(k));
    long only = 0;
    if (const char* point = std::getenv("ORB_SWEEP_POINT")) {
      std::string p = point;
      if (p.rfind(fault + ":", 0) != 0) continue;
      only = std::atol(p.c_str() + fault.size() + 1);
    }
    Figure f = SweepPoints(script, kind, fault, before, reference, points, scratch, stride, only);
    sampled = stride;
    line += "  " + fault + " " + std::to_string(f.tried) + " / " + std::to_string(f.lost);
    lost += f.lost;
    examples.insert(examples.end(), f.examples.begin(), f.examples.end());
  }
  if (sampled > 1)
    line += "  (every " + std::to_string(sampled) + (sampled == 2 ? "nd" : sampled == 3 ? "rd" : "th") + " point)";
  std::cout << "fault sweep (points tried / points lost) " << line << std::endl;
  std::cout << "  the run makes " << counts.changes << " changes, " << counts.space << " full-disk points, "
            << counts.data << " data calls, " << counts.looks << " look-ups" << std::endl;
  for (const auto& e : examples) std::cout << "  lost: " << e << std::endl;
  RecordProperty("figures", line);
  if (kCleanKinds.count(kind)) {
    EXPECT_EQ(lost, 0) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Sweep, ::testing::Values("OUT", "IN", "INHUB", "OUTHUB", "lau"),
                         [](const auto& info) { return info.param; });

}  // namespace
