#include <gtest/gtest.h>

#include "fixture.h"
#include "link/transport/digest.h"
#include "link/transport/inbound.h"

namespace {


class Inbound : public transport_test::GameDir {
 protected:
  void SetUp() override {
    GameDir::SetUp();
    NodeSettings();
    StandInUnzip();
    testkit::MakeDirs(dir / "in");
  }
  // The key's three lines are password, sender and receiver, the receiver fixed to the address
  // NodeSettings gives this BBS. This password is separate from the one MakeZip locks the archive
  // with, so a test can make either one wrong alone.
  std::string Key(const std::string& password, const std::string& from) {
    return password + "\r\n" + from + "\r\n1:100/7\r\n";
  }
  std::string packet() const { return "IN\\NODE1.ZIP"; }
};

TEST_F(Inbound, ValidPacket) {
  MakeZip(dir / "in/NODE1.ZIP", {{"ORB07.DAT", "d"}, {"ORB07.LOG", "l"}, {"IBBS.KEY", Key("SeCret7", "1:100/1")}},
          "SeCret7");
  transport::GetInboundPacket(link, packet());
  // The whole log is compared, so an extra or reordered line fails as well.
  EXPECT_EQ(std::vector<std::string>({"Getting inbound packet IN\\NODE1.ZIP",
                                      " Copying IN\\NODE1.ZIP to INZIP\\NODE1.ZIP",
                                      " Unzipping INZIP\\NODE1.ZIP to INFILES\\",
                                      " Valid Key. Packet from 1:100/1. Deleting IN\\NODE1.ZIP",
                                      "Finished getting inbound packet IN\\NODE1.ZIP"}),
            Log());
  // The password does reach the archiver, joined to -S in one argument, although the log above
  // shows none of it.
  EXPECT_EQ(std::vector<std::string>{"pkunzip|-E|-O|-SSeCret7|INZIP\\NODE1.ZIP|INFILES\\"}, Calls());
  EXPECT_FALSE(testkit::Exists(dir / "in/NODE1.ZIP"));
  EXPECT_TRUE(testkit::ListDir(dir / "INZIP").empty());
  // IBBS.KEY was unzipped with the others but is gone once checked; the game files alone stay for
  // the run.
  EXPECT_EQ(std::vector<std::string>({"ORB07.DAT", "ORB07.LOG"}), testkit::ListDir(dir / "INFILES"));
  EXPECT_EQ("1:100/7", link.Config.FromAddress);  // still this BBS's own address
}

// Info-ZIP stores Unix permissions and restores them on extraction, so the 0755 given here would
// come back with the file unless the inbound code cleared the execute bits. The zip is made by
// hand because MakeZip offers no way to set a mode.
TEST_F(Inbound, NothingUnpackedIsExecutable) {
  testkit::TempDir src("x");
  testkit::WriteFile(src / "LAU.EXE", "#!/bin/sh\n", 0755);
  testkit::WriteFile(src / "IBBS.KEY", Key("SeCret7", "1:100/1"));
  testkit::RunOptions o;
  o.bin_first_on_path = false;
  ASSERT_EQ(0, testkit::Run("/usr/bin/zip", {"-q", "-j", "-P", "SeCret7", dir / "in/NODE1.ZIP", src / "LAU.EXE",
                                             src / "IBBS.KEY"},
                            o)
                   .exit_code);
  transport::GetInboundPacket(link, packet());
  // Mode gives -1 for a missing file, which has every execute bit set, so existence is settled
  // first to keep the next check's failure meaningful.
  ASSERT_TRUE(testkit::Exists(dir / "INFILES/LAU.EXE"));
  EXPECT_EQ(0, Mode(dir / "INFILES/LAU.EXE") & 0111);
}

TEST_F(Inbound, WrongPasswordIsRefusedWithoutShowingThePassword) {
  MakeZip(dir / "in/NODE1.ZIP", {{"ORB07.DAT", "d"}, {"IBBS.KEY", Key("Other", "1:100/1")}}, "Other");
  testkit::WriteFile(dir / "INFILES/LEFTOVER.TXT", "x");
  transport::GetInboundPacket(link, packet());
  EXPECT_EQ(std::vector<std::string>({"Getting inbound packet IN\\NODE1.ZIP",
                                      " Copying IN\\NODE1.ZIP to INZIP\\NODE1.ZIP",
                                      " Unzipping INZIP\\NODE1.ZIP to INFILES\\",
                                      "  Error unzipping INZIP\\NODE1.ZIP",
                                      "  Command       = PKUNZIP.EXE-E -O -S INZIP\\NODE1.ZIP INFILES\\",
                                      "  DOS error     = No error",
                                      "  PKUNZIP error = Error in ZIP file",
                                      " Invalid or no key found in IN\\NODE1.ZIP",
                                      "Finished getting inbound packet IN\\NODE1.ZIP"}),
            Log());
  // The logged command keeps a bare -S where the password stood; searching the whole text covers
  // the other lines as well.
  EXPECT_EQ(std::string::npos, LogText().find("SeCret7"));
  EXPECT_TRUE(testkit::Exists(dir / "in/NODE1.ZIP"));
  EXPECT_TRUE(testkit::Exists(dir / "INZIP/NODE1.ZIP"));  // kept for another try
  EXPECT_TRUE(testkit::ListDir(dir / "INFILES").empty());
  EXPECT_EQ("1:100/7", link.Config.FromAddress);
}

// Here the archive opens and the missing key alone causes the refusal. Index 3 directly follows
// the "Unzipping" line, so no error lines were logged in between.
TEST_F(Inbound, PacketWithoutKeyIsRefused) {
  MakeZip(dir / "in/NODE1.ZIP", {{"ORB07.DAT", "d"}}, "SeCret7");
  transport::GetInboundPacket(link, packet());
  EXPECT_EQ(" Invalid or no key found in IN\\NODE1.ZIP", Log().at(3));
  EXPECT_TRUE(testkit::Exists(dir / "in/NODE1.ZIP"));
  EXPECT_TRUE(testkit::ListDir(dir / "INZIP").empty());  // it unzipped; only the packet is kept
  EXPECT_TRUE(testkit::ListDir(dir / "INFILES").empty());
}

// Tells apart the two ways an unzip can fail. When the program ran, the DOS line says "No error"
// and the exit code picks the PKUNZIP text; when it could not be started, the DOS line carries the
// error and the PKUNZIP line stays at "No error".
TEST_F(Inbound, UnzipFailureReportsTable) {
  struct Case {
    const char* what;
    bool standin;
    const char* exit_code;
    const char* dos_line;
    const char* unzip_line;
  } cases[] = {
      {"warning", true, "1", "  DOS error     = No error", "  PKUNZIP error = Warning error (such as failed CRC check)"},
      {"disk full", true, "50", "  DOS error     = No error", "  PKUNZIP error = Disk full"},
      {"not found", false, "0", "  DOS error     = File not found", "  PKUNZIP error = No error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((dir / "LYNTER.LOG").c_str());
    unlink((dir / "bin/pkunzip").c_str());
    if (c.standin) StandInUnzip();
    setenv("STANDIN_EXIT", c.exit_code, 1);
    MakeZip(dir / "in/NODE1.ZIP", {{"IBBS.KEY", Key("SeCret7", "1:100/1")}}, "SeCret7");
    transport::GetInboundPacket(link, packet());
    std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 7u);
    EXPECT_EQ("  Error unzipping INZIP\\NODE1.ZIP", log[3]);
    EXPECT_EQ(c.dos_line, log[5]);
    EXPECT_EQ(c.unzip_line, log[6]);
    EXPECT_EQ(std::string::npos, LogText().find("SeCret7"));
    // A failed unzip leaves its working copy in INZIP\, which the next row would otherwise meet as
    // a stale archive. Removing a file that is already gone merely fails.
    unlink((dir / "INZIP/NODE1.ZIP").c_str());
    unlink((dir / "in/NODE1.ZIP").c_str());
  }
}

// On a command line the blank would end the -S argument after "pw", and C:\OTHER.ZIP would then
// stand where PKUNZIP expects the archive. The packet is refused with "Invalid parameter" before
// any program starts.
TEST_F(Inbound, PasswordThatWouldSplitIntoWordsIsNotPassed) {
  link.Config.ZipPassword = "pw C:\\OTHER.ZIP";
  MakeZip(dir / "in/NODE1.ZIP", {{"IBBS.KEY", Key("pw C:\\OTHER.ZIP", "1:100/1")}}, "pw");
  transport::GetInboundPacket(link, packet());
  EXPECT_TRUE(Calls().empty());
  std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ("  Command       = PKUNZIP.EXE-E -O -S INZIP\\NODE1.ZIP INFILES\\", log[4]);
  EXPECT_EQ("  DOS error     = Invalid parameter", log[5]);
  // This line takes the place of the PKUNZIP error, as there is no exit code to report. It
  // describes the password without quoting it.
  EXPECT_EQ("  Reason        = the zip password holds a blank, a tab or a NUL character; PKUNZIP.EXE was not run",
            log[6]);
  EXPECT_EQ(std::string::npos, LogText().find("OTHER"));
  EXPECT_TRUE(testkit::Exists(dir / "in/NODE1.ZIP"));
}

TEST_F(Inbound, MissingPacketAndFailedCopy) {
  transport::GetInboundPacket(link, "IN\\NONE.ZIP");
  EXPECT_EQ(std::vector<std::string>{"Inbound packet IN\\NONE.ZIP not found."}, Log());
  unlink((dir / "LYNTER.LOG").c_str());
  testkit::WriteFile(dir / "INZIP/NODE1.ZIP", "x");
  transport::GetInboundPacket(link, "INZIP\\NODE1.ZIP");
  EXPECT_EQ(std::vector<std::string>({"Getting inbound packet INZIP\\NODE1.ZIP",
                                      " Copying INZIP\\NODE1.ZIP to INZIP\\NODE1.ZIP", "  Error code 1 copying file."}),
            Log());
  EXPECT_TRUE(Calls().empty());
}

// The working copy takes the extension .ZIP whatever the packet is called, while the deletion
// after acceptance goes by the delivered name.
TEST_F(Inbound, PacketOfAnotherExtensionGetsZipCopy) {
  MakeZip(dir / "in/NODE1.PKT", {{"IBBS.KEY", Key("SeCret7", "1:100/1")}}, "SeCret7");
  transport::GetInboundPacket(link, "IN\\NODE1.PKT");
  EXPECT_EQ(" Copying IN\\NODE1.PKT to INZIP\\NODE1.ZIP", Log().at(1));
  EXPECT_FALSE(testkit::Exists(dir / "in/NODE1.PKT"));
}

// Two packets one after the other, as a wildcard inbound run takes them: the first packet's files are
// still in INFILES\ while the second is unzipped and checked.
TEST_F(Inbound, TwoPacketsInARow) {
  // ORB02.DAT is in both packets, so four files end up as three names. The senders differ from
  // each other and from the configured ToAddress, yet the ORB files of both are taken.
  MakeZip(dir / "in/A.ZIP", {{"ORB01.DAT", "a1"}, {"ORB02.DAT", "a2"}, {"IBBS.KEY", Key("SeCret7", "1:1/1")}},
          "SeCret7");
  MakeZip(dir / "in/B.ZIP", {{"ORB02.DAT", "b2"}, {"ORB03.DAT", "b3"}, {"IBBS.KEY", Key("SeCret7", "1:1/2")}},
          "SeCret7");
  transport::GetInboundPacket(link, "IN\\A.ZIP");
  transport::GetInboundPacket(link, "IN\\B.ZIP");
  EXPECT_EQ(std::vector<std::string>({"ORB01.DAT", "ORB02.DAT", "ORB03.DAT"}), testkit::ListDir(dir / "INFILES"));
  EXPECT_EQ("b2", testkit::ReadFile(dir / "INFILES/ORB02.DAT"));  // the later packet's file wins
  EXPECT_EQ("1:100/7", link.Config.FromAddress);
  EXPECT_TRUE(testkit::ListDir(dir / "in").empty());
  EXPECT_FALSE(testkit::Exists(dir / "INFILES/.HELD"));

  // A third packet without a key empties INFILES\ and stays where it was delivered.
  MakeZip(dir / "in/C.ZIP", {{"ORB09.DAT", "c9"}}, "SeCret7");
  transport::GetInboundPacket(link, "IN\\C.ZIP");
  EXPECT_TRUE(testkit::ListDir(dir / "INFILES").empty());
  EXPECT_EQ(std::vector<std::string>{"C.ZIP"}, testkit::ListDir(dir / "in"));
}

// An archive left in INZIP\ by an earlier run is tried again, but only files under a key of their own
// reach the run.
TEST_F(Inbound, StaleArchiveNeedsItsOwnKey) {
  // The archive is locked with the right password, so it unzips without trouble and the missing
  // key alone decides against it.
  MakeZip(dir / "INZIP/OLD.ZIP", {{"ORB05.DAT", "planted"}, {"WINNERS.ORB", "planted"}}, "SeCret7");
  MakeZip(dir / "in/NODE1.ZIP", {{"ORB07.DAT", "d"}, {"IBBS.KEY", Key("SeCret7", "1:100/1")}}, "SeCret7");
  transport::GetInboundPacket(link, packet());
  // The delivered packet is unzipped before the stale archive, but its own verdict is logged last,
  // after the stale one has been settled.
  EXPECT_EQ(std::vector<std::string>({"Getting inbound packet IN\\NODE1.ZIP",
                                      " Copying IN\\NODE1.ZIP to INZIP\\NODE1.ZIP",
                                      " Unzipping INZIP\\NODE1.ZIP to INFILES\\",
                                      " Unzipping INZIP\\OLD.ZIP to INFILES\\",
                                      " No valid key of its own in INZIP\\OLD.ZIP. Its files were discarded.",
                                      " Valid Key. Packet from 1:100/1. Deleting IN\\NODE1.ZIP",
                                      "Finished getting inbound packet IN\\NODE1.ZIP"}),
            Log());
  // Discarding is done per archive: ORB05.DAT and WINNERS.ORB are gone while the delivered
  // packet's file stays. Unlike a refused delivery, the stale archive is deleted as well.
  EXPECT_EQ(std::vector<std::string>{"ORB07.DAT"}, testkit::ListDir(dir / "INFILES"));
  EXPECT_TRUE(testkit::ListDir(dir / "INZIP").empty());
}

TEST_F(Inbound, StaleArchiveWithItsOwnKeyIsTakenIn) {
  MakeZip(dir / "INZIP/OLD.ZIP", {{"ORB05.DAT", "old"}, {"IBBS.KEY", Key("SeCret7", "1:100/2")}}, "SeCret7");
  // Read before the call, which deletes the archive on acceptance. The later delivery must match
  // it byte for byte, as a zip made anew could differ and have another digest.
  const std::string old_bytes = testkit::ReadFile(dir / "INZIP/OLD.ZIP");
  MakeZip(dir / "in/NODE1.ZIP", {{"ORB07.DAT", "d"}, {"IBBS.KEY", Key("SeCret7", "1:100/1")}}, "SeCret7");
  transport::GetInboundPacket(link, packet());
  EXPECT_EQ(std::vector<std::string>({"ORB05.DAT", "ORB07.DAT"}), testkit::ListDir(dir / "INFILES"));
  // Index 4 follows the two "Unzipping" lines, so accepting the stale archive adds no line of its
  // own, and the sender named is the delivered packet's, not 1:100/2.
  EXPECT_EQ(" Valid Key. Packet from 1:100/1. Deleting IN\\NODE1.ZIP", Log().at(4));
  EXPECT_EQ("1:100/7", link.Config.FromAddress);
  // Both are remembered: the packet the stale archive came from, should the mailer still hold it, is not
  // taken in a second time.
  EXPECT_EQ(2u, testkit::SplitCrLf(testkit::ReadFile(dir / "LYNTER.DIG")).size());
  testkit::WriteFile(dir / "in/OLD.ZIP", old_bytes);
  transport::GetInboundPacket(link, "IN\\OLD.ZIP");
  EXPECT_EQ(" Packet IN\\OLD.ZIP was already accepted. Deleting it.", Log().at(Log().size() - 2));
}

// A packet accepted although its unzip reported an error (its key came through) leaves its working copy
// in INZIP\; the next packet must not unzip that copy and take its files in a second time.
TEST_F(Inbound, StaleCopyOfAnAcceptedPacketIsNotTakenInTwice) {
  MakeZip(dir / "in/NODE1.ZIP", {{"SCORE01.ORB", "5\r\nAnn\r\nX\r\n"}, {"IBBS.KEY", Key("SeCret7", "1:100/1")}},
          "SeCret7");
  setenv("STANDIN_EXIT", "1", 1);
  transport::GetInboundPacket(link, packet());
  unsetenv("STANDIN_EXIT");
  ASSERT_EQ(std::vector<std::string>{"SCORE01.ORB"}, testkit::ListDir(dir / "INFILES"));
  ASSERT_EQ(std::vector<std::string>{"NODE1.ZIP"}, testkit::ListDir(dir / "INZIP"));
  // With the file removed, as at the end of a run, finding SCORE01.ORB again below could only mean
  // a second unpacking.
  unlink((dir / "INFILES/SCORE01.ORB").c_str());
  unlink((dir / "LYNTER.LOG").c_str());

  MakeZip(dir / "in/NODE2.ZIP", {{"ORB07.DAT", "d"}, {"IBBS.KEY", Key("SeCret7", "1:100/2")}}, "SeCret7");
  transport::GetInboundPacket(link, "IN\\NODE2.ZIP");
  // The stale copy is recognised by its digest after the new packet is copied and before anything
  // is unzipped.
  EXPECT_EQ(std::vector<std::string>({"Getting inbound packet IN\\NODE2.ZIP",
                                      " Copying IN\\NODE2.ZIP to INZIP\\NODE2.ZIP",
                                      " Packet INZIP\\NODE1.ZIP was already accepted. Deleting it.",
                                      " Unzipping INZIP\\NODE2.ZIP to INFILES\\",
                                      " Valid Key. Packet from 1:100/2. Deleting IN\\NODE2.ZIP",
                                      "Finished getting inbound packet IN\\NODE2.ZIP"}),
            Log());
  EXPECT_EQ(std::vector<std::string>{"ORB07.DAT"}, testkit::ListDir(dir / "INFILES"));
  EXPECT_TRUE(testkit::ListDir(dir / "INZIP").empty());
  EXPECT_EQ(2u, Calls().size());  // NODE1.ZIP was unzipped once
}

// The delivered packet's key cannot vouch for a stale archive, nor a stale key for the delivered packet.
TEST_F(Inbound, StaleKeyDoesNotValidateTheDeliveredPacket) {
  // The stale archive holds nothing but a valid key and the delivered packet has none. Both unzip
  // into INFILES\, so a check of that directory after both would wrongly pass the delivered
  // packet.
  MakeZip(dir / "INZIP/OLD.ZIP", {{"IBBS.KEY", Key("SeCret7", "1:100/2")}}, "SeCret7");
  MakeZip(dir / "in/NODE1.ZIP", {{"ORB07.DAT", "forged"}}, "SeCret7");
  transport::GetInboundPacket(link, packet());
  EXPECT_EQ(" Invalid or no key found in IN\\NODE1.ZIP", Log().at(4));
  EXPECT_TRUE(testkit::Exists(dir / "in/NODE1.ZIP"));
  EXPECT_TRUE(testkit::ListDir(dir / "INFILES").empty());
}

}  // namespace

namespace {

// The third message is 56 bytes long: with one padding byte and the 8-byte length it comes to 65,
// one more than a 64-byte block, so it exercises the step to a second block.
TEST(PacketDigest, KnownVectors) {
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", transport::Sha256Hex(""));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", transport::Sha256Hex("abc"));
  EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            transport::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
}

// A mailer delivering the same packet twice: the second copy is deleted unopened.
TEST_F(Inbound, SecondCopyOfAnAcceptedPacketIsDeleted) {
  MakeZip(dir / "in/NODE1.ZIP", {{"SCORE01.ORB", "5\r\nAnn\r\nX\r\n"}, {"IBBS.KEY", Key("SeCret7", "1:100/1")}},
          "SeCret7");
  const std::string bytes = testkit::ReadFile(dir / "in/NODE1.ZIP");
  transport::GetInboundPacket(link, packet());
  ASSERT_EQ(std::vector<std::string>{"SCORE01.ORB"}, testkit::ListDir(dir / "INFILES"));
  // The digest covers the packet file's bytes as delivered, not its name or its members, and is
  // stored as one line of lowercase hex.
  EXPECT_EQ(transport::Sha256Hex(bytes) + "\r\n", testkit::ReadFile(dir / "LYNTER.DIG"));
  unlink((dir / "INFILES/SCORE01.ORB").c_str());

  // Same bytes under another name and extension: recognition must not depend on what the mailer
  // calls the file.
  testkit::WriteFile(dir / "in/NODE1.001", bytes);
  transport::GetInboundPacket(link, "IN\\NODE1.001");
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 3u);
  // The log still holds the first delivery's lines, so the last three are compared. None of them
  // speaks of copying or unzipping.
  EXPECT_EQ(std::vector<std::string>({"Getting inbound packet IN\\NODE1.001",
                                      " Packet IN\\NODE1.001 was already accepted. Deleting it.",
                                      "Finished getting inbound packet IN\\NODE1.001"}),
            std::vector<std::string>(log.end() - 3, log.end()));
  EXPECT_TRUE(testkit::ListDir(dir / "in").empty());
  EXPECT_TRUE(testkit::ListDir(dir / "INFILES").empty());
  EXPECT_EQ(1u, Calls().size());  // unzipped once

  // A refused packet is not remembered: once the sysop mends the password it is taken in.
  MakeZip(dir / "in/NODE2.ZIP", {{"ORB01.DAT", "d"}, {"IBBS.KEY", Key("Wrong", "1:100/2")}}, "SeCret7");
  // The archive opens with the right password, but the key's first line says "Wrong", so it is
  // refused at the key check. The count stays at 1, the line of the first packet.
  transport::GetInboundPacket(link, "IN\\NODE2.ZIP");
  EXPECT_EQ(1u, testkit::SplitCrLf(testkit::ReadFile(dir / "LYNTER.DIG")).size());
}

}  // namespace
