// A packet made and taken in by the project's own archivers, when the build has them.
#include <gtest/gtest.h>

#include "fixture.h"
#include "packets.h"
#include "link/transport/inbound.h"
#include "link/transport/outbound.h"

namespace {


class RealArchivers : public transport_test::GameDir {
 protected:
  void SetUp() override {
    GameDir::SetUp();
    const std::string bin = testkit::BinDir();
    // GTEST_SKIP returns from SetUp and the test body does not run, so the lines below may rely on
    // both programs.
    if (!testkit::Exists(bin + "/pkzip") || !testkit::Exists(bin + "/pkunzip"))
      GTEST_SKIP() << "pkzip and pkunzip are not built";
    // The build's directory comes first so that its pkzip and pkunzip are found before others of
    // that name.
    env.Set("PATH", bin + ":/usr/bin:/bin");
    NodeSettings();
    MoveBatch();
  }
};

TEST_F(RealArchivers, PacketGoesOutAndComesBackIn) {
  testkit::WriteFile(dir / "OUTFILES/ORB07.DAT", "game\r\n");
  testkit::WriteFile(dir / "OUTFILES/SCORE08.ORB", "score\r\n");
  transport::SendOutboundPacket(link, transport::HubDestination(link), true);
  ASSERT_TRUE(testkit::Exists(dir / "OUTZIP/NODE1.ZIP")) << LogText();
  EXPECT_EQ(std::string::npos, LogText().find("Error")) << LogText();
  EXPECT_TRUE(testkit::ListDir(dir / "OUTFILES").empty());
  EXPECT_EQ("SeCret7\r\n1:100/7\r\n1:100/1\r\n", ZipMember(dir / "OUTZIP/NODE1.ZIP", "IBBS.KEY", "SeCret7"));

  // The same packet, delivered back to this directory, with the receiver's settings.
  testkit::MakeDirs(dir / "in");
  ASSERT_EQ(0, rename((dir / "OUTZIP/NODE1.ZIP").c_str(), (dir / "in/NODE1.ZIP").c_str()));
  // The key in the packet names 1:100/7 as its sender, so the hub address is changed to match it.
  link.Config.ToAddress = "1:100/7";  // the sender is this node's hub
  transport::InboundPacket p = transport::GetInboundPacket(link, "IN\\NODE1.ZIP", transport::Receiver::Node);
  EXPECT_EQ(transport::InboundResult::Accepted, p.result);
  EXPECT_EQ("1:100/7", p.sender);
  // One more line follows this one in the log, hence size() - 2.
  EXPECT_EQ(" Valid Key. Packet from 1:100/7. Deleting IN\\NODE1.ZIP", Log().at(Log().size() - 2)) << LogText();
  // IBBS.KEY was in the packet too but is not left among the game's files.
  EXPECT_EQ(std::vector<std::string>({"ORB07.DAT", "SCORE08.ORB"}), testkit::ListDir(dir / "INFILES"));
  // The delivered packet waits until the run has made the import durable.
  EXPECT_TRUE(testkit::Exists(dir / "in/NODE1.ZIP"));
  // Deletes the delivered packet, which the caller must do only after the import; the imported
  // files stay.
  transport::ReleaseInboundPacket(p);
  EXPECT_FALSE(testkit::Exists(dir / "in/NODE1.ZIP"));
  EXPECT_TRUE(testkit::ListDir(dir / "INZIP").empty());
  EXPECT_EQ("game\r\n", testkit::ReadFile(dir / "INFILES/ORB07.DAT"));
}

TEST_F(RealArchivers, WrongPasswordIsRefused) {
  // The packet is zipped with "Other", while the configured password is SeCret7. It is refused as
  // a wrong zip password, and no file of it may reach INFILES, not even the ORB07.DAT that came
  // with the key.
  station::MakePacketRefusedBy("SeCret7", station::Maker::InfoZip,
                               {{"ORB07.DAT", "d"}, {"IBBS.KEY", "Other\r\n1:1/1\r\n1:1/2\r\n"}}, dir / "in.zip", "Other");
  testkit::MakeDirs(dir / "in");
  ASSERT_EQ(0, rename((dir / "in.zip").c_str(), (dir / "in/NODE1.ZIP").c_str()));
  EXPECT_EQ(transport::InboundResult::Refused,
            transport::GetInboundPacket(link, "IN\\NODE1.ZIP", transport::Receiver::Node).result);
  EXPECT_NE(std::string::npos,
            LogText().find(" Invalid or no key found in IN\\NODE1.ZIP (wrong zip password); moved to BAD\\NODE1.ZIP\r\n"))
      << LogText();
  EXPECT_EQ(std::string::npos, LogText().find("SeCret7"));
  EXPECT_TRUE(testkit::ListDir(dir / "INFILES").empty());
  EXPECT_TRUE(testkit::ListDir(dir / "INZIP").empty());
  EXPECT_FALSE(testkit::Exists(dir / "in/NODE1.ZIP"));
  // A refused packet is kept under BAD, not deleted, and is gone from the inbound directory, so
  // the next run does not meet it again.
  EXPECT_TRUE(testkit::Exists(dir / "BAD/NODE1.ZIP"));
}

}  // namespace
