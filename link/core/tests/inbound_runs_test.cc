// End-to-end inbound runs: the activity log of a whole INHUB round line by line, packets owned by the
// mail software's user, full disks and I/O errors at every write, and two runs started together.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "hub.h"
#include "testkit.h"

namespace {

using station::Contains;
using station::GameDat;
using station::Station;
using station::WithoutStamps;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

constexpr const char* kPassword = station::kHubPassword;

struct HubRound : ::testing::Test {
  station::Hub hub;
  void SetUp() override {
    REQUIRE_PROGRAMS("pkzip", "pkunzip", "lau");
    hub.StartLeague();
  }
  void Deliver(const Files& files, const std::string& name = "NODE1.ZIP") const { hub.Deliver(files, name); }
  // lynter run as the unprivileged user 65534 (needs root and setpriv, else the test is skipped).
  testkit::RunResult LynterAs(int user, const std::vector<std::string>& args) const {
    testkit::RunOptions options;
    options.cwd = hub.path;
    options.env = {{"SHELL", "/bin/sh"}};
    options.unset = {"COMSPEC"};
    std::vector<std::string> command = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                        "--clear-groups", testkit::BinDir() + "/lynter"};
    command.insert(command.end(), args.begin(), args.end());
    return testkit::Run("/usr/bin/setpriv", command, options);
  }
};

// The whole log of a round that numbers a new game, takes a newer one and combines a winning score
// update: the lines and their order are those of a hub that combines in the game directory itself.
TEST_F(HubRound, LogOfAWholeRound) {
  Deliver(station::RoundPacket());
  testkit::RunResult r = hub.Lynter({"INHUB", "INBOUND\\*.ZIP"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Lines expected = {
      "LYNTER INHUB started ",
      "Getting inbound packet INBOUND\\NODE1.ZIP",
      " Copying INBOUND\\NODE1.ZIP to INZIP\\NODE1.ZIP",
      " Unzipping INZIP\\NODE1.ZIP to INFILES\\",
      " Valid Key. Packet from N1ADDR. Deleting INBOUND\\NODE1.ZIP",
      "Finished getting inbound packet INBOUND\\NODE1.ZIP",
      "Importing new game application as game 3.  Copying to outfiles.",
      "Importing updated game 1. Copying to outfiles dir.",
      "Importing score update. Combining scores.",
      " Hall of Fame won. Running LAU utility.",
      " Copying Bulletin file to outfiles dir.",
      " Copying updated master score file to outfiles dir",
      "Begin sending packets to all Nodes in ROUTE.CFG",
  };
  for (const char* node : {"NODE1 for N1ADDR", "NODE2 for N2ADDR"}) {
    std::string packet = hub.GameDos("OUTZIP\\") + node;
    std::string name = packet.substr(0, packet.find(' '));
    std::string to = packet.substr(packet.rfind(' ') + 1);
    expected.insert(expected.end(), {"Creating outbound packet " + name + ".ZIP for " + to,
                                     " Making Key in outfiles dir", " ZIPing outfiles to " + name + ".ZIP",
                                     " Executing IBBSMOVE.BAT to send " + name + ".ZIP to " + to,
                                     "Finished creating outbound packet " + name + ".ZIP for " + to});
  }
  expected.insert(expected.end(), {"Finished sending packets to all Nodes in ROUTE.CFG", "LYNTER INHUB completed ", ""});
  EXPECT_EQ(WithoutStamps(hub.Log()), expected);
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"15", "Ann", "a"}));
  EXPECT_FALSE(testkit::Exists(hub.At("WINNERS.TOP")));
  EXPECT_TRUE(testkit::Exists(hub.At("ORB03.MSG")));
}

// The score list's reports name the files of the game directory, whatever copies the run combines.
TEST_F(HubRound, ScoreReportsNameTheGameDirectorysFiles) {
  struct Case {
    const char* what;
    std::string winners;  // WINNERS.ORB before
    std::string update;
    bool earlier_top;     // standings of an earlier win wait for the Hall of Fame utility
    Lines report;
    const char* kept;     // the update kept under this name, or nullptr
  };
  const Case cases[] = {
      {"a score that is no number", testkit::CrLf({"50", "Ann", "a"}), testkit::CrLf({"ten", "Bob", "b"}), false,
       {" Score update not combined: a score in UPDSCORE.ORB is not a number.", "  File        = UPDSCORE.ORB",
        "  Entry       = 1", "  Score line  = ten", "  Kept as     = BADSC001.ORB"},
       "BADSC001.ORB"},
      {"a master list that is no list", testkit::CrLf({"many", "Ann", "a"}), testkit::CrLf({"5", "Bob", "b"}), false,
       {" Score update not combined: a score in WINNERS.ORB is not a number.", "  File        = WINNERS.ORB",
        "  Entry       = 1", "  Score line  = many", "  Kept as     = BADSC001.ORB"},
       "BADSC001.ORB"},
      {"a gain out of range", testkit::CrLf({"50", "Ann", "a"}), testkit::CrLf({"40000", "Bob", "b"}), false,
       {" Score gain out of range, entry not combined.", "  File        = UPDSCORE.ORB", "  Entry       = 1",
        "  Name        = Bob", "  Gain        = 40000"},
       nullptr},
      {"a second win before the Hall of Fame", testkit::CrLf({"95", "Ann", "a"}), testkit::CrLf({"5", "Ann", "a"}), true,
       {" WINNERS.TOP of an earlier win replaced before the Hall of Fame took it in.", "  Now stands  = Ann"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : hub.List(""))
      if (name.rfind("BADSC", 0) == 0 || name == "LYNTER.LOG" || name == "WINNERS.TOP") std::remove(hub.At(name).c_str());
    testkit::WriteFile(hub.At("WINNERS.ORB"), c.winners);
    // A Hall of Fame utility that fails leaves the standings of the earlier win in place.
    if (c.earlier_top) testkit::WriteFile(hub.At("WINNERS.TOP"), testkit::CrLf({"100", "Cal", "c"}));
    Deliver({{"SCORE01.ORB", c.update}}, std::string("N") + std::to_string(&c - cases) + ".ZIP");
    ASSERT_EQ(hub.Lynter({"INHUB", "INBOUND\\*.ZIP"}).exit_code, 0);
    Lines log = hub.Log();
    auto at = std::find(log.begin(), log.end(), c.report[0]);
    ASSERT_NE(at, log.end()) << testkit::ReadFile(hub.At("LYNTER.LOG"));
    ASSERT_GE(static_cast<size_t>(log.end() - at), c.report.size());
    EXPECT_EQ(Lines(at, at + static_cast<long>(c.report.size())), c.report);
    if (c.kept) {
      EXPECT_EQ(testkit::ReadFile(hub.At(c.kept)), c.update);
    }
    EXPECT_TRUE(hub.List("INFILES").empty());
  }
}

// The mail software's user owns the inbound and the packets in it (mode 0644); the BBS's user may read
// them but delete none. The packet is taken in once: the run that takes it says once that it stays,
// and later runs pass it over without a word and without a broadcast.
TEST_F(HubRound, PacketOwnedByTheMailersUserIsTakenInOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run lynter as another user";
  if (!testkit::Exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  const int bbs_user = 65534;
  testkit::TempDir mail("mailer");
  const std::string inbound = mail / "in";
  testkit::MakeDirs(inbound);
  for (const std::string& dir : {mail.path, inbound}) ::chmod(dir.c_str(), 0755);
  ::chmod(hub.path.c_str(), 0755);
  testkit::WriteLines(hub.At("IBBS.CFG"),
                      {hub.to_address, hub.send_name, station::DosPath(inbound), kPassword, "LYNTER.LOG", hub.from_address});
  hub.DeliverAt(inbound + "/NODE1.ZIP", station::RoundPacket());
  ::chmod((inbound + "/NODE1.ZIP").c_str(), 0644);
  ASSERT_EQ(station::Shell("chown -R " + std::to_string(bbs_user) + ":" + std::to_string(bbs_user) + " '" +
                           hub.path + "'"),
            0);
  auto run_as_bbs_user = [&] { return LynterAs(bbs_user, {"INHUB", station::DosPath(inbound) + "\\*.ZIP"}); };
  const std::string stays = " " + station::DosPath(inbound) +
                            "\\NODE1.ZIP cannot be deleted (no permission in the inbound); it is remembered and not "
                            "taken in again.";
  testkit::RunResult r = run_as_bbs_user();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Lines log = hub.Log();
  EXPECT_EQ(station::Count(log, stays), 1) << testkit::ReadFile(hub.At("LYNTER.LOG"));
  EXPECT_TRUE(Contains(log, "Importing new game application as game 3.  Copying to outfiles."));
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"15", "Ann", "a"}));
  EXPECT_EQ(testkit::ReadFile(hub.At("ORB01.LOG")), "node log\r\n");
  EXPECT_EQ(hub.Moved().size(), 2u);
  EXPECT_TRUE(testkit::Exists(inbound + "/NODE1.ZIP"));

  for (int again = 0; again < 2; ++again) {
    std::remove(hub.At("LYNTER.LOG").c_str());
    r = run_as_bbs_user();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(WithoutStamps(hub.Log()), (Lines{"LYNTER INHUB started ", "LYNTER INHUB completed ", ""}));
  }
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"15", "Ann", "a"}));
  EXPECT_FALSE(testkit::Exists(hub.At("ORB04.DAT")));
  EXPECT_EQ(hub.Moved().size(), 2u);
  EXPECT_TRUE(hub.List("INFILES").empty());
  EXPECT_TRUE(hub.List("INZIP").empty());
}

// INZIP\ that the BBS's user may not write into: the line gives the copy's result (3, the destination
// cannot be created), then the file and the host's reason; the packet stays and nothing else of it is done.
TEST_F(HubRound, CopyIntoAnUnwritableInZipIsReportedWithItsCode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run lynter as another user";
  if (!testkit::Exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  const int bbs_user = 65534;
  Deliver(station::RoundPacket());
  ::chmod(hub.path.c_str(), 0755);
  ASSERT_EQ(station::Shell("chown -R " + std::to_string(bbs_user) + ":" + std::to_string(bbs_user) + " '" +
                           hub.path + "'"),
            0);
  testkit::MakeDirs(hub.At("INZIP"));  // the root's, 0755
  ::chmod(hub.At("INZIP").c_str(), 0755);
  testkit::RunResult r = LynterAs(bbs_user, {"INHUB", "INBOUND\\*.ZIP"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Lines log = hub.Log();
  auto copying = std::find(log.begin(), log.end(), " Copying INBOUND\\NODE1.ZIP to INZIP\\NODE1.ZIP");
  ASSERT_NE(copying, log.end()) << testkit::ReadFile(hub.At("LYNTER.LOG"));
  EXPECT_EQ(Lines(copying + 1, std::min(copying + 4, log.end())),
            (Lines{"  Error code 3 copying file.", "  File          = INZIP\\NODE1.ZIP",
                   "  Reason        = error code 5 (file access denied)"}));
  EXPECT_FALSE(Contains(log, "Finished getting inbound packet INBOUND\\NODE1.ZIP"));
  EXPECT_TRUE(testkit::Exists(hub.At("INBOUND/NODE1.ZIP")));
  EXPECT_TRUE(hub.List("INZIP").empty());
  EXPECT_TRUE(hub.List("BAD").empty());
}

// Two runs started together in one game directory (cron and the mailer's hook): the lock makes one
// wait for the other, and every packet is taken in once, by one of them.
TEST(InboundTogether, TwoRunsTakeEveryPacketOnce) {
  REQUIRE_ARCHIVERS();
  struct Case {
    const char* run;
    bool hub;
  };
  for (const Case& c : {Case{"INHUB", true}, Case{"IN", false}}) {
    SCOPED_TRACE(c.run);
    for (int trial = 0; trial < 5; ++trial) {
      Station bbs = c.hub ? Station("hub", "HUBTO", "HUB", kPassword, "HUBADDR")
                          : Station("node", "HUBADDR", "NODE1", kPassword, "N1ADDR");
      if (c.hub) testkit::WriteLines(bbs.At("ROUTE.CFG"), {"N1ADDR;NODE1", "N2ADDR;NODE2"});
      const std::string sender = c.hub ? "N1ADDR" : "HUBADDR";
      for (int p = 1; p <= 3; ++p) {
        const std::string n = std::to_string(p);
        Files files = {{"IBBS.KEY", station::Key(kPassword, sender, c.hub ? "HUBADDR" : "N1ADDR")}};
        if (c.hub) {
          files["NEW0" + n + ".DAT"] = GameDat(p);
          files["SCORE0" + n + ".ORB"] = testkit::CrLf({"10", "Ann", "a"});
        } else {
          files["ORB0" + n + ".DAT"] = GameDat(p);
          files["ORB0" + n + ".LOG"] = "log " + n + "\r\n";
        }
        station::MakePacket(station::Maker::Pkzip, files, bbs.At("INBOUND/P" + n + ".ZIP"), kPassword);
      }
      testkit::RunOptions options;
      options.cwd = bbs.path;
      options.env = {{"SHELL", "/bin/sh"}};
      options.unset = {"COMSPEC"};
      const std::string one = std::string("lynter ") + c.run + " 'INBOUND\\*.ZIP'";
      testkit::RunResult r = testkit::Run("/bin/sh", {"-c", one + " & " + one + " & wait"}, options);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      Lines log = WithoutStamps(bbs.Log());
      EXPECT_EQ(station::Count(log, std::string("LYNTER ") + c.run + " started "), 2);
      EXPECT_TRUE(bbs.List("INBOUND").empty());
      EXPECT_TRUE(bbs.List("INFILES").empty());
      EXPECT_TRUE(bbs.List("INZIP").empty());
      if (c.hub) {
        // Three applications, three numbers, three score updates combined once each, one broadcast each.
        for (int p = 1; p <= 3; ++p) {
          EXPECT_EQ(station::Count(log, "Importing new game application as game " + std::to_string(p) +
                                            ".  Copying to outfiles."),
                    1);
        }
        EXPECT_EQ(testkit::ReadFile(bbs.At("WINNERS.ORB")), testkit::CrLf({"30", "Ann", "a"}));
        EXPECT_EQ(station::Count(log, "Begin sending packets to all Nodes in ROUTE.CFG"), 3);
      } else {
        for (int p = 1; p <= 3; ++p) {
          EXPECT_EQ(station::Count(log, "Importing updated game " + std::to_string(p)), 1);
          EXPECT_EQ(testkit::ReadFile(bbs.At("ORB0" + std::to_string(p) + ".LOG")), "log " + std::to_string(p) + "\r\n");
        }
      }
      if (HasFailure()) {
        ADD_FAILURE() << testkit::ReadFile(bbs.At("LYNTER.LOG")) << r.out << r.err;
        return;
      }
    }
  }
}

}  // namespace
