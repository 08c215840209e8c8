/*
 * Checks how the files in OUTFILES become a packet in OUTZIP and are handed on. SendOutboundPacket
 * writes the key, runs PKZIP over OUTFILES and then runs IBBSMOVE.BAT with the packet and the
 * address; BroadcastToNodes does this for each usable line of ROUTE.CFG. The programs run here
 * record their arguments, which Calls() returns, and the log gives the second view of the same
 * run. Loops that reuse one game directory must clear the log and the old packets between cases,
 * because a packet still in OUTZIP changes what the next send does.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixture.h"
#include "link/transport/outbound.h"

namespace {


class Outbound : public transport_test::GameDir {
 protected:
  // The base class comes first, since the settings, the pkzip and the batch file all go into the
  // game directory it sets up.
  void SetUp() override {
    GameDir::SetUp();
    NodeSettings();
    StandInZip();
    MoveBatch();
  }
  // The packet's DOS name as the log and the command lines show it; the same file on the host is
  // dir / "OUTZIP/...".
  std::string PacketDos(const std::string& name) const { return link.Dirs.GameDir + "OUTZIP\\" + name + ".ZIP"; }
};

// With nothing to send not even the key is written; a key left behind would itself be a file to
// send next time.
TEST_F(Outbound, EmptyOutfilesDoesNothing) {
  transport::SendOutboundPacket(link, transport::HubDestination(link), true);
  EXPECT_FALSE(testkit::Exists(dir / "LYNTER.LOG"));
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(testkit::Exists(dir / "OUTFILES/IBBS.KEY"));
}

// What the search for *.* passes over stays (subdirectories, hidden files, names outside 8.3); a
// read-only file stays too, and is named in the log.
TEST_F(Outbound, EmptyingOutfilesDeletesThePlainFiles) {
  testkit::MakeDirs(dir / "OUTFILES/SUBDIR");
  for (const char* name : {"ORB01.DAT", "ORB01.LOG", "NEW01", "RO.DAT", ".hidden", "longhostname.data"})
    testkit::WriteFile(dir / ("OUTFILES/" + std::string(name)), name);
  ASSERT_EQ(chmod((dir / "OUTFILES/RO.DAT").c_str(), 0444), 0);
  transport::EmptyOutFiles(link);
  EXPECT_EQ(testkit::ListDir(dir / "OUTFILES"),
            (std::vector<std::string>{".hidden", "RO.DAT", "SUBDIR", "longhostname.data"}));
  // The one line is for RO.DAT: the subdirectory, the hidden file and the long name are passed
  // over without a message.
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(" Error deleting " + link.Dirs.OutFilesDir + "RO.DAT: "), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("; it goes out again with the next packet"), std::string::npos) << log[0];
}

TEST_F(Outbound, NodePacketIsMadeAndHandedOn) {
  testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game");
  testkit::WriteFile(dir / "OUTFILES/SCORE08.ORB", "score");
  transport::SendOutboundPacket(link, transport::HubDestination(link), true);
  const std::string packet = PacketDos("NODE1");
  EXPECT_EQ(std::vector<std::string>({"Creating outbound packet " + packet + " for 1:100/1",
                                      " Making Key in outfiles dir", " ZIPing outfiles to " + packet,
                                      " Executing IBBSMOVE.BAT to send " + packet + " to 1:100/1",
                                      "Finished creating outbound packet " + packet + " for 1:100/1"}),
            Log());
  // -M moves the files into the packet, which is why OUTFILES is empty afterwards without a
  // separate delete. The password follows -S directly, as one argument.
  EXPECT_EQ(std::vector<std::string>({"pkzip|-M|-SSeCret7|" + packet + "|OUTFILES\\*.*",
                                      "IBBSMOVE.BAT|" + packet + "|1:100/1"}),
            Calls());
  EXPECT_TRUE(testkit::ListDir(dir / "OUTFILES").empty());
  EXPECT_EQ(std::vector<std::string>({"IBBS.KEY", "ORB07.DAT", "SCORE08.ORB"}), ZipNames(dir / "OUTZIP/NODE1.ZIP"));
  EXPECT_EQ("SeCret7\r\n1:100/7\r\n1:100/1\r\n", ZipMember(dir / "OUTZIP/NODE1.ZIP", "IBBS.KEY", "SeCret7"));
}

// A packet of that name still in OUTZIP has not been collected yet, so the new files join it and
// IBBSMOVE.BAT is not run a second time.
TEST_F(Outbound, WaitingPacketIsAddedToButNotHandedOnAgain) {
  testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game");
  MakeZip(dir / "OUTZIP/NODE1.ZIP", {{"ORB01.DAT", "x"}}, "SeCret7");
  transport::SendOutboundPacket(link, transport::HubDestination(link), true);
  std::vector<std::string> log = Log();
  // Four lines instead of the five of a fresh packet: the "Executing IBBSMOVE.BAT" line is absent,
  // and the single recorded call is PKZIP's.
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ("Finished creating outbound packet " + PacketDos("NODE1") + " for 1:100/1", log[3]);
  EXPECT_EQ(1u, Calls().size());
  EXPECT_EQ(std::vector<std::string>({"IBBS.KEY", "ORB01.DAT", "ORB07.DAT"}), ZipNames(dir / "OUTZIP/NODE1.ZIP"));
}

TEST_F(Outbound, FailureReportsHideThePassword) {
  struct Case {
    const char* what;
    const char* zip_exit;
    int move_exit;
    bool zip_present;
    std::vector<std::string> report;
  };
  const std::string packet = PacketDos("NODE1");
  // The reported command keeps the -S switch but leaves out the password behind it. The missing
  // blank between PKZIP.EXE and -M belongs to the expected text.
  const std::string command = "  Command     = PKZIP.EXE-M -S " + packet + " OUTFILES\\*.*";
  const std::vector<Case> cases = {
      {"disk full, packet made all the same", "14", 0, true,
       {"   Error zipping files.", command, "  DOS error   = No error", "  PKZIP error = Disk full"}},
      {"PKZIP missing", "0", 0, false,
       {"   Error zipping files.", command, "  DOS error   = File not found", "  PKZIP error = No error"}},
      {"IBBSMOVE.BAT fails", "0", 3, true,
       {"  Error executing IBBSMOVE.BAT", "  Command    = IBBSMOVE.BAT " + packet + " 1:100/1",
        "  DOS error  = No error", "  Errorlevel = 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((dir / "LYNTER.LOG").c_str());
    // A packet left by the case before would count as waiting, and IBBSMOVE.BAT would not run, so
    // its failure could not be reported.
    unlink((dir / "OUTZIP/NODE1.ZIP").c_str());
    // Removed each time and put back only when the case wants it, so that "PKZIP missing" really
    // finds no program.
    unlink((dir / "bin/pkzip").c_str());
    if (c.zip_present) StandInZip();
    MoveBatch(c.move_exit);
    env.Set("STANDIN_EXIT", c.zip_exit);
    // Written anew for each case, because a successful zip moves it out of OUTFILES and an empty
    // OUTFILES ends the send at once.
    testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game");
    transport::SendOutboundPacket(link, transport::HubDestination(link), true);
    std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find(testkit::CrLf(c.report))) << log;
    EXPECT_EQ(std::string::npos, log.find("SeCret7"));
  }
}

TEST_F(Outbound, MissingInterpreterIsReported) {
  // Batch files are run through the interpreter SHELL names. Without it IBBSMOVE.BAT cannot start,
  // and that shows up as a DOS error rather than an errorlevel.
  env.Set("SHELL", std::nullopt);
  testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game");
  transport::SendOutboundPacket(link, transport::HubDestination(link), true);
  EXPECT_NE(std::string::npos, LogText().find("  Error executing IBBSMOVE.BAT\r\n"));
  EXPECT_NE(std::string::npos, LogText().find("  DOS error  = File not found\r\n"));
}

// A blank inside an argument would turn it into two on the command line: "pw C:\X.ZIP" would
// become the password pw and a packet name C:\X.ZIP. Such a value is reported and the program
// concerned is not run.
TEST_F(Outbound, ArgumentsThatWouldSplitAreNotPassed) {
  struct Case {
    const char* what;
    std::string password;
    std::string to;
    std::string reason;
  } cases[] = {
      {"password with a blank", "pw C:\\X.ZIP", "1:100/1",
       "  Reason      = the zip password holds a blank, a tab or a NUL character; PKZIP.EXE was not run"},
      {"address with a blank", "SeCret7", "1:100/1 extra",
       "  Reason     = the address holds a blank, a tab or a NUL character; IBBSMOVE.BAT was not run"},
      {"empty address", "SeCret7", "", "  Reason     = the address is empty; IBBSMOVE.BAT was not run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((dir / "LYNTER.LOG").c_str());
    unlink((dir / "calls").c_str());
    // With the old packet still there the send would stop after zipping, and the bad address would
    // not be reached.
    unlink((dir / "OUTZIP/NODE1.ZIP").c_str());
    link.Config.ZipPassword = c.password;
    // Set before HubDestination is called below, which takes the address from the configuration.
    link.Config.ToAddress = c.to;
    testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game");
    transport::SendOutboundPacket(link, transport::HubDestination(link), true);
    EXPECT_NE(std::string::npos, LogText().find(c.reason + "\r\n")) << LogText();
    for (const std::string& call : Calls()) EXPECT_EQ(std::string::npos, call.find("extra"));
    EXPECT_EQ(std::string::npos, LogText().find(c.password));
    EXPECT_FALSE(testkit::Exists(dir / "X.ZIP"));
    // Only the password case keeps PKZIP from running. A bad address is reported for IBBSMOVE.BAT,
    // so those cases may hold a PKZIP call.
    if (c.reason.find("PKZIP") != std::string::npos) {
      EXPECT_TRUE(Calls().empty());
      EXPECT_TRUE(testkit::Exists(dir / "OUTFILES/ORB07.DAT"));  // nothing was moved anywhere
    }
  }
}

// Adds nothing to Outbound; it gives the ROUTE.CFG tests a suite name of their own.
class Broadcast : public Outbound {};

TEST_F(Broadcast, OnePacketPerNodeLine) {
  // Two of these eight lines send a packet. Blanks around a field are trimmed, so "  1:100/2 ;
  // NODE2  " gives 1:100/2 and NODE2, and a third field is dropped. Lines without a semicolon,
  // with an empty address or with an empty name are passed over.
  testkit::WriteFile(dir / "ROUTE.CFG", testkit::CrLf({"; the nodes", "", "1:100/9", "  1:100/2 ;  NODE2  ", ";x;y",
                                                        "1:100/3;node3;ignored", " ; NOADDR", "1:100/4;"}));
  testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game");
  transport::BroadcastToNodes(link);
  const std::string p2 = PacketDos("NODE2");
  const std::string p3 = PacketDos("node3");
  // A PKZIP that is not the kit's own zips OUTFILES\ for each node in turn.
  EXPECT_EQ(std::vector<std::string>({"pkzip|-A|-SSeCret7|" + p2 + "|OUTFILES\\*.*", "IBBSMOVE.BAT|" + p2 + "|1:100/2",
                                      "pkzip|-A|-SSeCret7|" + p3 + "|OUTFILES\\*.*", "IBBSMOVE.BAT|" + p3 + "|1:100/3"}),
            Calls());
  EXPECT_FALSE(testkit::Exists(dir / "OUTZIP/BROADCST.$$$"));
  std::vector<std::string> log = Log();
  EXPECT_EQ("Begin sending packets to all Nodes in ROUTE.CFG", log.front());
  EXPECT_EQ("Finished sending packets to all Nodes in ROUTE.CFG", log.back());
  EXPECT_EQ("Creating outbound packet " + p2 + " for 1:100/2", log[1]);
  // PKZIP gets -A here, not -M, since the files must still be there for the next node. Emptying
  // OUTFILES is therefore a step of the broadcast itself, after the last node.
  EXPECT_TRUE(testkit::ListDir(dir / "OUTFILES").empty());
  // The key's third line is the receiver, so the key has to be written again for each node; a
  // shared one would name 1:100/2 here.
  EXPECT_EQ("SeCret7\r\n1:100/7\r\n1:100/3\r\n", ZipMember(dir / "OUTZIP/node3.ZIP", "IBBS.KEY", "SeCret7"));
  EXPECT_EQ("game", ZipMember(dir / "OUTZIP/NODE2.ZIP", "ORB07.DAT", "SeCret7"));
  // The node addresses and packet names of the broadcast must not end up in the configuration,
  // which still describes the hub.
  EXPECT_EQ("1:100/1", link.Config.ToAddress);
  EXPECT_EQ("NODE1", link.Config.SendFilename);
}

// A missing ROUTE.CFG keeps the files for a later run. An empty one counts as a list of no nodes,
// and OUTFILES is emptied, as OddRouteFiles shows.
TEST_F(Broadcast, WithoutRouteCfgNothingIsSentOrDeleted) {
  testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game");
  transport::BroadcastToNodes(link);
  EXPECT_EQ(std::vector<std::string>({"Begin sending packets to all Nodes in ROUTE.CFG",
                                      " ERROR - ROUTE.CFG does NOT exist!",
                                      "Finished sending packets to all Nodes in ROUTE.CFG"}),
            Log());
  EXPECT_EQ(std::vector<std::string>{"ORB07.DAT"}, testkit::ListDir(dir / "OUTFILES"));
}

TEST_F(Broadcast, EmptyOutfilesLogsOnlyBeginAndFinish) {
  testkit::WriteFile(dir / "ROUTE.CFG", testkit::CrLf({"1:100/2;NODE2"}));
  transport::BroadcastToNodes(link);
  EXPECT_EQ(2u, Log().size());
  EXPECT_TRUE(Calls().empty());
}

// A line with a blank or tab inside a field is logged and skipped, and the lines after it still
// count. What follows a Ctrl-Z is not read, and a 300-character address sends nothing without
// disturbing the next line.
TEST_F(Broadcast, OddRouteFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> packets;  // names in OUTZIP\ afterwards
    const char* error;                 // a line the log must hold, or ""
  };
  const std::vector<Case> cases = {
      {"empty file", "", {}, ""},
      {"binary", std::string("\x00\x01;\xff\r\n\x1A" "1:1/1;AFTER\r\n", 14), {}, ""},
      {"no line end", "1:100/2;NODE2", {"NODE2.ZIP"}, ""},
      {"LF line ends", "1:100/2;NODE2\n1:100/3;NODE3\n", {"NODE2.ZIP", "NODE3.ZIP"}, ""},
      {"blank inside the name", "1:100/2;NODE 2\r\n1:100/3;NODE3\r\n", {"NODE3.ZIP"},
       " ERROR - ROUTE.CFG line skipped, a blank or tab inside its address or packet name: 1:100/2;NODE 2"},
      {"tab at the end of the address", "1:100/2\t;NODE2\r\n", {},
       " ERROR - ROUTE.CFG line skipped, a blank or tab inside its address or packet name: 1:100/2\t;NODE2"},
      {"line of 300 characters", std::string(300, 'a') + ";N\r\n1:100/3;NODE3\r\n", {"NODE3.ZIP"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((dir / "LYNTER.LOG").c_str());
    // The directory is compared as a whole below, so packets of the case before must be gone.
    for (const std::string& f : testkit::ListDir(dir / "OUTZIP")) unlink((dir / "OUTZIP/" + f).c_str());
    testkit::WriteFile(dir / "ROUTE.CFG", c.bytes);
    testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game");
    transport::BroadcastToNodes(link);
    EXPECT_EQ(c.packets, testkit::ListDir(dir / "OUTZIP"));
    if (*c.error) {
      EXPECT_NE(std::string::npos, LogText().find(std::string(c.error) + "\r\n")) << LogText();
    }
    // Holds for all cases, also those in which no line led to a packet.
    EXPECT_TRUE(testkit::ListDir(dir / "OUTFILES").empty());
  }
}

}  // namespace
