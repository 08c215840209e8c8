/*
 * Builds a small mail network as directories under one root, a hub and two nodes, then runs the
 * programs in it and describes what they leave. MakeNetwork lays it out, and RunInProcess forks a
 * child for one run under a fault plan, returning its exit code and call counts. The mailer script
 * moves outgoing packets to a shared queue, where they stay until Deliver puts them into the
 * receivers' INBOUND directories, so it has to be called between a sending and a receiving run.
 * Snapshot turns the resulting files into sorted lines that can be compared.
 */
#include "network.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "dos/dos.h"
#include "lau/lau.h"
#include "link/core/startup.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace sweep {

namespace {

std::string CrLf(const std::vector<std::string>& lines) { return testkit::CrLf(lines); }

// Queues each packet with its receiver; Deliver hands them on.
const char kMailer[] =
    "#!/bin/sh\n"
    "name=\"${1##*\\\\}\"\n"
    "read n <\"$MAIL_QUEUE/.sequence\" 2>/dev/null || n=0\n"
    "n=$((n + 1))\n"
    "echo \"$n\" >\"$MAIL_QUEUE/.sequence\"\n"
    "to=$(echo \"$2\" | tr ':/' '__')\n"
    "mv \"OUTZIP/$name\" \"$MAIL_QUEUE/$(printf %08d \"$n\")~$to~$name\"\n";

void MakeBbs(const std::string& dir, const std::string& to, const std::string& packet, const std::string& self) {
  testkit::MakeDirs(dir + "/INBOUND");
  WriteFile(dir + "/ORB.CFG", CrLf(testkit::OrbCfgLines()));
  // The order is fixed by position: testkit::LogLines, for one, takes the fifth line as the log
  // name.
  WriteFile(dir + "/IBBS.CFG", CrLf({to, packet, "INBOUND", "Secret7", "LYNTER.LOG", self}));
  testkit::WriteFile(dir + "/IBBSMOVE.BAT", kMailer, 0755);
  for (int n : {1, 2}) {
    WriteFile(dir + "/ORB0" + std::to_string(n) + ".DAT", GameDat(n, 10, "start"));
    WriteFile(dir + "/ORB0" + std::to_string(n) + ".LOG", CrLf({"log of game " + std::to_string(n)}));
    WriteFile(dir + "/ORB0" + std::to_string(n) + ".MSG", CrLf({"messages of game " + std::to_string(n)}));
  }
  WriteFile(dir + "/WINNERS.ORB", CrLf({"950", "Kim", "Ace", "500", "Ann", "Bee"}));
}

// Replaces dates with times, such as "03/09/2024 14:05", by a fixed text, so runs at different
// times compare equal. The name must be in upper case and without a directory part, or the bytes
// pass unchanged.
std::string Masked(const std::string& name, const std::string& bytes) {
  if (name != "LAU.DAT" && name != "BULLETIN.ANS") return bytes;
  static const std::regex date("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}");
  return std::regex_replace(bytes, date, "MM/DD/YYYY hh:mm");
}

}  // namespace

void WriteFile(const std::string& path, const std::string& bytes) { testkit::WriteFile(path, bytes); }

std::string GameDat(int number, int age, const std::string& tag) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 133; ++i) lines.push_back("game " + std::to_string(number) + " " + tag + " line " + std::to_string(i));
  lines.push_back(std::to_string(age));
  lines.push_back("copy " + tag);
  return CrLf(lines);
}

void MakeNetwork(const std::string& root) {
  testkit::MakeDirs(root + "/mailqueue");
  MakeBbs(root + "/hub", "1:100/1", "HUB", "1:100/1");
  MakeBbs(root + "/node1", "1:100/1", "NODE01", "1:100/2");
  MakeBbs(root + "/node2", "1:100/1", "NODE02", "1:100/3");
  // The addresses must match the ones MakeBbs was given for the nodes above.
  WriteFile(root + "/hub/ROUTE.CFG", CrLf({"; address ; packet", "1:100/2 ; TONODE01", "1:100/3 ; TONODE02"}));
  std::string ans = "\x1b[2J Hall of Fame\r\n";
  // Each row has three runs of 17 equal characters, the first being 1s, As and Us, so no two runs
  // look alike.
  for (int k = 0; k < 6; ++k)
    ans += " " + std::string(17, "123456"[k]) + " " + std::string(17, "ABCDEF"[k]) + " " +
           std::string(17, "UVWXYZ"[k]) + "\r\n";
  WriteFile(root + "/hub/LAU.ANS", ans);
}

// The child takes the effects of a crash, so the test program lives on. args must not be empty, as
// args[0] picks the program. Returns -1 when no child could be started, and 128 plus the signal
// number when one was killed.
int RunInProcess(const std::string& root, const std::string& bbs, const std::vector<std::string>& args,
                 const dos::FaultPlan& plan, dos::FaultCounts* counts, const std::string& started_faults) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(pipe_fds[0]);
    testkit::EnterChildRun(root + "/" + bbs, root + "/runs.out");
    ::setenv("MAIL_QUEUE", (root + "/mailqueue").c_str(), 1);
    if (std::getenv("ORB_SWEEP_PROCESSES")) {
      // The real program, armed through the environment: what the kernel keeps of a killed process is
      // what the next run finds.
      std::string setting;
      if (plan.kind == dos::FaultKind::Crash) setting = "crash:" + std::to_string(plan.at);
      // A plan at 3 with ENOSPC among all calls gives "error:3:ENOSPC:all"; an error other than
      // ENOSPC is passed as EIO.
      if (plan.kind == dos::FaultKind::Error)
        setting = "error:" + std::to_string(plan.at) + (plan.error == ENOSPC ? ":ENOSPC" : ":EIO") +
               (plan.among_all ? ":all" : plan.among_looks ? ":look" : "");
      if (plan.kind == dos::FaultKind::None) setting = "count:" + root + "/counts";
      ::setenv("ORB_FAULTS", setting.c_str(), 1);
      std::string program = testkit::BinDir() + (args[0] == "lau" ? "/lau" : "/lynter");
      std::vector<char*> argv = {program.data()};
      // The word "lau" only picks the program and is dropped, whereas lynter gets all the words.
      // The pointers taken next require that words no longer changes.
      std::vector<std::string> words(args.begin() + (args[0] == "lau" ? 1 : 0), args.end());
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::close(pipe_fds[1]);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    dos::ArmFaults(plan);
    // Read by each program the run starts, when it starts.
    if (!started_faults.empty()) ::setenv("ORB_FAULTS", started_faults.c_str(), 1);
    int rc = 0;
    if (args[0] == "lau") {
      dos::SetProgramName("lau");
      rc = lau::Run();
    } else {
      std::vector<const char*> argv = {"lynter"};
      for (const auto& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      rc = core::LynterMain(static_cast<int>(argv.size() - 1), argv.data());
    }
    // _exit runs no exit handlers, so console output is flushed by hand first.
    dos::ConsoleFlush();
    dos::FaultCounts c = dos::CountedCalls();
    (void)!::write(pipe_fds[1], &c, sizeof c);
    ::_exit(rc & 0xff);
  }
  ::close(pipe_fds[1]);
  dos::FaultCounts c;
  // A child that died before reporting gives end of file here, and the caller's counts are then
  // left untouched.
  ssize_t got = ::read(pipe_fds[0], &c, sizeof c);
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A program started by execv sends nothing over the pipe; its counts come from the file named in
  // ORB_FAULTS, which is removed so that a later run cannot read old numbers.
  if (std::getenv("ORB_SWEEP_PROCESSES") && plan.kind == dos::FaultKind::None) {
    got = std::sscanf(testkit::ReadFile(root + "/counts").c_str(), "%ld %ld %ld %ld %ld", &c.changes, &c.space, &c.data,
                      &c.all, &c.looks) == 5
              ? static_cast<ssize_t>(sizeof c)
              : 0;
    ::unlink((root + "/counts").c_str());
  }
  if (counts && got == static_cast<ssize_t>(sizeof c)) *counts = c;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void Deliver(const std::string& root) {
  const std::string queue = root + "/mailqueue";
  // The running number outlives the call in a dot file, so later deliveries continue it; a missing
  // file reads as 0.
  int delivered = std::atoi(testkit::ReadFile(queue + "/.delivered").c_str());
  // Queue names begin with a sequence number padded to eight digits, so sorted order is sending
  // order.
  for (const std::string& entry : testkit::ListDir(queue)) {
    if (entry[0] == '.') continue;
    // "00000001~1_100_2~X.ZIP" splits into the receiver "1_100_2", which is node1, and the name
    // "X.ZIP"; as the first delivery it becomes X.001.
    size_t a = entry.find('~'), b = entry.find('~', a + 1);
    std::string to = entry.substr(a + 1, b - a - 1), name = entry.substr(b + 1);
    std::string bbs = to == "1_100_1" ? "hub" : to == "1_100_2" ? "node1" : "node2";
    std::string base = name.substr(0, name.rfind('.'));
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%03d", ++delivered % 1000);
    fs::rename(queue + "/" + entry, root + "/" + bbs + "/INBOUND/" + base + tail);
  }
  testkit::WriteFile(queue + "/.delivered", std::to_string(delivered));
}

std::vector<std::string> Snapshot(const std::string& root, bool whole) {
  std::vector<std::string> lines;
  for (const char* bbs : kBbses) {
    const std::string dir = root + "/" + bbs;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::string rel = e.path().string().substr(dir.size() + 1);
      std::string upper = rel;
      // Upper case serves the comparisons only; the output line keeps the spelling on disk.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper == "LYNTER.LOG" || upper == "LYNTER.LCK") continue;
      if (!whole && (upper == "LYNTER.DAT" || upper == "LYNTER.DIG")) continue;
      bool packet = upper.rfind("INBOUND/", 0) == 0 ||
                    (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".ZIP") == 0);
      // Packets count by place and name, not by content.
      std::string bytes = packet ? "packet" : testkit::ReadFile(e.path().string());
      lines.push_back(std::string(bbs) + "/" + rel + ": " + Masked(upper, bytes));
    }
  }
  for (const std::string& entry : testkit::ListDir(root + "/mailqueue"))
    if (entry[0] != '.') lines.push_back("mailqueue/" + entry + ": unsent");
  // Directory iteration has no fixed order, so sorting makes two snapshots comparable.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Links are copied as links. A file that already exists at the destination makes fs::copy throw.
void CopyTree(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

}  // namespace sweep
