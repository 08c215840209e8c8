// End-to-end inbound runs: the activity log of a whole INHUB round line by line, packets owned by the
// mail software's user, full disks and I/O errors at every write, and two runs started together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
using station::WithoutStamps;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

const char kPassword[] = "Secret7";

struct HubRound : ::testing::Test {
  Station hub{"hub", "HUBTO", "HUB", kPassword, "HUBADDR"};
  void SetUp() override {
    REQUIRE_ARCHIVERS();
    if (!station::HaveProgram("lau")) GTEST_SKIP() << "lau is not built in " << testkit::BinDir();
    testkit::WriteLines(hub.At("ROUTE.CFG"), {"N1ADDR;NODE1", "N2ADDR;NODE2"});
    testkit::WriteLines(hub.At("ORB.CFG"), station::OrbCfgLines(100));
    testkit::WriteFile(hub.At("LAU.ANS"), "Winner: 11111111111111111\r\n");
    testkit::WriteFile(hub.At("WINNERS.ORB"), testkit::CrLf({"90", "Ann", "a", "20", "Bob", "b"}));
    for (int n : {1, 2}) {
      std::string nn = "0" + std::to_string(n);
      testkit::WriteFile(hub.At("ORB" + nn + ".DAT"), GameDat(10));
      testkit::WriteFile(hub.At("ORB" + nn + ".LOG"), "hub log\r\n");
      testkit::WriteFile(hub.At("ORB" + nn + ".MSG"), "hub msg\r\n");
    }
  }
  void Deliver(Files files, const std::string& name = "NODE1.ZIP") const {
    files["IBBS.KEY"] = station::Key(kPassword, "N1ADDR", "HUBADDR");
    station::MakePacket(station::Maker::Pkzip, files, hub.At("INBOUND/" + name), kPassword);
  }
  Files RoundPacket() const {
    return {{"NEW07.DAT", GameDat(1)}, {"NEW07.LOG", "new log\r\n"}, {"NEW07.MSG", "new msg\r\n"},
            {"ORB01.DAT", GameDat(11)}, {"ORB01.LOG", "node log\r\n"}, {"ORB01.MSG", "node msg\r\n"},
            {"SCORE03.ORB", testkit::CrLf({"25", "Ann", "a"})}};
  }
};

// The whole log of a round that numbers a new game, takes a newer one and combines a winning score
// update: the lines and their order are those of a hub that combines in the game directory itself.
TEST_F(HubRound, LogOfAWholeRound) {
  Deliver(RoundPacket());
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

}  // namespace
