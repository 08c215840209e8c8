// End-to-end runs of lynter on a node: start-up, the usage text, OUT and IN with real packets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "packets.h"
#include "station.h"
#include "testkit.h"

namespace {

using station::Contains;
using station::Count;
using station::GameDat;
using station::Station;
using station::WithoutStamps;
using Lines = std::vector<std::string>;

// Plants files in a Station directory, starts the program there through Station::Lynter, then
// judges the run by its exit code, its two output streams, its log and the files it leaves behind.
// The start-up tests need no archiver, while the OutRun and InRun fixtures demand the archivers
// first and then lay out a node ready to send or to receive. Packets pass through the helpers in
// both directions: OpenPacket unpacks what OUT built, and MakePacket builds what IN is to take in.
// Where a test runs the program several times on one station, the log is removed before a run
// whose log is compared whole, so that the expected lines cover that run alone.
const char kBanner[] = "\nLynter 0.5 beta - the inter-BBS link for Orbalon\n";
// Compared whole with standard error, so any change to the program's usage text, including the
// blank first and last lines, has to be made here too.
const char kUsage[] =
    "\n"
    "Node Usage:\n"
    "  Lynter In File.Zip    (Process incoming ZIP file from hub)\n"
    "  Lynter Out            (Process outgoing games and send to hub)\n"
    "\n"
    "Hub Usage:\n"
    "  Lynter InHub File.Zip (Process incoming ZIP file on hub)\n"
    "  Lynter OutHub         (Process outgoing games on hub)\n"
    "\n"
    "Sysop Usage:\n"
    "  Lynter Check          (Check the set-up, change nothing)\n"
    "  Lynter Status         (What waits and what happened; --json, --html DIR)\n"
    "  Lynter KeyGen         (Make this BBS's signing key, show its public key)\n"
    "  Lynter Trust Addr Key (Take packets from Addr only when signed with Key)\n"
    "\n";

// A wrong command line is not a failure: the exit code stays 0. The cases stand close to valid
// input: no argument, a word cut short (INH), a word with one letter too many (INHUBX), an option
// without a command, and an empty argument.
TEST(StartUp, UsageForAnythingButACommandWord) {
  Station node;
  const Lines cases[] = {{}, {"foo"}, {"INH"}, {"INHUBX"}, {"/N", "ORB.CFG"}, {""}};
  for (const Lines& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    testkit::RunResult r = node.Lynter(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kBanner);  // the usage text after a wrong command line goes to standard error
    EXPECT_EQ(r.err, kUsage);
    // The run leaves no log, yet OUTFILES exists afterwards: the directories are made during
    // start-up, before the command word is found to be unusable.
    EXPECT_TRUE(node.Log().empty());
    EXPECT_TRUE(testkit::Exists(node.At("OUTFILES")));
  }
}

// Without a command word a missing IBBS.CFG does not stop the program. It reports the file on both
// streams, still prints the usage text and ends with 0.
TEST(StartUp, MissingLinkSettingsAfterTheBanner) {
  Station node;
  std::remove(node.At("IBBS.CFG").c_str());
  testkit::RunResult r = node.Lynter({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "IBBS.CFG not found!\n");
  // An error line also reaches standard error, where cron mails it from.
  EXPECT_EQ(r.err, std::string("lynter: IBBS.CFG not found!\n") + kUsage);
}

TEST(StartUp, CommandWordsInAnyCase) {
  Station node;
  // The second word of a pair is the form the log must show, whatever case was typed: "inHub" is
  // logged as INHUB.
  const std::pair<const char*, const char*> cases[] = {
      {"in", "IN"}, {"Out", "OUT"}, {"inHub", "INHUB"}, {"outhub", "OUTHUB"}};
  for (const auto& [word, run] : cases) {
    SCOPED_TRACE(word);
    std::remove(node.At("LYNTER.LOG").c_str());
    testkit::RunResult r = node.Lynter({word});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kBanner);
    Lines log = WithoutStamps(node.Log());
    // An exact comparison of the whole log: a run with nothing to do writes its start and its end
    // and no line between them.
    EXPECT_EQ(log, (Lines{std::string("LYNTER ") + run + " started ", std::string("LYNTER ") + run + " completed ", ""}));
  }
}

// The game configuration is read before the banner and before IBBS.CFG, and an error in it ends
// the run with 1. The last part shows the good path of the /N option.
TEST(StartUp, BadGameConfigurationStopsBeforeTheBanner) {
  struct Case {
    // Names the case in the failure message by way of SCOPED_TRACE.
    const char* what;
    Lines orb_cfg;  // empty: no file
    Lines args;
    std::string out_starts, out_ends;
    int reports;
  };
  const Lines bad = testkit::OrbCfgLines({{9, "q"}, {testkit::kWinningScoreLine, "5"}});
  const Case cases[] = {
      {"no ORB.CFG", {}, {"OUT"}, "\aError reading ORB.CFG (file not found)\n",
       "\aError reading ORB.CFG (file not found)\n", 0},
      {"two bad lines", bad, {"OUT"}, "\nError in ORB.CFG on line 9\a\a\a\n", "\aError reading ORB.CFG\n", 2},
      {"another name by /N", {}, {"IN", "X.ZIP", "/N", "TEST.CFG"}, "\aError reading TEST.CFG (file not found)\n",
       "\aError reading TEST.CFG (file not found)\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new station for each case, so that no directory or file of the case before can decide the
    // OUTFILES check at the end.
    Station node;
    std::remove(node.At("ORB.CFG").c_str());
    if (!c.orb_cfg.empty()) testkit::WriteLines(node.At("ORB.CFG"), c.orb_cfg);
    std::remove(node.At("IBBS.CFG").c_str());
    testkit::WriteLines(node.At("IBBS.CFG"), {"bad"});  // would stop with exit code 1 too, after the banner
    testkit::RunResult r = node.Lynter(c.args);
    EXPECT_EQ(r.exit_code, 1);
    // rfind with start position 0 can match at the very beginning or not at all, which makes this
    // a "starts with" test.
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
    EXPECT_GE(r.out.size(), c.out_ends.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.out_ends.size()), c.out_ends);
    EXPECT_EQ(r.out.find("Lynter 0.5"), std::string::npos);
    size_t reports = 0;
    // Counts the reports per line. The closing message says "Error reading", which this search
    // text does not match, so two bad lines give 2 and a missing file gives 0.
    for (size_t p = r.out.find("Error in "); p != std::string::npos; p = r.out.find("Error in ", p + 1)) ++reports;
    EXPECT_EQ(reports, static_cast<size_t>(c.reports));
    EXPECT_FALSE(testkit::Exists(node.At("OUTFILES")));  // IBBS.CFG never read
  }
  Station node;
  Lines cfg = testkit::OrbCfgLines();
  testkit::WriteLines(node.At("TEST.CFG"), cfg);
  // With ORB.CFG gone, the start can succeed only if /n, here in lower case, really replaces the
  // default file name. No command word follows, so the usage text is expected again.
  std::remove(node.At("ORB.CFG").c_str());
  testkit::RunResult r = node.Lynter({"/n", "TEST.CFG"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, kUsage);
}

// A node that sends: games 3 (new application) and 5 (updated) and a score update.
struct OutRun : ::testing::Test {
  // After the first argument come the hub's address, the packet name, the password and this node's
  // address. They return in the checks below as the receiver in the key, NODE1.ZIP, the archive
  // password and the sender in the key.
  Station node{"out", "HUB", "NODE1", "Secret7", "NODE1ADDR"};
  void SetUp() override {
    REQUIRE_ARCHIVERS();
    for (int game : {3, 5}) {
      std::string nn = "0" + std::to_string(game);
      // Different ages, 13 for game 3 and 15 for game 5, let a test tell which game ended up under
      // which name in the packet.
      testkit::WriteFile(node.At("ORB" + nn + ".DAT"), GameDat(10 + game));
      testkit::WriteFile(node.At("ORB" + nn + ".LOG"), "log " + nn + "\r\n");
      testkit::WriteFile(node.At("ORB" + nn + ".MSG"), "msg " + nn + "\r\n");
    }
    testkit::WriteFile(node.At("UPDSCORE.ORB"), testkit::CrLf({"10", "Ann", "Info"}));
    // The counter is one raw byte holding the last number used, so the next two numbers handed out
    // are 8 and 9.
    testkit::WriteFile(node.At("LYNTER.DAT"), "\x07");
  }
};

TEST_F(OutRun, ChangeListBecomesAPacketForTheHub) {
  // N and U are each followed by a line with the game number; S stands alone.
  testkit::WriteLines(node.At("LYNTER.$$$"), {"N", "3", "U", "5", "S"});
  testkit::RunResult r = node.Lynter({"OUT"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  std::string packet = node.GameDos("OUTZIP\\NODE1.ZIP");
  // The whole log is compared, so the order of the steps counts: the files are gathered, the key
  // is made, the archive is packed, and then the transport batch file is called.
  EXPECT_EQ(WithoutStamps(node.Log()),
            (Lines{"LYNTER OUT started ",
                   "Processing LYNTER.$$$",
                   " Copying new game application to outfiles directory",
                   " Copying updated game 5 to outfiles directory",
                   " Copying score update to outfiles directory.",
                   "Creating outbound packet " + packet + " for HUB",
                   " Making Key in outfiles dir",
                   " ZIPing outfiles to " + packet,
                   " Executing IBBSMOVE.BAT to send " + packet + " to HUB",
                   "Finished creating outbound packet " + packet + " for HUB",
                   "LYNTER OUT completed ",
                   ""}));
  // A single entry shows that the packet was handed to the transport once, with its path and the
  // hub's address as arguments.
  EXPECT_EQ(node.Moved(), Lines{packet + " HUB"});

  std::map<std::string, std::string> files = station::OpenPacket(node.At("OUTZIP/NODE1.ZIP"), "Secret7");
  // Game 3 travels under the counter's next number as NEW08, the score update takes the one after
  // it as SCORE09, and the updated game 5 keeps its own number.
  EXPECT_EQ(station::Names(files), (Lines{"IBBS.KEY", "NEW08.DAT", "NEW08.LOG", "NEW08.MSG", "ORB05.DAT",
                                          "ORB05.LOG", "ORB05.MSG", "SCORE09.ORB"}));
  EXPECT_EQ(files["IBBS.KEY"], station::Key("Secret7", "NODE1ADDR", "HUB"));
  EXPECT_EQ(files["NEW08.DAT"], GameDat(13));
  EXPECT_EQ(files["NEW08.MSG"], "msg 03\r\n");
  EXPECT_EQ(files["ORB05.LOG"], "log 05\r\n");
  EXPECT_EQ(files["SCORE09.ORB"], testkit::CrLf({"10", "Ann", "Info"}));

  // The application left the game directory; the updated game and nothing else stayed.
  EXPECT_TRUE(node.List("OUTFILES").empty());
  EXPECT_FALSE(testkit::Exists(node.At("ORB03.DAT")));
  EXPECT_FALSE(testkit::Exists(node.At("ORB03.MSG")));
  // An update is copied, not moved: the node still needs the game after sending it.
  EXPECT_EQ(testkit::ReadFile(node.At("ORB05.DAT")), GameDat(15));
  EXPECT_FALSE(testkit::Exists(node.At("UPDSCORE.ORB")));
  EXPECT_FALSE(testkit::Exists(node.At("LYNTER.$$$")));
  // 7 went up by one for the application and by one for the score update; the updated game used no
  // number.
  EXPECT_EQ(testkit::ReadFile(node.At("LYNTER.DAT")), "\x09");
}

TEST_F(OutRun, CounterEdgeCasesAndLeftovers) {
  // New and updated at once: moved as NEW, then nothing left to copy; S without UPDSCORE.ORB still
  // advances the counter; two applications get consecutive numbers.
  std::remove(node.At("UPDSCORE.ORB").c_str());
  // Numbers follow the game number and not the order of the list: game 3 gets 8 and game 5 gets 9
  // although N 5 comes first. S then raises the counter to 10 (0x0a) without adding a file.
  testkit::WriteLines(node.At("LYNTER.$$$"), {"N", "5", "U", "5", "N", "3", "S"});
  ASSERT_EQ(node.Lynter({"OUT"}).exit_code, 0);
  Lines log = node.Log();
  EXPECT_EQ(Count(log, " Copying new game application to outfiles directory"), 2);
  EXPECT_TRUE(Contains(log, " Copying updated game 5 to outfiles directory"));
  EXPECT_TRUE(Contains(log, " Copying score update to outfiles directory."));
  EXPECT_EQ(testkit::ReadFile(node.At("LYNTER.DAT")), "\x0a");
  std::map<std::string, std::string> files = station::OpenPacket(node.At("OUTZIP/NODE1.ZIP"), "Secret7");
  EXPECT_EQ(station::Names(files), (Lines{"IBBS.KEY", "NEW08.DAT", "NEW08.LOG", "NEW08.MSG", "NEW09.DAT",
                                          "NEW09.LOG", "NEW09.MSG"}));
  EXPECT_EQ(files["NEW08.DAT"], GameDat(13));  // game 3 first
  EXPECT_EQ(files["NEW09.DAT"], GameDat(15));

  // No change list, but files left in OUTFILES\: a packet all the same (added to the waiting one,
  // which is not handed over again).
  std::remove(node.At("OUTZIP/NODE1.ZIP").c_str());
  testkit::WriteFile(node.At("OUTFILES/LEFT.TXT"), "left\r\n");
  std::remove(node.At("LYNTER.LOG").c_str());
  ASSERT_EQ(node.Lynter({"OUT"}).exit_code, 0);
  log = node.Log();
  EXPECT_FALSE(Contains(log, "Processing LYNTER.$$$"));
  EXPECT_EQ(node.Moved().size(), 2u);
  EXPECT_EQ(station::Names(station::OpenPacket(node.At("OUTZIP/NODE1.ZIP"), "Secret7")),
            (Lines{"IBBS.KEY", "LEFT.TXT"}));

  // Nothing at all: no packet, no transport lines.
  std::remove(node.At("LYNTER.LOG").c_str());
  ASSERT_EQ(node.Lynter({"OUT"}).exit_code, 0);
  EXPECT_EQ(WithoutStamps(node.Log()), (Lines{"LYNTER OUT started ", "LYNTER OUT completed ", ""}));
}

// Whatever the state of the list or the counter, the run ends with 0 and the game is either still
// in the directory or in the packet under the expected number.
TEST_F(OutRun, BadChangeListsAndCountersNeverLoseAGame) {
  struct Case {
    const char* what;
    // Raw bytes, written as they are, so that a case can leave out line ends or include NUL and
    // other control bytes.
    std::string change_list;
    bool has_counter;
    std::string counter;
    std::string expect_counter;  // empty: no counter file
  };
  // The binary list needs its length of 11 given, as its first byte is NUL and would end a plain
  // string. In the oversized counter the first byte alone counts: 0x20 becomes 0x21. An empty
  // counter file counts as 0, so the first number is 1.
  const Case cases[] = {
      {"truncated after N", "N", true, "\x07", "\x07"},
      {"empty list", "", false, "", ""},
      {"binary list", std::string("\x00\xffU\r\n\x80\x81N\r\n\x1a", 11), true, "\x07", "\x07"},
      {"oversized counter", "N\r\n3\r\n", true, std::string(1 << 20, '\x20'), "\x21"},
      {"empty counter", "N\r\n3\r\n", true, "", "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A station of its own for each case; the fixture's node is left unused, but its SetUp still
    // checks for the archivers.
    Station n{"bad", "HUB", "NODE1", "Secret7", "NODE1ADDR"};
    testkit::WriteFile(n.At("ORB03.DAT"), GameDat(3));
    testkit::WriteFile(n.At("LYNTER.$$$"), c.change_list);
    if (c.has_counter) testkit::WriteFile(n.At("LYNTER.DAT"), c.counter);
    testkit::RunResult r = n.Lynter({"OUT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // For the empty list the expected text is empty as well, which stands for a counter file that
    // was not created.
    EXPECT_EQ(testkit::ReadFile(n.At("LYNTER.DAT")), c.expect_counter);
    // A changed counter is the sign that the application was taken. After "truncated after N" it
    // is still 7, so the game must not have moved.
    bool moved = !c.expect_counter.empty() && c.expect_counter != c.counter;
    EXPECT_EQ(testkit::Exists(n.At("ORB03.DAT")), !moved);
    if (moved) {
      // The cast keeps a byte above 127 from turning negative. 0x21 gives "33" and so NEW33.DAT;
      // 0x01 gives "1", padded to NEW01.DAT.
      std::string mm = std::to_string(static_cast<unsigned char>(c.expect_counter[0]));
      if (mm.size() == 1) mm = "0" + mm;
      EXPECT_EQ(station::OpenPacket(n.At("OUTZIP/NODE1.ZIP"), "Secret7")["NEW" + mm + ".DAT"], GameDat(3));
    }
  }
}

// A node that takes in what the hub sent: games 7 and 8 of age 40 and an old master score list.
void PrepareNode(const Station& node) {
  for (int game : {7, 8}) {
    std::string nn = "0" + std::to_string(game);
    testkit::WriteFile(node.At("ORB" + nn + ".DAT"), GameDat(40));
    testkit::WriteFile(node.At("ORB" + nn + ".LOG"), "node log\r\n");
    testkit::WriteFile(node.At("ORB" + nn + ".MSG"), "node msg\r\n");
  }
  testkit::WriteFile(node.At("WINNERS.ORB"), testkit::CrLf({"1", "Old", ""}));
}

// What the hub sends: game 7 of the same age, game 8 older, game 12 new, scores, bulletin, ORB.CFG.
std::map<std::string, std::string> HubFiles(const std::string& key_password) {
  const Lines hub_cfg = testkit::OrbCfgLines({{1, "Hub's own line 1"}, {testkit::kWinningScoreLine, "2000"}});
  // The extra "hub" line in ORB07.DAT makes the hub's copy differ from the node's although both
  // have age 40. In IBBS.CFG every line differs from the node's, so the merge shows line by line
  // whose value won.
  std::map<std::string, std::string> files = {
      {"ORB07.DAT", GameDat(40) + "hub\r\n"}, {"ORB07.LOG", "hub log\r\n"}, {"ORB07.MSG", "hub msg\r\n"},
      {"ORB08.DAT", GameDat(39)},              {"ORB08.LOG", "hub log\r\n"}, {"ORB08.MSG", "hub msg\r\n"},
      {"ORB12.DAT", GameDat(1, 20)},           {"ORB12.LOG", "log 12\r\n"},  // no ORB12.MSG
      {"WINNERS.ORB", testkit::CrLf({"50", "Ann", "x"})},
      {"BULLETIN.ANS", "bulletin\r\n"},
      {"ORB.CFG", testkit::CrLf(hub_cfg)},
      {"IBBS.CFG", testkit::CrLf({"NEWHUB", "HUBPKT", "C:\\NOWHERE", "Secret8", "HUB.LOG", "HUBADDR"})},
      {"README.TXT", "other\r\n"},
  };
  if (!key_password.empty()) files["IBBS.KEY"] = station::Key(key_password, "HUBADDR", "NODE1ADDR");
  return files;
}

struct InRun : ::testing::Test {
  // The key of an incoming packet must name HUBADDR as its sender, since a node takes packets from
  // its hub alone.
  Station node{"in", "HUBADDR", "NODE1", "Secret7", "NODE1ADDR"};
  void SetUp() override {
    REQUIRE_ARCHIVERS();
    PrepareNode(node);
  }
};

TEST_F(InRun, ImportsPacketsOfBothArchivers) {
  for (station::Maker maker : {station::Maker::Pkzip, station::Maker::InfoZip}) {
    SCOPED_TRACE(maker == station::Maker::Pkzip ? "pkzip" : "Info-ZIP zip");
    // Hides the fixture's node on purpose: an import changes the games and sets the password in
    // IBBS.CFG to Secret8, so a second packet locked with Secret7 needs a fresh station.
    Station node{"in", "HUBADDR", "NODE1", "Secret7", "NODE1ADDR"};
    PrepareNode(node);
    station::MakePacket(maker, HubFiles("Secret7"), node.At("INBOUND/HUB1.ZIP"), "Secret7");
    // The packet named in host form.
    testkit::RunResult r = node.Lynter({"IN", node.At("INBOUND/HUB1.ZIP")});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    Lines log = node.Log();
    // The log names the packet in DOS form even though the command line gave the host path.
    EXPECT_TRUE(Contains(log, " Valid Key. Packet from HUBADDR. Deleting " + node.Dos("INBOUND\\HUB1.ZIP")));
    EXPECT_TRUE(Contains(log, "Importing updated game 7"));
    // Age 39 is below the node's 40, so game 8 stays. Game 7 shows the limit of the rule: an equal
    // age is imported.
    EXPECT_TRUE(Contains(log, "Old game 8 not imported. HUBADDR sent age 39, this BBS has age 40."));
    EXPECT_TRUE(Contains(log, "Importing updated game 12"));
    EXPECT_TRUE(Contains(log, "Updating " + node.GameDos("ORB.CFG")));
    EXPECT_TRUE(Contains(log, "Finished updating " + node.GameDos("ORB.CFG")));

    EXPECT_EQ(testkit::ReadFile(node.At("ORB07.DAT")), GameDat(40) + "hub\r\n");  // equal age: taken
    EXPECT_EQ(testkit::ReadFile(node.At("ORB07.MSG")), "hub msg\r\n");
    EXPECT_EQ(testkit::ReadFile(node.At("ORB08.DAT")), GameDat(40));  // older: kept
    EXPECT_EQ(testkit::ReadFile(node.At("ORB08.LOG")), "node log\r\n");
    EXPECT_EQ(testkit::ReadFile(node.At("ORB12.DAT")), GameDat(1, 20));
    EXPECT_FALSE(testkit::Exists(node.At("ORB12.MSG")));
    EXPECT_EQ(testkit::ReadFile(node.At("WINNERS.ORB")), testkit::CrLf({"50", "Ann", "x"}));
    EXPECT_EQ(testkit::ReadFile(node.At("BULLETIN.ANS")), "bulletin\r\n");
    // A file that is not part of the game and has no counterpart on the node is dropped.
    EXPECT_FALSE(testkit::Exists(node.At("README.TXT")));
    Lines cfg = testkit::SplitCrLf(testkit::ReadFile(node.At("ORB.CFG")));
    ASSERT_EQ(cfg.size(), 63u);
    EXPECT_EQ(cfg[0], testkit::OrbCfgLines()[0]);  // own line
    EXPECT_EQ(cfg[34], "2000");    // the network's winning score
    // The hub's address and password; the node's own packet name, inbound directory, log and address.
    EXPECT_TRUE(Contains(log, "Finished updating " + node.GameDos("IBBS.CFG")));
    EXPECT_EQ(testkit::ReadFile(node.At("IBBS.CFG")),
              testkit::CrLf({"NEWHUB", "NODE1", node.Dos("INBOUND"), "Secret8", "LYNTER.LOG", "NODE1ADDR"}));
    EXPECT_TRUE(node.List("INFILES").empty());
    EXPECT_TRUE(node.List("INZIP").empty());
    EXPECT_FALSE(testkit::Exists(node.At("INBOUND/HUB1.ZIP")));
    // The merged ORB.CFG is good for the next start.
    EXPECT_EQ(node.Lynter({}).exit_code, 0);
  }
}

// A program from the hub that replaces an executable one of the same name (a PKZIP.EXE the program
// search finds in the game directory first) arrives without execute permission and is never run.
TEST_F(InRun, ProgramFromAPacketNeverBecomesExecutable) {
  // Puts a working, executable PKZIP.EXE in place first, so the import replaces a file that has
  // execute permission; the new content must not inherit it.
  testkit::WriteScript(node.At("PKZIP.EXE"), "exec pkzip \"$@\"\n");
  // Leaves RAN.TXT behind if it is ever started, which the test looks for after the next OUT.
  const std::string planted = "#!/bin/sh\necho ran > RAN.TXT\n";
  station::MakePacket(station::Maker::Pkzip,
                      {{"IBBS.KEY", station::Key("Secret7", "HUBADDR", "NODE1ADDR")}, {"PKZIP.EXE", planted}},
                      node.At("INBOUND/HUB1.ZIP"), "Secret7");
  ASSERT_EQ(node.Lynter({"IN", "INBOUND\\HUB1.ZIP"}).exit_code, 0);
  EXPECT_EQ(testkit::ReadFile(node.At("PKZIP.EXE")), planted);
  struct stat st {};
  ASSERT_EQ(stat(node.At("PKZIP.EXE").c_str(), &st), 0);
  // 0111 covers the execute bits of owner, group and others; none of them may be set.
  EXPECT_EQ(st.st_mode & 0111, 0u);

  // An update gives OUT something to pack, so it has to look for an archiver and meets the planted
  // file. It must pass over it and still build a complete packet with another one.
  testkit::WriteLines(node.At("LYNTER.$$$"), {"U", "7"});
  ASSERT_EQ(node.Lynter({"OUT"}).exit_code, 0);
  EXPECT_FALSE(testkit::Exists(node.At("RAN.TXT")));
  EXPECT_EQ(station::Names(station::OpenPacket(node.At("OUTZIP/NODE1.ZIP"), "Secret7")),
            (Lines{"IBBS.KEY", "ORB07.DAT", "ORB07.LOG", "ORB07.MSG"}));
}

// Every refusal: the packet leaves the inbound for BAD\ with one line that says why, nothing of it is
// used, nothing is left in INZIP\ or INFILES\, and the next run does not try it again.
TEST_F(InRun, RefusedPacketsGoToBadWithTheirReason) {
  struct Case {
    const char* what;
    // An empty zip_password means a plain text file instead of an archive, an empty key_password a
    // packet without IBBS.KEY. The sender is the address written into the key.
    std::string zip_password, key_password, sender;
    bool cut_short;
    std::string line;  // the one error line, up to "; moved to"
    bool oversized = false;  // a member declares 2 GiB: beyond the unpacking limits
  };
  const std::string in = "INBOUND\\HUB1.ZIP";
  // The key's password is compared letter by letter: SECRET7 inside an archive that opens with
  // Secret7 is refused with the same reason as a wrong archive password.
  const Case cases[] = {
      {"wrong password", "Other", "Other", "HUBADDR", false, " Invalid or no key found in " + in + " (wrong zip password)"},
      {"no key", "Secret7", "", "HUBADDR", false, " Invalid or no key found in " + in + " (no IBBS.KEY)"},
      {"key in another letter case", "Secret7", "SECRET7", "HUBADDR", false,
       " Invalid or no key found in " + in + " (wrong zip password)"},
      {"cut short", "Secret7", "Secret7", "HUBADDR", true, " Invalid or no key found in " + in + " (damaged archive)"},
      {"a node's key with the hub's files", "Secret7", "Secret7", "NODE2ADDR", false,
       " Packet " + in + " from NODE2ADDR refused: only the hub HUBADDR sends to this BBS"},
      {"not a ZIP archive", "", "", "", false, " Invalid or no key found in " + in + " (not a ZIP archive)"},
      {"a member beyond the unpacking limits", "Secret7", "Secret7", "HUBADDR", false,
       " Packet " + in + " refused (too large to unpack)", true},
  };
  // Taken once before the loop, as the cases share one station and no refused packet may change
  // its settings, though the hub's files carry a new IBBS.CFG.
  const std::string ibbs_cfg = testkit::ReadFile(node.At("IBBS.CFG"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(node.At("LYNTER.LOG").c_str());
    std::remove(node.At("BAD/HUB1.ZIP").c_str());
    if (c.zip_password.empty()) {
      testkit::WriteFile(node.At("INBOUND/HUB1.ZIP"), "a stray file, not a packet\r\n");
    } else {
      // Built without a key so that the case decides on the key's password and sender.
      std::map<std::string, std::string> files = HubFiles("");
      if (!c.key_password.empty()) files["IBBS.KEY"] = station::Key(c.key_password, c.sender, "NODE1ADDR");
      if (c.zip_password == node.password)
        station::MakePacket(station::Maker::Pkzip, files, node.At("INBOUND/HUB1.ZIP"), c.zip_password);
      else
        station::MakePacketRefusedBy(node.password, station::Maker::Pkzip, files, node.At("INBOUND/HUB1.ZIP"),
                                     c.zip_password);
    }
    if (c.oversized) {  // the size of ORB12.DAT, in its local header and in the central directory
      std::string bytes = testkit::ReadFile(node.At("INBOUND/HUB1.ZIP"));
      // In a ZIP file the unpacked size stands 22 bytes into a local header and 24 bytes into a
      // central directory entry. Both are changed, so the two records agree and the size is what
      // gets the packet refused.
      for (const auto& [signature, size_at] : {std::pair<std::string, size_t>{"PK\x03\x04", 22}, {"PK\x01\x02", 24}}) {
        for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
          // The member name follows the fixed part of the record, which is 30 bytes long in a
          // local header and 46 in the central directory.
          const size_t name_at = signature[2] == '\x03' ? at + 30 : at + 46;
          if (bytes.compare(name_at, 9, "ORB12.DAT") != 0) continue;
          // Little-endian 0x7fffffff, which is 2147483647 bytes, one short of 2 GiB.
          bytes.replace(at + size_at, 4, std::string("\xff\xff\xff\x7f", 4));
        }
      }
      testkit::WriteFile(node.At("INBOUND/HUB1.ZIP"), bytes);
    }
    if (c.cut_short) {
      std::string bytes = testkit::ReadFile(node.At("INBOUND/HUB1.ZIP"));
      // The record that closes a ZIP file takes 22 bytes when it has no comment, so losing 30
      // removes it together with the tail of the central directory.
      testkit::WriteFile(node.At("INBOUND/HUB1.ZIP"), bytes.substr(0, bytes.size() - 30));
    }
    const std::string bytes = testkit::ReadFile(node.At("INBOUND/HUB1.ZIP"));
    testkit::RunResult r = node.Lynter({"IN", "INBOUND\\*.ZIP"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    Lines log = node.Log();
    EXPECT_TRUE(Contains(log, c.line + "; moved to BAD\\HUB1.ZIP")) << testkit::ReadFile(node.At("LYNTER.LOG"));
    int bad_lines = 0;
    for (const std::string& line : log) {
      // Adds 1 for a line that names BAD\. The same pass makes sure that the password does not
      // show up in the log.
      bad_lines += line.find("BAD\\") != std::string::npos;
      EXPECT_EQ(line.find("Secret7"), std::string::npos) << line;
    }
    EXPECT_EQ(bad_lines, 1);
    EXPECT_FALSE(Contains(log, "Importing updated game 12"));
    EXPECT_EQ(testkit::ReadFile(node.At("BAD/HUB1.ZIP")), bytes);
    EXPECT_TRUE(node.List("INBOUND").empty());
    EXPECT_TRUE(node.List("INFILES").empty());
    EXPECT_TRUE(node.List("INZIP").empty());
    // The node has no game 12 of its own, so this file could have come from nowhere but the
    // refused packet.
    EXPECT_FALSE(testkit::Exists(node.At("ORB12.DAT")));
    EXPECT_EQ(testkit::ReadFile(node.At("ORB07.DAT")), GameDat(40));
    EXPECT_EQ(testkit::ReadFile(node.At("WINNERS.ORB")), testkit::CrLf({"1", "Old", ""}));
    EXPECT_EQ(testkit::ReadFile(node.At("IBBS.CFG")), ibbs_cfg);

    // Not tried again.
    std::remove(node.At("LYNTER.LOG").c_str());
    ASSERT_EQ(node.Lynter({"IN", "INBOUND\\*.ZIP"}).exit_code, 0);
    EXPECT_EQ(WithoutStamps(node.Log()), (Lines{"LYNTER IN started ", "LYNTER IN completed ", ""}));
  }
}

// A node set up with the wrong password refuses the hub's packet; once the sysop has mended IBBS.CFG and
// moved the packet back from BAD\, it is taken in. A second refused packet of the same name does not
// overwrite the first in BAD\.
TEST_F(InRun, PacketMovedBackFromBadIsTakenIn) {
  // The password is changed in the Station object first; WriteIbbsCfg then brings it into the file
  // the program reads.
  node.password = "Wrong";
  node.WriteIbbsCfg();
  for (int round = 0; round < 2; ++round) {
    station::MakePacket(station::Maker::Pkzip, HubFiles("Secret7"), node.At("INBOUND/HUB1.ZIP"), "Secret7");
    ASSERT_EQ(node.Lynter({"IN", "INBOUND\\HUB1.ZIP"}).exit_code, 0);
  }
  // The second packet gets 001 added to its name, and the first one keeps the plain name.
  EXPECT_EQ(node.List("BAD"), (Lines{"HUB1.ZIP", "HUB1001.ZIP"}));
  node.password = "Secret7";
  node.WriteIbbsCfg();
  ASSERT_EQ(rename(node.At("BAD/HUB1.ZIP").c_str(), node.At("INBOUND/HUB1.ZIP").c_str()), 0);
  ASSERT_EQ(node.Lynter({"IN", "INBOUND\\HUB1.ZIP"}).exit_code, 0);
  EXPECT_TRUE(Contains(node.Log(), "Importing updated game 12"));
  EXPECT_EQ(testkit::ReadFile(node.At("ORB12.DAT")), GameDat(1, 20));
  EXPECT_TRUE(node.List("INBOUND").empty());
}

TEST_F(InRun, WildcardTakesEveryPacketAndEmptiesInfilesAtTheEnd) {
  station::MakePacket(station::Maker::Pkzip,
                      {{"IBBS.KEY", station::Key("Secret7", "HUBADDR", "NODE1ADDR")}, {"ORB12.DAT", GameDat(5)}},
                      node.At("INBOUND/A.ZIP"), "Secret7");
  station::MakePacket(station::Maker::Pkzip,
                      {{"IBBS.KEY", station::Key("Secret7", "HUBADDR", "NODE1ADDR")}, {"ORB13.DAT", GameDat(6)}},
                      node.At("INBOUND/B.ZIP"), "Secret7");
  // Does not match *.ZIP, so it must stay in the inbound and not be treated as a bad packet.
  testkit::WriteFile(node.At("INBOUND/C.TXT"), "not a packet");
  testkit::RunResult r = node.Lynter({"IN", "INBOUND\\*.ZIP"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Lines log = node.Log();
  // Gives the position of a line, or log.size() if it is missing. The chain of comparisons below
  // ends with a check against log.size(), so it proves that the lines are present as well as in
  // order.
  auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
  EXPECT_LT(at("Getting inbound packet INBOUND\\A.ZIP"), at("Importing updated game 12"));
  // Packet A is imported in full before B is fetched, so files of two packets never mix in
  // INFILES\.
  EXPECT_LT(at("Importing updated game 12"), at("Getting inbound packet INBOUND\\B.ZIP"));
  EXPECT_LT(at("Getting inbound packet INBOUND\\B.ZIP"), at("Importing updated game 13"));
  EXPECT_LT(at("Importing updated game 13"), static_cast<long>(log.size()));
  EXPECT_EQ(testkit::ReadFile(node.At("ORB12.DAT")), GameDat(5));
  EXPECT_EQ(testkit::ReadFile(node.At("ORB13.DAT")), GameDat(6));
  EXPECT_EQ(node.List("INBOUND"), Lines{"C.TXT"});
  EXPECT_TRUE(node.List("INFILES").empty());
}

TEST_F(InRun, NoPacketLogsOnlyTheRun) {
  testkit::MakeDirs(node.At("INFILES"));
  testkit::WriteFile(node.At("INFILES/STALE.DAT"), "x");
  // IN without a file name and a pattern that matches nothing count as the same quiet run, with
  // exit code 0 and no error line.
  for (const Lines& args : {Lines{"IN"}, Lines{"IN", "INBOUND\\NONE*.ZIP"}}) {
    std::remove(node.At("LYNTER.LOG").c_str());
    ASSERT_EQ(node.Lynter(args).exit_code, 0);
    EXPECT_EQ(WithoutStamps(node.Log()), (Lines{"LYNTER IN started ", "LYNTER IN completed ", ""}));
    EXPECT_TRUE(node.List("INFILES").empty());
  }
}

}  // namespace
