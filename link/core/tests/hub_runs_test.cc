// End-to-end runs of lynter on the hub: INHUB (numbering, ages, scores, the Hall of Fame utility, the
// broadcast) and OUTHUB.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <map>
#include <string>
#include <vector>

#include "hub.h"
#include "testkit.h"

namespace {

using station::Contains;
using station::Count;
using station::GameDat;
using station::WithoutStamps;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

constexpr const char* kPassword = station::kHubPassword;

// The hub: ROUTE.CFG with a comment, an empty line, a line without a packet name and three nodes.
struct Hub : ::testing::Test {
  station::Hub hub;
  void SetUp() override {
    REQUIRE_ARCHIVERS();
    testkit::WriteLines(hub.At("ROUTE.CFG"),
                        {"; the nodes", "", "ONLYADDR", "N1ADDR;NODE1", "  N2ADDR  ;  NODE2  ", "N3ADDR ; NODE3 ; x"});
  }
  void WriteGame(int n, int age) const { hub.WriteGame(n, age); }
  void Deliver(const Files& files, const std::string& name = "NODE1.ZIP") const { hub.Deliver(files, name); }
  testkit::RunResult InHub(std::vector<std::pair<std::string, std::string>> env = {}) const {
    return hub.Lynter({"INHUB", "INBOUND\\*.ZIP"}, env);
  }
  std::vector<Files> Sent() const { return hub.Sent(); }
};

TEST_F(Hub, NumbersNewGamesTakesNewerGamesCombinesScoresAndBroadcasts) {
  for (int n : {1, 2, 4}) WriteGame(n, 10);
  WriteGame(6, 40);
  WriteGame(7, 40);
  Deliver({{"NEW08.DAT", GameDat(1)}, {"NEW08.LOG", "new 8 log\r\n"}, {"NEW08.MSG", "new 8 msg\r\n"},
           {"NEW09.DAT", GameDat(2)}, {"NEW09.LOG", "new 9 log\r\n"},  // no NEW09.MSG
           {"ORB06.DAT", GameDat(40) + "node\r\n"}, {"ORB06.LOG", "node\r\n"}, {"ORB06.MSG", "node\r\n"},
           {"ORB07.DAT", GameDat(41)}, {"ORB07.LOG", "node log 07\r\n"}, {"ORB07.MSG", "node msg 07\r\n"},
           {"SCORE01.ORB", testkit::CrLf({"10", "Ann", "a"})},
           {"SCORE02.ORB", testkit::CrLf({"5", "Bob", "b", "3", "ann", "a2"})}});
  testkit::RunResult r = InHub();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  Lines log = WithoutStamps(hub.Log());
  const Lines expect_in_order = {
      "LYNTER INHUB started ",
      "Getting inbound packet INBOUND\\NODE1.ZIP",
      " Valid Key. Packet from N1ADDR. Deleting INBOUND\\NODE1.ZIP",
      "Finished getting inbound packet INBOUND\\NODE1.ZIP",
      "Importing new game application as game 3.  Copying to outfiles.",
      "Importing new game application as game 5.  Copying to outfiles.",
      "Old game 6 not imported. N1ADDR sent age 40, this BBS has age 40.",
      "Importing updated game 7. Copying to outfiles dir.",
      "Importing score update. Combining scores.",
      "Importing score update. Combining scores.",
      " Copying updated master score file to outfiles dir",
      "Begin sending packets to all Nodes in ROUTE.CFG",
      "Finished sending packets to all Nodes in ROUTE.CFG",
      "LYNTER INHUB completed ",
      "",
  };
  size_t at = 0;
  for (const std::string& line : log) {
    if (at < expect_in_order.size() && line == expect_in_order[at]) ++at;
  }
  EXPECT_EQ(at, expect_in_order.size()) << "missing or out of order: " << expect_in_order[std::min(at, expect_in_order.size() - 1)];
  EXPECT_EQ(Count(log, " Copying updated master score file to outfiles dir"), 1);

  // The new games under their numbers, the newer game 7, the hub's own game 6.
  EXPECT_EQ(testkit::ReadFile(hub.At("ORB03.DAT")), GameDat(1));
  EXPECT_EQ(testkit::ReadFile(hub.At("ORB03.MSG")), "new 8 msg\r\n");
  EXPECT_EQ(testkit::ReadFile(hub.At("ORB05.DAT")), GameDat(2));
  EXPECT_FALSE(testkit::Exists(hub.At("ORB05.MSG")));
  EXPECT_EQ(testkit::ReadFile(hub.At("ORB07.DAT")), GameDat(41));
  EXPECT_EQ(testkit::ReadFile(hub.At("ORB06.DAT")), GameDat(40));
  EXPECT_EQ(testkit::ReadFile(hub.At("ORB04.DAT")), GameDat(10));
  // Both score updates, in ascending order.
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"13", "ann", "a2", "5", "Bob", "b"}));
  EXPECT_FALSE(testkit::Exists(hub.At("UPDSCORE.ORB")));

  // One packet per node line, each with its own key.
  std::string outzip = hub.GameDos("OUTZIP\\");
  EXPECT_EQ(hub.Moved(), (Lines{outzip + "NODE1.ZIP N1ADDR", outzip + "NODE2.ZIP N2ADDR", outzip + "NODE3.ZIP N3ADDR"}));
  std::vector<Files> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  const char* nodes[] = {"N1ADDR", "N2ADDR", "N3ADDR"};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(nodes[i]);
    EXPECT_EQ(station::Names(sent[i]), (Lines{"IBBS.KEY", "ORB03.DAT", "ORB03.LOG", "ORB03.MSG", "ORB05.DAT",
                                              "ORB05.LOG", "ORB07.DAT", "ORB07.LOG", "ORB07.MSG", "WINNERS.ORB"}));
    Lines key = testkit::SplitCrLf(sent[i]["IBBS.KEY"]);
    ASSERT_EQ(key.size(), 3u);
    EXPECT_EQ(key[0], kPassword);
    EXPECT_EQ(key[2], nodes[i]);
    EXPECT_EQ(sent[i]["ORB07.MSG"], "node msg 07\r\n");  // the sender gets its own game back too
  }
  EXPECT_TRUE(hub.List("OUTFILES").empty());
  EXPECT_TRUE(hub.List("INFILES").empty());
  EXPECT_TRUE(hub.List("INBOUND").empty());
}

// No number is given and nothing imported, but the application is kept in HELD\ under a name that no
// later application takes, since the node has already moved it away.
TEST_F(Hub, EveryNumberInUseKeepsTheApplicationInHeld) {
  for (int n = 1; n <= 255; ++n) {
    std::string nn = n < 10 ? "0" + std::to_string(n) : std::to_string(n);
    testkit::WriteFile(hub.At("ORB" + nn + ".DAT"), GameDat(5, 10));
  }
  struct Case {
    Files packet;
    Lines kept_lines;
    Lines held;
  };
  const Case cases[] = {
      {{{"NEW01.DAT", GameDat(1)}, {"NEW01.LOG", "first\r\n"}},
       {" Every game number is in use: new game application NEW01 not imported, kept as HELD\\NEW001.DAT .LOG"},
       {"NEW001.DAT", "NEW001.LOG"}},
      // The same node name again, and a second application in the packet: new names, nothing overwritten.
      {{{"NEW01.DAT", GameDat(2)}, {"NEW01.LOG", "second\r\n"}, {"NEW01.MSG", "m\r\n"}, {"NEW07.DAT", GameDat(3)}},
       {" Every game number is in use: new game application NEW01 not imported, kept as HELD\\NEW002.DAT .LOG .MSG",
        " Every game number is in use: new game application NEW07 not imported, kept as HELD\\NEW003.DAT"},
       {"NEW001.DAT", "NEW001.LOG", "NEW002.DAT", "NEW002.LOG", "NEW002.MSG", "NEW003.DAT"}},
  };
  for (const Case& c : cases) {
    std::remove(hub.At("LYNTER.LOG").c_str());
    Deliver(c.packet);
    ASSERT_EQ(InHub().exit_code, 0);
    Lines log = hub.Log();
    for (const std::string& line : log) EXPECT_EQ(line.find("Importing new game"), std::string::npos) << line;
    Lines kept;
    for (const std::string& line : log) {
      if (line.find("Every game number is in use") != std::string::npos) kept.push_back(line);
    }
    EXPECT_EQ(kept, c.kept_lines);
    EXPECT_EQ(hub.List("HELD"), c.held);
    EXPECT_TRUE(hub.Moved().empty());  // nothing to send
    EXPECT_TRUE(hub.List("INFILES").empty());
    EXPECT_EQ(testkit::ReadFile(hub.At("ORB01.DAT")), GameDat(5, 10));
  }
  EXPECT_EQ(testkit::ReadFile(hub.At("HELD/NEW001.DAT")), GameDat(1));
  EXPECT_EQ(testkit::ReadFile(hub.At("HELD/NEW001.LOG")), "first\r\n");
  EXPECT_EQ(testkit::ReadFile(hub.At("HELD/NEW002.LOG")), "second\r\n");
  EXPECT_EQ(testkit::ReadFile(hub.At("HELD/NEW003.DAT")), GameDat(3));
}

TEST_F(Hub, HallOfFameRunsOnceAndTheBulletinGoesOut) {
  REQUIRE_PROGRAMS("lau");
  hub.SetWinningScore(100);
  testkit::WriteFile(hub.At("WINNERS.ORB"), testkit::CrLf({"90", "Ann", "a", "20", "Bob", "b"}));
  testkit::WriteFile(hub.At("LAU.ANS"), "Winner: 11111111111111111\r\n");
  Deliver({{"SCORE01.ORB", testkit::CrLf({"25", "Ann", "a"})}, {"SCORE02.ORB", testkit::CrLf({"1", "Cal", "c"})}});
  testkit::RunResult r = InHub();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Lines log = hub.Log();
  EXPECT_EQ(Count(log, " Hall of Fame won. Running LAU utility."), 1);
  EXPECT_EQ(Count(log, " Copying Bulletin file to outfiles dir."), 1);
  EXPECT_FALSE(Contains(log, "  Error running LAU"));
  auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
  EXPECT_LT(at(" Copying Bulletin file to outfiles dir."), at(" Copying updated master score file to outfiles dir"));
  EXPECT_LT(at(" Copying updated master score file to outfiles dir"), static_cast<long>(log.size()));
  EXPECT_FALSE(testkit::Exists(hub.At("WINNERS.TOP")));
  std::string bulletin = testkit::ReadFile(hub.At("BULLETIN.ANS"));
  EXPECT_NE(bulletin.find("Ann"), std::string::npos);
  // The carry of the win and the second update make the new list.
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"15", "Ann", "a", "1", "Cal", "c"}));
  std::vector<Files> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (Files& packet : sent) {
    EXPECT_EQ(packet["BULLETIN.ANS"], bulletin);
    EXPECT_EQ(packet["WINNERS.ORB"], testkit::CrLf({"15", "Ann", "a", "1", "Cal", "c"}));
  }
}

TEST_F(Hub, FailedHallOfFameKeepsTheStandings) {
  struct Case {
    const char* what;
    bool script;  // a LAU.EXE that fails with 3; otherwise none to be found
    std::string dos_error, errorlevel;
  };
  const Case cases[] = {
      {"ends with exit code 3", true, "No error", "3"},
      {"cannot be found", false, "File not found", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* dir : {"", "OUTZIP/", "FAKEBIN/"}) {
      for (const std::string& name : hub.List(dir)) {
        const Lines keep = {"ORB.CFG", "IBBS.CFG", "IBBSMOVE.BAT", "ROUTE.CFG", "INBOUND", "INFILES",
                            "OUTFILES", "OUTZIP", "INZIP", "FAKEBIN"};
        if (!Contains(keep, name)) std::remove(hub.At(dir + name).c_str());
      }
    }
    hub.SetWinningScore(100);
    testkit::WriteFile(hub.At("WINNERS.ORB"), testkit::CrLf({"90", "Ann", "a"}));
    // A PATH with the archivers but without the real Hall of Fame utility.
    testkit::MakeDirs(hub.At("FAKEBIN"));
    for (const char* program : {"pkzip", "pkunzip"}) {
      ASSERT_EQ(station::Shell("ln -sf '" + testkit::BinDir() + "/" + program + "' '" + hub.At("FAKEBIN") + "/'"), 0);
    }
    if (c.script) testkit::WriteScript(hub.At("FAKEBIN/LAU.EXE"), "echo run >> LAURUNS.TXT\nexit 3\n");
    Deliver({{"SCORE01.ORB", testkit::CrLf({"25", "Ann", "a"})}});
    testkit::RunResult r =
        InHub({{"PATH", hub.At("FAKEBIN") + ":/usr/bin:/bin"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    Lines log = hub.Log();
    auto start = std::find(log.begin(), log.end(), " Hall of Fame won. Running LAU utility.");
    ASSERT_NE(start, log.end());
    ASSERT_GE(log.end() - start, 4);
    EXPECT_EQ(Lines(start + 1, start + 4),
              (Lines{"  Error running LAU", "  DOS error  = " + c.dos_error, "  Errorlevel = " + c.errorlevel}));
    EXPECT_FALSE(Contains(log, " Copying Bulletin file to outfiles dir."));
    EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.TOP")), testkit::CrLf({"100", "Ann", "a"}));
    if (c.script) {
      EXPECT_EQ(testkit::ReadFile(hub.At("LAURUNS.TXT")), "run\n");
    }
    for (Files& packet : Sent()) EXPECT_EQ(packet.count("BULLETIN.ANS"), 0u);

    // The standings that stayed make the next score update run the utility again.
    Deliver({{"SCORE01.ORB", testkit::CrLf({"1", "Bob", "b"})}}, "NODE1B.ZIP");
    ASSERT_EQ(InHub({{"PATH", hub.At("FAKEBIN") + ":/usr/bin:/bin"}}).exit_code, 0);
    EXPECT_EQ(Count(hub.Log(), " Hall of Fame won. Running LAU utility."), 2);
  }
}

TEST_F(Hub, StrictlyNewerAgesOnly) {
  struct Case {
    int hub_age;  // 0: the hub lacks the game
    int packet_age;
    bool imported;
  };
  const Case cases[] = {{40, 40, false}, {40, 41, true}, {40, 39, false}, {0, 1, true}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hub_age) + " against " + std::to_string(c.packet_age));
    std::remove(hub.At("LYNTER.LOG").c_str());
    std::remove(hub.At("ORB07.DAT").c_str());
    if (c.hub_age) testkit::WriteFile(hub.At("ORB07.DAT"), GameDat(c.hub_age));
    Deliver({{"ORB07.DAT", GameDat(c.packet_age) + "packet\r\n"}});
    ASSERT_EQ(InHub().exit_code, 0);
    Lines log = hub.Log();
    EXPECT_EQ(Contains(log, "Importing updated game 7. Copying to outfiles dir."), c.imported);
    EXPECT_EQ(Contains(log, "Old game 7 not imported. N1ADDR sent age " + std::to_string(c.packet_age) +
                                ", this BBS has age " + std::to_string(c.hub_age) + "."),
              !c.imported);
    EXPECT_EQ(testkit::ReadFile(hub.At("ORB07.DAT")) == GameDat(c.packet_age) + "packet\r\n", c.imported);
    EXPECT_TRUE(hub.List("OUTFILES").empty());
  }
}

TEST_F(Hub, UnreadableScoreUpdateIsKeptAndNotOverwritten) {
  testkit::WriteFile(hub.At("WINNERS.ORB"), testkit::CrLf({"50", "Ann", "a"}));
  Deliver({{"SCORE01.ORB", testkit::CrLf({"ten", "Bob", "b"})}});
  ASSERT_EQ(InHub().exit_code, 0);
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"50", "Ann", "a"}));
  Deliver({{"SCORE01.ORB", testkit::CrLf({"5", "Cal", "c"})}});
  ASSERT_EQ(InHub().exit_code, 0);
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"50", "Ann", "a", "5", "Cal", "c"}));
  // The refused update waits in the game directory, whole, under a name of its own.
  int kept = 0;
  for (const std::string& name : hub.List("")) {
    if (testkit::ReadFile(hub.At(name)) == testkit::CrLf({"ten", "Bob", "b"})) ++kept;
  }
  EXPECT_EQ(kept, 1);
}

// Files the sysop puts into OUTFILES\ go out with the next broadcast: INHUB broadcasts after every
// packet, also one refused for its key, and OUTHUB after a change list with only a score change.
TEST_F(Hub, SysopFilesGoOutWithEveryBroadcast) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"INHUB, packet without a valid key", {"INHUB", "INBOUND\\*.ZIP"}},
                        {"OUTHUB, only a score change", {"OUTHUB"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : hub.List("")) {
      if (name.rfind("SENT", 0) == 0 || name == "MOVED.TXT") std::remove(hub.At(name).c_str());
    }
    for (const std::string& name : hub.List("OUTZIP")) std::remove(hub.At("OUTZIP/" + name).c_str());
    testkit::MakeDirs(hub.At("OUTFILES"));
    testkit::WriteFile(hub.At("OUTFILES/ORB.CFG"), "new settings\r\n");
    station::MakePacket(station::Maker::Pkzip, {{"ORB07.DAT", GameDat(9)}, {"IBBS.KEY", station::Key("Other", "N1ADDR", "HUBADDR")}},
                        hub.At("INBOUND/NODE1.ZIP"), kPassword);
    testkit::WriteLines(hub.At("LYNTER.$$$"), {"S"});
    ASSERT_EQ(hub.Lynter(c.args).exit_code, 0);
    std::vector<Files> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    for (Files& packet : sent) EXPECT_EQ(station::Names(packet), (Lines{"IBBS.KEY", "ORB.CFG"}));
    EXPECT_TRUE(hub.List("OUTFILES").empty());
    EXPECT_FALSE(testkit::Exists(hub.At("ORB07.DAT")));
  }
}

TEST_F(Hub, OutHubSendsTheHubsOwnChanges) {
  WriteGame(9, 10);
  testkit::WriteFile(hub.At("UPDSCORE.ORB"), testkit::CrLf({"5", "Own", "o"}));
  testkit::WriteLines(hub.At("LYNTER.$$$"), {"N", "9", "U", "9", "S"});
  ASSERT_EQ(hub.Lynter({"OUTHUB"}).exit_code, 0);
  Lines log = WithoutStamps(hub.Log());
  EXPECT_EQ(Count(log, " Copying game 9 to outfiles dir."), 1);
  EXPECT_TRUE(Contains(log, " Combining the hub's own score update."));
  EXPECT_TRUE(Contains(log, " Copying scores to outfiles dir."));
  EXPECT_FALSE(testkit::Exists(hub.At("UPDSCORE.ORB")));
  EXPECT_EQ(testkit::ReadFile(hub.At("ORB09.DAT")), GameDat(10));  // only copies go out
  // The hub's own players score: their update is combined into the master list that goes out.
  EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"5", "Own", "o"}));
  std::vector<Files> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (Files& packet : sent) {
    EXPECT_EQ(station::Names(packet), (Lines{"IBBS.KEY", "ORB09.DAT", "ORB09.LOG", "ORB09.MSG", "WINNERS.ORB"}));
    EXPECT_EQ(packet["WINNERS.ORB"], testkit::CrLf({"5", "Own", "o"}));
  }
  EXPECT_TRUE(hub.List("OUTFILES").empty());

  // A change list naming only game 0, or none at all: no broadcast, OUTFILES\ keeps its files.
  testkit::WriteFile(hub.At("OUTFILES/LATER.CFG"), "x\r\n");
  for (bool with_list : {true, false}) {
    std::remove(hub.At("LYNTER.LOG").c_str());
    if (with_list) testkit::WriteLines(hub.At("LYNTER.$$$"), {"U", "0"});
    ASSERT_EQ(hub.Lynter({"OUTHUB"}).exit_code, 0);
    EXPECT_FALSE(Contains(hub.Log(), "Begin sending packets to all Nodes in ROUTE.CFG"));
    EXPECT_EQ(hub.List("OUTFILES"), Lines{"LATER.CFG"});
  }
}

}  // namespace

namespace {

// The central directory records of a packet (offset of each) and its end record.
std::vector<size_t> CentralRecords(const std::string& zip, size_t& end) {
  end = zip.rfind(std::string("PK\x05\x06", 4));
  size_t at = static_cast<uint8_t>(zip[end + 16]) | static_cast<uint8_t>(zip[end + 17]) << 8 |
              static_cast<uint8_t>(zip[end + 18]) << 16 | static_cast<size_t>(static_cast<uint8_t>(zip[end + 19])) << 24;
  std::vector<size_t> records;
  while (at < end && zip.compare(at, 4, std::string("PK\x01\x02", 4)) == 0) {
    records.push_back(at);
    auto get16 = [&](size_t p) { return static_cast<size_t>(static_cast<uint8_t>(zip[p]) | static_cast<uint8_t>(zip[p + 1]) << 8); };
    at += 46 + get16(at + 28) + get16(at + 30) + get16(at + 32);
  }
  return records;
}

}  // namespace

// A packet taken in once comes again with its container changed but not what it carries: refused every
// time, so its score update is combined once and its new game numbered once.
TEST_F(Hub, ReplayWithChangedContainerIsRefused) {
  Deliver({{"NEW04.DAT", GameDat(1)}, {"NEW04.LOG", "l\r\n"}, {"NEW04.MSG", "m\r\n"},
           {"SCORE04.ORB", testkit::CrLf({"60", "Kim", "k"})}});
  const std::string original = testkit::ReadFile(hub.At("INBOUND/NODE1.ZIP"));
  ASSERT_EQ(InHub().exit_code, 0);
  ASSERT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"60", "Kim", "k"}));
  ASSERT_TRUE(testkit::Exists(hub.At("ORB01.DAT")));

  struct Replay {
    const char* what;
    std::function<void(std::string&)> change;
  };
  const Replay replays[] = {
      {"internal attribute", [](std::string& z) { size_t e; z[CentralRecords(z, e)[0] + 36] ^= 1; }},
      {"version made by", [](std::string& z) { size_t e; z[CentralRecords(z, e)[0] + 4] ^= 3; }},
      {"external attribute bit", [](std::string& z) { size_t e; z[CentralRecords(z, e)[0] + 38] ^= 0x01; }},
      {"ZIP comment", [](std::string& z) {
         size_t e;
         CentralRecords(z, e);
         z[e + 20] = 5;
         z += "again";
       }},
  };
  for (const Replay& r : replays) {
    SCOPED_TRACE(r.what);
    std::string bytes = original;
    r.change(bytes);
    ASSERT_NE(bytes, original);
    testkit::WriteFile(hub.At("INBOUND/NODE1.ZIP"), bytes);
    std::remove(hub.At("LYNTER.LOG").c_str());
    ASSERT_EQ(InHub().exit_code, 0);
    EXPECT_TRUE(Contains(hub.Log(), " Packet INBOUND\\NODE1.ZIP carries what an accepted packet carried: sent again. "
                                    "Deleting it."))
        << testkit::ReadFile(hub.At("LYNTER.LOG"));
    EXPECT_FALSE(testkit::Exists(hub.At("INBOUND/NODE1.ZIP")));
    EXPECT_EQ(testkit::ReadFile(hub.At("WINNERS.ORB")), testkit::CrLf({"60", "Kim", "k"}));
    EXPECT_FALSE(testkit::Exists(hub.At("ORB02.DAT")));
  }
}

// Without a key nothing but the key is looked for: a packet of 20,000 members and one of 5 x 63 MiB of
// zeros are refused at once, and none of their members is written.
TEST_F(Hub, PacketsWithoutAKeyAreRefusedBeforeTheirMembersAreWritten) {
  testkit::TempDir stage("big");
  testkit::MakeDirs(stage / "many");
  for (int i = 0; i < 20000; ++i) testkit::WriteFile(stage / ("many/F" + std::to_string(i) + ".DAT"), "x");
  testkit::MakeDirs(stage / "zeros");
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(station::Shell("head -c 66060288 /dev/zero > '" + stage / ("zeros/Z" + std::to_string(i) + ".DAT") + "'"), 0);
  }
  for (const auto& [what, name] : {std::pair<const char*, const char*>{"many", "MANY"}, {"zeros", "ZEROS"}}) {
    SCOPED_TRACE(what);
    const std::string zip = hub.At(std::string("INBOUND/") + what + ".ZIP");
    ASSERT_EQ(station::Shell("cd '" + stage / what + "' && zip -q -1 -P " + kPassword + " '" + zip + "' -r . >/dev/null"), 0);
    for (const std::string& f : testkit::ListDir(stage / what)) std::remove((stage / what + "/" + f).c_str());
    std::remove(hub.At("LYNTER.LOG").c_str());
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(InHub().exit_code, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Well under a second on an idle machine; before the key was looked at first this took minutes.
    // The bound leaves room for a loaded test machine and the sanitizer build.
    EXPECT_LT(seconds, 10.0);
    EXPECT_TRUE(Contains(hub.Log(), std::string(" Invalid or no key found in INBOUND\\") + name +
                                        ".ZIP (no IBBS.KEY); moved to BAD\\" + name + ".ZIP"))
        << testkit::ReadFile(hub.At("LYNTER.LOG"));
    EXPECT_TRUE(hub.List("INFILES").empty());
  }
}
