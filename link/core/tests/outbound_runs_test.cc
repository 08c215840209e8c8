// OUT and OUTHUB when something goes wrong: every change the game listed reaches the hub exactly once,
// through a fault, a failed hand-over or a run stopped at any point, once the next run has run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "packets.h"
#include "station.h"
#include "testkit.h"

namespace {

using station::Contains;
using station::GameDat;
using station::Station;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

const char kPassword[] = "Secret7";

// A mailer stand-in that takes the packet away (as binkd's spool does): OUTZIP/NODE1.ZIP becomes
// MAIL/nnn.ZIP. It fails while a file FAIL lies in the game directory.
const char kMailer[] =
    "[ -e FAIL ] && exit 1\n"
    "mkdir -p MAIL\n"
    "n=$(ls MAIL | wc -l)\n"
    "name=$(printf '%s' \"$1\" | tr '\\\\' '/')\n"
    "mv \"OUTZIP/${name##*/}\" \"MAIL/$(printf %03d $((n + 1))).ZIP\"\n";

// A node with games 3 and 5 and a score update, and a change list naming game 3 as a new application,
// game 5 as updated and the score update.
struct Node {
  static constexpr const char* kWord = "OUT";
  Station s{"outfault", "HUB", "NODE1", kPassword, "NODE1ADDR"};
  Node() {
    testkit::WriteScript(s.At("IBBSMOVE.BAT"), kMailer);
    for (int game : {3, 5}) WriteGame(game, 10 + game);
    testkit::WriteFile(s.At("UPDSCORE.ORB"), testkit::CrLf({"10", "Ann", "Info"}));
    testkit::WriteFile(s.At("LYNTER.DAT"), "\x07");
    testkit::WriteLines(s.At("LYNTER.$$$"), {"N", "3", "U", "5", "S"});
  }
  // The game adds records to its change list.
  void AppendChanges(const Lines& records) const {
    testkit::WriteFile(s.At("LYNTER.$$$"), testkit::ReadFile(s.At("LYNTER.$$$")) + testkit::CrLf(records));
  }
  void WriteGame(int game, int age) const {
    std::string nn = "0" + std::to_string(game);
    testkit::WriteFile(s.At("ORB" + nn + ".DAT"), GameDat(age));
    testkit::WriteFile(s.At("ORB" + nn + ".LOG"), "log " + nn + "\r\n");
    testkit::WriteFile(s.At("ORB" + nn + ".MSG"), "msg " + nn + "\r\n");
  }
  // Every member of every packet the mailer took, with how often it came. The packet counter values of
  // NEW and SCORE files are shown as "nn" (a run stopped just after advancing the counter leaves a value
  // unused, which is harmless); numbers holds them.
  std::map<std::string, int> Delivered(Files* contents = nullptr, std::vector<std::string>* numbers = nullptr) const {
    std::map<std::string, int> count;
    for (const std::string& packet : s.List("MAIL")) {
      for (auto& [name, bytes] : station::OpenPacket(s.At("MAIL/" + packet), kPassword)) {
        std::string shown = name;
        for (const char* prefix : {"NEW", "SCORE"}) {
          size_t digits = std::string(prefix).size();
          if (name.rfind(prefix, 0) == 0 && name.size() > digits + 1 && isdigit(name[digits])) {
            if (numbers) numbers->push_back(name.substr(digits, name.find('.') - digits));
            shown = std::string(prefix) + "nn" + name.substr(name.find('.'));
          }
        }
        ++count[shown];
        if (contents) (*contents)[shown] = bytes;
      }
    }
    return count;
  }
};

// What the change list sends, each once: NEW08 (game 3), ORB05, SCORE09 (and game 7 when a later
// change list named it), with a key in every packet.
void ExpectEverythingOnce(const Node& n, bool game7 = false) {
  Files files;
  std::vector<std::string> numbers;
  std::map<std::string, int> got = n.Delivered(&files, &numbers);
  // The application's three files share one counter value; the score update has another.
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[0], numbers[1]);
  EXPECT_EQ(numbers[0], numbers[2]);
  EXPECT_NE(numbers[0], numbers[3]);
  EXPECT_EQ(got["IBBS.KEY"], static_cast<int>(n.s.List("MAIL").size()));
  got.erase("IBBS.KEY");
  std::map<std::string, int> want;
  for (const char* name : {"NEWnn.DAT", "NEWnn.LOG", "NEWnn.MSG", "ORB05.DAT", "ORB05.LOG", "ORB05.MSG", "SCOREnn.ORB"})
    want[name] = 1;
  if (game7)
    for (const char* name : {"ORB07.DAT", "ORB07.LOG", "ORB07.MSG"}) want[name] = 1;
  EXPECT_EQ(got, want);
  EXPECT_EQ(files["NEWnn.DAT"], GameDat(13));
  EXPECT_EQ(files["NEWnn.MSG"], "msg 03\r\n");
  EXPECT_EQ(files["ORB05.DAT"], GameDat(15));
  EXPECT_EQ(files["SCOREnn.ORB"], testkit::CrLf({"10", "Ann", "Info"}));
  EXPECT_FALSE(testkit::Exists(n.s.At("ORB03.DAT")));
  EXPECT_FALSE(testkit::Exists(n.s.At("UPDSCORE.ORB")));
  // Nothing is left in transit, and nothing waits.
  EXPECT_EQ(n.s.List("OUTFILES"), Lines{});
  EXPECT_EQ(n.s.List("OUTZIP"), Lines{});
  for (const char* left : {"LYNTER.$$$", "LYNTER.CL$", "LYNTER.CLM", "LYNTER.SND"})
    EXPECT_FALSE(testkit::Exists(n.s.At(left))) << left;
}

TEST(OutFaults, EveryChangeWaitsUntilItCanGoOutAndThenGoesOnce) {
  REQUIRE_ARCHIVERS();
  struct Case {
    const char* what;
    void (*fault)(const Node&);
    void (*mend)(const Node&);
    const char* error;  // part of an error line of the failed run's log (or screen) and standard error
  };
  const Case cases[] = {
      {"OUTFILES is not a directory",
       [](const Node& n) {
         rmdir(n.s.At("OUTFILES").c_str());
         testkit::WriteFile(n.s.At("OUTFILES"), "");
       },
       [](const Node& n) {
         std::remove(n.s.At("OUTFILES").c_str());
         testkit::MakeDirs(n.s.At("OUTFILES"));
       },
       "  Error moving "},
      {"a game the list names is missing",
       [](const Node& n) {
         for (const char* ext : {".DAT", ".LOG", ".MSG"}) std::rename(n.s.At(std::string("ORB05") + ext).c_str(), n.s.At(std::string("AWAY") + ext).c_str());
       },
       [](const Node& n) {
         for (const char* ext : {".DAT", ".LOG", ".MSG"}) std::rename(n.s.At(std::string("AWAY") + ext).c_str(), n.s.At(std::string("ORB05") + ext).c_str());
       },
       " waits for the next run"},
      {"IBBS.CFG is missing",
       [](const Node& n) { std::rename(n.s.At("IBBS.CFG").c_str(), n.s.At("IBBS.OFF").c_str()); },
       [](const Node& n) { std::rename(n.s.At("IBBS.OFF").c_str(), n.s.At("IBBS.CFG").c_str()); },
       " IBBS.CFG not found! Nothing is taken from LYNTER.$$$ and no packet is made."},
      {"IBBS.KEY cannot be written",
       [](const Node& n) { testkit::MakeDirs(n.s.At("OUTFILES/IBBS.KEY")); },
       [](const Node& n) { rmdir(n.s.At("OUTFILES/IBBS.KEY").c_str()); },
       "OUTFILES\\IBBS.KEY: file access denied; no packet is made, the files in OUTFILES\\ wait for the next run"},
      {"the hand-over fails",
       [](const Node& n) { testkit::WriteFile(n.s.At("FAIL"), ""); },
       [](const Node& n) { std::remove(n.s.At("FAIL").c_str()); },
       "  Error executing IBBSMOVE.BAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node n;
    c.fault(n);
    testkit::RunResult r = n.s.Lynter({"OUT"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string said = testkit::ReadFile(n.s.At("LYNTER.LOG")) + r.out;
    EXPECT_NE(said.find(c.error), std::string::npos) << said;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(testkit::Exists(n.s.At("OUTZIP/.ZIP")));

    // A second run while the fault lasts adds nothing to a packet that waits for its hand-over.
    std::string waiting = testkit::ReadFile(n.s.At("OUTZIP/NODE1.ZIP"));
    n.WriteGame(7, 70);
    n.AppendChanges({"U", "7"});
    ASSERT_EQ(n.s.Lynter({"OUT"}).exit_code, 0);
    EXPECT_EQ(testkit::ReadFile(n.s.At("OUTZIP/NODE1.ZIP")), waiting);

    c.mend(n);
    ASSERT_EQ(n.s.Lynter({"OUT"}).exit_code, 0);
    ASSERT_EQ(n.s.Lynter({"OUT"}).exit_code, 0);  // and one more: nothing goes twice
    ExpectEverythingOnce(n, true);
  }
}

// A bad ORB.CFG or an early bad line of IBBS.CFG ends the program before the activity log is set; the
// report also goes into the log that IBBS.CFG's line 5 names, and to standard error.
TEST(ConfigErrors, GoIntoTheActivityLogWhenItsNameIsKnown) {
  struct Case {
    const char* what;
    void (*spoil)(const Station&);
    const char* logged;  // the start of the line in LYNTER.LOG
    const char* shown;   // what the screen or standard error shows of it
  };
  const Case cases[] = {
      {"a winning score out of range in ORB.CFG",
       [](const Station& s) { s.SetWinningScore(3); },
       "Error in ORB.CFG on line 35: expected ", "Error in ORB.CFG on line 35"},
      {"no ORB.CFG", [](const Station& s) { std::remove(s.At("ORB.CFG").c_str()); }, "Error reading ORB.CFG (", "Error reading ORB.CFG ("},
      {"IBBS.CFG's inbound directory missing",
       [](const Station& s) {
         testkit::WriteLines(s.At("IBBS.CFG"), {"HUB", "NODE1", "C:\\NO\\SUCH\\DIR", "pw", "LYNTER.LOG", "N1"});
       },
       "Error: Bad Inbound directory in IBBS.CFG line 3", "Error: Bad Inbound directory in IBBS.CFG line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station s{"cfgerr"};
    c.spoil(s);
    testkit::RunResult r = s.Lynter({"OUT"});
    EXPECT_EQ(r.exit_code, 1);
    bool logged = false;
    for (const std::string& line : s.Log()) logged = logged || line.rfind(c.logged, 0) == 0;
    EXPECT_TRUE(logged) << testkit::ReadFile(s.At("LYNTER.LOG"));
    EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos);  // the screen keeps its report
  }
}

// A run stopped between claiming the change list and taking it into its journal: the next run takes it.
TEST(OutFaults, ClaimedListOfAStoppedRunIsSent) {
  REQUIRE_ARCHIVERS();
  Node n;
  std::rename(n.s.At("LYNTER.$$$").c_str(), n.s.At("LYNTER.CL$").c_str());
  ASSERT_EQ(n.s.Lynter({"OUT"}).exit_code, 0);
  ExpectEverythingOnce(n);
}

// The run (OUT on a node, OUTHUB on a hub) killed (SIGKILL, by strace) at every call of one kind that it
// makes, then run again as cron would: every change reaches its receivers, nothing is applied twice and
// nothing is left in transit. Gives the number of points tried.
template <typename Bbs>
int KillSweep(const std::string& kind, const std::string& calls) {
  int points = 0;
  for (int when = 1;; ++when) {
    SCOPED_TRACE(kind + " " + std::to_string(when));
    Bbs n;
    testkit::RunOptions options;
    options.cwd = n.s.path;
    // The leak check cannot run under a tracer (sanitizer builds).
    options.env = {{"SHELL", "/bin/sh"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.unset = {"COMSPEC"};
    testkit::RunResult killed = testkit::Run(
        "/usr/bin/strace", {"-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                            "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(when),
                            testkit::BinDir() + "/lynter", Bbs::kWord},
        options);
    if (killed.exit_code != 128 + 9) {
      EXPECT_EQ(killed.exit_code, 0) << killed.err;
      return points;  // the run makes fewer such calls: every point of this kind is tried
    }
    ++points;
    EXPECT_EQ(n.s.Lynter({Bbs::kWord}).exit_code, 0);
    ExpectEverythingOnce(n);
    for (const char* dir : {"", "OUTFILES", "OUTZIP"})
      for (const std::string& name : n.s.List(dir)) EXPECT_NE(name[0], '.') << dir << "/" << name << " left";
    if (testing::Test::HasFailure()) {
      std::cerr << testkit::ReadFile(n.s.At("LYNTER.LOG"));
      return points;
    }
  }
}

#define REQUIRE_STRACE()                                                          \
  do {                                                                            \
    REQUIRE_ARCHIVERS();                                                          \
    if (!testkit::Exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed"; \
  } while (0)

TEST(OutKillSweep, AtEveryRename) {
  REQUIRE_STRACE();
  EXPECT_GT(KillSweep<Node>("rename", "rename,renameat,renameat2"), 8);
}

TEST(OutKillSweep, AtEveryUnlink) {
  REQUIRE_STRACE();
  EXPECT_GT(KillSweep<Node>("unlink", "unlink,unlinkat"), 2);
}

TEST(OutKillSweep, AtEverySync) {
  REQUIRE_STRACE();
  EXPECT_GT(KillSweep<Node>("fsync", "fsync,fdatasync"), 8);
}

TEST(OutKillSweep, AtEveryWrite) {
  REQUIRE_STRACE();
  EXPECT_GT(KillSweep<Node>("write", "write"), 10);
}

// A hub with two nodes whose own game 9 changed and whose own players scored: OUTHUB sends game 9 and
// the master list with the hub's update combined into it.
const char kHubMailer[] =
    "mkdir -p MAIL\n"
    "n=$(ls MAIL | wc -l)\n"
    "name=$(printf '%s' \"$1\" | tr '\\\\' '/')\n"
    "mv \"OUTZIP/${name##*/}\" \"MAIL/$(printf %03d $((n + 1)))-$2.ZIP\"\n";

struct HubStation {
  static constexpr const char* kWord = "OUTHUB";
  Station s{"hubfault", "HUBTO", "HUB", kPassword, "HUBADDR"};
  HubStation() {
    testkit::WriteScript(s.At("IBBSMOVE.BAT"), kHubMailer);
    testkit::WriteLines(s.At("ROUTE.CFG"), {"N1ADDR;NODE1", "N2ADDR;NODE2"});
    testkit::WriteFile(s.At("ORB09.DAT"), GameDat(9));
    testkit::WriteFile(s.At("ORB09.LOG"), "log 09\r\n");
    testkit::WriteFile(s.At("ORB09.MSG"), "msg 09\r\n");
    testkit::WriteFile(s.At("WINNERS.ORB"), testkit::CrLf({"50", "Ann", "a"}));
    testkit::WriteFile(s.At("UPDSCORE.ORB"), testkit::CrLf({"5", "Own", "o"}));
    testkit::WriteLines(s.At("LYNTER.$$$"), {"U", "9", "S"});
  }
};

// Every node has game 9 and the master list with the hub's update in it once (a node may get the same
// files twice when the broadcast was stopped half-way: taking them in again changes nothing there).
void ExpectEverythingOnce(const HubStation& h) {
  const std::string list = testkit::CrLf({"50", "Ann", "a", "5", "Own", "o"});
  EXPECT_EQ(testkit::ReadFile(h.s.At("WINNERS.ORB")), list);
  for (const char* node : {"N1ADDR", "N2ADDR"}) {
    SCOPED_TRACE(node);
    Files got;
    for (const std::string& packet : h.s.List("MAIL")) {
      if (packet.find(node) == std::string::npos) continue;
      for (auto& [name, bytes] : station::OpenPacket(h.s.At("MAIL/" + packet), kPassword)) got[name] = bytes;
    }
    EXPECT_EQ(station::Names(got), (Lines{"IBBS.KEY", "ORB09.DAT", "ORB09.LOG", "ORB09.MSG", "WINNERS.ORB"}));
    EXPECT_EQ(got["WINNERS.ORB"], list);
    EXPECT_EQ(got["ORB09.MSG"], "msg 09\r\n");
  }
  EXPECT_EQ(h.s.List("OUTFILES"), Lines{});
  EXPECT_EQ(h.s.List("OUTZIP"), Lines{});
  for (const char* left : {"LYNTER.$$$", "LYNTER.CL$", "LYNTER.CLM", "LYNTER.SND", "UPDSCORE.ORB", "UPDSCORE.CLM"})
    EXPECT_FALSE(testkit::Exists(h.s.At(left))) << left;
}

TEST(OutHubKillSweep, AtEveryRename) {
  REQUIRE_STRACE();
  EXPECT_GT(KillSweep<HubStation>("rename", "rename,renameat,renameat2"), 8);
}

TEST(OutHubKillSweep, AtEveryUnlink) {
  REQUIRE_STRACE();
  EXPECT_GT(KillSweep<HubStation>("unlink", "unlink,unlinkat"), 2);
}

TEST(OutHubKillSweep, AtEverySync) {
  REQUIRE_STRACE();
  EXPECT_GT(KillSweep<HubStation>("fsync", "fsync,fdatasync"), 8);
}

}  // namespace
