// Signed packets through lynter: KEYGEN and TRUST, LYNTER.CFG, a node and a hub that require a
// signature, and a node whose hub is a DOS program that passes on the nodes' keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "link/transport/digest.h"
#include "link/transport/signing.h"
#include "packets.h"
#include "station.h"
#include "testkit.h"

namespace {

using station::Contains;
using station::Station;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

int ModeOf(const std::string& host_path) {
  struct stat st{};
  return ::stat(host_path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The public key that KEYGEN shows in its TRUST line.
std::string KeyGen(const Station& bbs) {
  testkit::RunResult r = bbs.Lynter({"KEYGEN"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string prefix = "  lynter TRUST " + bbs.from_address + " ";
  size_t at = r.out.find(prefix);
  if (at == std::string::npos) {
    ADD_FAILURE() << r.out;
    return "";
  }
  return r.out.substr(at + prefix.size(), r.out.find('\n', at) - at - prefix.size());
}

// IBBS.SIG for the files as a BBS with this seed signs them.
std::string Sign(const std::string& seed, const Files& files) {
  testkit::TempDir stage("sign");
  for (const auto& [name, bytes] : files) testkit::WriteFile(stage / name, bytes);
  const std::string dir = station::DosPath(stage.path) + "\\";
  std::string digest;
  EXPECT_EQ(transport::ContentDigest(dir, transport::PacketFiles(dir), digest), 0);
  return transport::SignatureFile(seed, digest);
}

const std::string kHubSeed(32, 'h');
const std::string kOtherSeed(32, 'm');

Files HubPacket(const std::string& from = "HUBADDR", const std::string& to = "NODE1ADDR") {
  return {{"IBBS.KEY", station::Key("Secret7", from, to)},
          {"ORB12.DAT", station::GameDat(5)},
          {"WINNERS.ORB", testkit::CrLf({"50", "Ann", "x"})}};
}

TEST(Keys, KeyGenAndTrustKeepLynterCfgToItsOwner) {
  Station node{"keys", "HUBADDR", "NODE1", "Secret7", "NODE1ADDR"};
  testkit::WriteLines(node.At("LYNTER.CFG"), {"; kept by the sysop"});
  const std::string key = KeyGen(node);
  ASSERT_EQ(key.size(), 44u);
  EXPECT_EQ(ModeOf(node.At("LYNTER.CFG")), 0600);
  const std::string cfg = testkit::ReadFile(node.At("LYNTER.CFG"));
  Lines lines = testkit::SplitCrLf(cfg);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "; kept by the sysop");
  ASSERT_EQ(lines[1].rfind("SIGN ", 0), 0u);
  // The secret is never shown; a second KEYGEN keeps the key.
  testkit::RunResult again = node.Lynter({"KEYGEN"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out.find(lines[1].substr(5)), std::string::npos);
  EXPECT_NE(again.out.find("  lynter TRUST NODE1ADDR " + key + "\n"), std::string::npos) << again.out;
  EXPECT_EQ(testkit::ReadFile(node.At("LYNTER.CFG")), cfg);

  // TRUST adds a line, and replaces the line of the same address (written in another way).
  Station hub{"keyh", "HUBADDR", "HUB", "Secret7", "HUBADDR"};
  const std::string hub_key = KeyGen(hub);
  EXPECT_EQ(node.Lynter({"TRUST", "HUBADDR", key}).exit_code, 0);
  testkit::RunResult r = node.Lynter({"TRUST", "hubaddr", hub_key});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::SplitCrLf(testkit::ReadFile(node.At("LYNTER.CFG"))),
            (Lines{lines[0], lines[1], "TRUST hubaddr " + hub_key}));
  EXPECT_EQ(ModeOf(node.At("LYNTER.CFG")), 0600);

  const std::string before = testkit::ReadFile(node.At("LYNTER.CFG"));
  const std::pair<Lines, int> wrong[] = {
      {{"TRUST", "HUBADDR", "not-a-key"}, 1}, {{"TRUST", "HUBADDR", key.substr(0, 40)}, 1},
      {{"TRUST", "HUBADDR"}, 2},              {{"KEYGEN", "now"}, 2}};
  for (const auto& [args, code] : wrong) {
    SCOPED_TRACE(args.back());
    testkit::RunResult w = node.Lynter(args);
    EXPECT_EQ(w.exit_code, code);
    EXPECT_FALSE(w.err.empty());
    EXPECT_EQ(testkit::ReadFile(node.At("LYNTER.CFG")), before);
  }

  // A run narrows a LYNTER.CFG that others may read, and says so.
  ::chmod(node.At("LYNTER.CFG").c_str(), 0644);
  ASSERT_EQ(node.Lynter({"IN"}).exit_code, 0);
  EXPECT_EQ(ModeOf(node.At("LYNTER.CFG")), 0600);
  EXPECT_TRUE(Contains(node.Log(), " LYNTER.CFG holds the signing key and could be read by other users; now only its owner may read it"));
  EXPECT_EQ(testkit::ReadFile(node.At("LYNTER.CFG")), before);
}

// A bad line stops every run before anything is done: a TRUST line read wrong would let unsigned
// packets in. The secret is never quoted.
TEST(Keys, BadLineOfLynterCfgStopsTheRun) {
  const std::string secret = "c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0MTI=";
  const std::pair<Lines, std::string> cases[] = {
      {{"SIGN abc"}, "Error: Bad line 1 in LYNTER.CFG: SIGN takes this BBS's secret key as lynter KEYGEN wrote it"},
      {{"", "; note", "SIGN " + secret, "sign " + secret}, "Error: Bad line 4 in LYNTER.CFG: a second SIGN line"},
      {{"TRUST HUBADDR"}, "Error: Bad line 1 in LYNTER.CFG: TRUST takes an address and a public key (44 characters, "
                          "as lynter KEYGEN shows it)"},
      {{"DOSHUB MAYBE"}, "Error: Bad line 1 in LYNTER.CFG: DOSHUB takes YES or NO"},
      {{"COLOUR RED"}, "Error: Bad line 1 in LYNTER.CFG: no such setting: COLOUR"},
  };
  for (const auto& [lines, message] : cases) {
    SCOPED_TRACE(message);
    Station node{"badcfg", "HUBADDR", "NODE1", "Secret7", "NODE1ADDR"};
    testkit::WriteLines(node.At("LYNTER.CFG"), lines);
    testkit::RunResult r = node.Lynter({"OUT"});
    EXPECT_EQ(r.exit_code, 1);
    Lines log = node.Log();
    EXPECT_EQ(log, Lines{message});
    EXPECT_EQ(r.out.find(secret.substr(0, 20)), std::string::npos);
  }
}

// The hub's packet to a node that holds the hub's public key, and to one that does not.
struct SignedIn : ::testing::Test {
  Station node{"sigin", "HUBADDR", "NODE1", "Secret7", "NODE1ADDR"};
  void SetUp() override {
    REQUIRE_ARCHIVERS();
    testkit::WriteFile(node.At("WINNERS.ORB"), testkit::CrLf({"1", "Old", ""}));
  }
  void Trust(const std::string& seed) {
    ASSERT_EQ(node.Lynter({"TRUST", "HUBADDR", transport::PublicKeyText(transport::PublicKeyOf(seed))}).exit_code, 0);
  }
};

TEST_F(SignedIn, NodeWithTheHubsKeyTakesOnlyWhatTheHubSigned) {
  struct Case {
    const char* what;
    Files packet;
    std::string refusal;  // empty: taken in
  };
  Files good = HubPacket();
  good["IBBS.SIG"] = Sign(kHubSeed, good);
  Files unsigned_packet = HubPacket();
  Files forged = HubPacket();
  forged["IBBS.SIG"] = Sign(kOtherSeed, forged);
  Files changed = good;
  changed["WINNERS.ORB"] = testkit::CrLf({"99999", "Mallory", "x"});
  Files added = good;
  added["ORB13.DAT"] = station::GameDat(1);
  Files garbage = HubPacket();
  garbage["IBBS.SIG"] = "ED25519 nothing\r\nat all\r\n";
  Files other_node = HubPacket("HUBADDR", "NODE2ADDR");
  other_node["IBBS.SIG"] = Sign(kHubSeed, other_node);
  const std::string from = " Packet INBOUND\\HUB1.ZIP from HUBADDR refused";
  const Case cases[] = {
      {"signed by the hub", good, ""},
      {"unsigned", unsigned_packet, from + " (no signature)"},
      {"signed with another key", forged, from + " (bad signature)"},
      {"a member changed after signing", changed, from + " (bad signature)"},
      {"a member added after signing", added, from + " (bad signature)"},
      {"no signature in IBBS.SIG", garbage, from + " (bad signature)"},
      {"signed for another node", other_node, from + ": its key is for NODE2ADDR, not for this BBS NODE1ADDR"},
  };
  Trust(kHubSeed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(node.At("LYNTER.LOG").c_str());
    std::remove(node.At("BAD/HUB1.ZIP").c_str());
    station::MakePacket(station::Maker::Pkzip, c.packet, node.At("INBOUND/HUB1.ZIP"), "Secret7");
    const std::string bytes = testkit::ReadFile(node.At("INBOUND/HUB1.ZIP"));
    ASSERT_EQ(node.Lynter({"IN", "INBOUND\\*.ZIP"}).exit_code, 0);
    Lines log = node.Log();
    if (c.refusal.empty()) {
      EXPECT_TRUE(Contains(log, "Importing updated game 12")) << testkit::ReadFile(node.At("LYNTER.LOG"));
      EXPECT_EQ(testkit::ReadFile(node.At("WINNERS.ORB")), testkit::CrLf({"50", "Ann", "x"}));
      EXPECT_FALSE(testkit::Exists(node.At("IBBS.SIG")));
      std::remove(node.At("ORB12.DAT").c_str());
      testkit::WriteFile(node.At("WINNERS.ORB"), testkit::CrLf({"1", "Old", ""}));
    } else {
      EXPECT_TRUE(Contains(log, c.refusal + "; moved to BAD\\HUB1.ZIP")) << testkit::ReadFile(node.At("LYNTER.LOG"));
      int bad_lines = 0, taken_lines = 0;
      for (const std::string& line : log) {
        bad_lines += line.find("BAD\\") != std::string::npos;
        taken_lines += line.find("Valid Key") != std::string::npos;
      }
      EXPECT_EQ(bad_lines, 1);
      EXPECT_EQ(taken_lines, 0) << "a refused packet is never said to be taken";
      EXPECT_EQ(testkit::ReadFile(node.At("BAD/HUB1.ZIP")), bytes);
      EXPECT_FALSE(testkit::Exists(node.At("ORB12.DAT")));
      EXPECT_EQ(testkit::ReadFile(node.At("WINNERS.ORB")), testkit::CrLf({"1", "Old", ""}));
    }
    EXPECT_TRUE(node.List("INFILES").empty());
    EXPECT_TRUE(node.List("INZIP").empty());
  }
}

// A node that holds no key (as a DOS node) takes a signed packet as any other and keeps nothing of the
// signature.
TEST_F(SignedIn, NodeWithoutAKeyTakesSignedPacketsUnchanged) {
  Files good = HubPacket();
  good["IBBS.SIG"] = Sign(kHubSeed, good);
  station::MakePacket(station::Maker::Pkzip, good, node.At("INBOUND/HUB1.ZIP"), "Secret7");
  ASSERT_EQ(node.Lynter({"IN", "INBOUND\\*.ZIP"}).exit_code, 0);
  EXPECT_TRUE(Contains(node.Log(), "Importing updated game 12"));
  EXPECT_EQ(testkit::ReadFile(node.At("ORB12.DAT")), station::GameDat(5));
  EXPECT_FALSE(testkit::Exists(node.At("IBBS.SIG")));
  EXPECT_TRUE(node.List("INFILES").empty());
  EXPECT_TRUE(node.List("INBOUND").empty());
}

// The hub that holds a node's key refuses that node's unsigned packets; other nodes go on as before.
TEST_F(SignedIn, HubRequiresTheSignatureOfANodeWhoseKeyItHolds) {
  Station hub{"sighub", "HUBADDR", "HUB", "Secret7", "HUBADDR"};
  testkit::WriteLines(hub.At("ROUTE.CFG"), {"NODE1ADDR ; TONODE1", "NODE2ADDR ; TONODE2"});
  ASSERT_EQ(hub.Lynter({"TRUST", "NODE1ADDR", transport::PublicKeyText(transport::PublicKeyOf(kOtherSeed))}).exit_code, 0);
  for (const std::string node : {"NODE1", "NODE2"}) {
    Files packet = {{"IBBS.KEY", station::Key("Secret7", node + "ADDR", "HUBADDR")}, {"ORB04.DAT", station::GameDat(9)}};
    station::MakePacket(station::Maker::Pkzip, packet, hub.At("INBOUND/" + node + ".ZIP"), "Secret7");
  }
  ASSERT_EQ(hub.Lynter({"INHUB", "INBOUND\\*.ZIP"}).exit_code, 0);
  Lines log = hub.Log();
  EXPECT_TRUE(Contains(log, " Packet INBOUND\\NODE1.ZIP from NODE1ADDR refused (no signature); moved to BAD\\NODE1.ZIP"))
      << testkit::ReadFile(hub.At("LYNTER.LOG"));
  EXPECT_TRUE(Contains(log, " Valid Key. Packet from NODE2ADDR. Deleting INBOUND\\NODE2.ZIP"));
}

// A hub that runs the DOS program passes each node's key on in its broadcast: line 2 names the node that
// sent the packet, line 3 the receiver. Only DOSHUB YES takes the hub's files from such a key.
TEST_F(SignedIn, DosHubSettingTakesRelayedKeysForThisNodeOnly) {
  struct Case {
    const char* what;
    bool dos_hub;
    std::string from, to;
    std::string line;  // the line that says what was done
  };
  const std::string packet = "INBOUND\\HUB1.ZIP";
  const Case cases[] = {
      {"strict: a relayed key", false, "NODE2ADDR", "NODE1ADDR",
       " Packet " + packet + " from NODE2ADDR refused: only the hub HUBADDR sends to this BBS; moved to BAD\\HUB1.ZIP"},
      {"strict: the hub's own key", false, "HUBADDR", "NODE1ADDR",
       " Valid Key. Packet from HUBADDR. Deleting " + packet},
      {"DOSHUB: a relayed key for this node", true, "NODE2ADDR", "node1addr",
       " Valid Key. Packet from NODE2ADDR, passed on by the hub HUBADDR (the key names NODE2ADDR as sender and "
       "node1addr as receiver). Deleting " + packet},
      {"DOSHUB: a relayed key for another node", true, "NODE2ADDR", "NODE3ADDR",
       " Packet " + packet + " from NODE2ADDR refused: only the hub HUBADDR sends to this BBS; moved to BAD\\HUB1.ZIP"},
      {"DOSHUB: the hub's own key", true, "HUBADDR", "NODE1ADDR", " Valid Key. Packet from HUBADDR. Deleting " + packet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station node{"doshub", "HUBADDR", "NODE1", "Secret7", "NODE1ADDR"};
    testkit::WriteFile(node.At("WINNERS.ORB"), testkit::CrLf({"1", "Old", ""}));
    if (c.dos_hub) testkit::WriteLines(node.At("LYNTER.CFG"), {"DOSHUB YES"});
    station::MakePacket(station::Maker::Pkzip, HubPacket(c.from, c.to), node.At("INBOUND/HUB1.ZIP"), "Secret7");
    ASSERT_EQ(node.Lynter({"IN", "INBOUND\\*.ZIP"}).exit_code, 0);
    Lines log = node.Log();
    EXPECT_TRUE(Contains(log, c.line)) << testkit::ReadFile(node.At("LYNTER.LOG"));
    const bool taken = c.line.rfind(" Valid Key.", 0) == 0;
    EXPECT_EQ(testkit::ReadFile(node.At("WINNERS.ORB")),
              taken ? testkit::CrLf({"50", "Ann", "x"}) : testkit::CrLf({"1", "Old", ""}));
    EXPECT_EQ(testkit::Exists(node.At("ORB12.DAT")), taken);
  }
}

// A packet that still waits in OUTZIP\ (the mailer has not taken it) is added to by the next broadcast; its
// new signature covers what it holds then, old members and new.
TEST_F(SignedIn, SignatureOfAWaitingPacketCoversWhatItHoldsAfterAdding) {
  Station hub{"sigadd", "HUBADDR", "HUB", "Secret7", "HUBADDR"};
  testkit::WriteLines(hub.At("ROUTE.CFG"), {"NODE1ADDR ; TONODE1"});
  Trust(kHubSeed);
  testkit::WriteLines(hub.At("LYNTER.CFG"), {"SIGN " + transport::PublicKeyText(kHubSeed)});  // any 32 bytes
  ::chmod(hub.At("LYNTER.CFG").c_str(), 0600);
  for (int game : {12, 13}) {
    for (const char* ext : {".DAT", ".LOG", ".MSG"})
      testkit::WriteFile(hub.At("ORB" + std::to_string(game) + ext), station::GameDat(game));
    testkit::WriteLines(hub.At("LYNTER.$$$"), {"U", std::to_string(game)});
    ASSERT_EQ(hub.Lynter({"OUTHUB"}).exit_code, 0);
  }
  // The station's IBBSMOVE.BAT copies the packet and leaves it in OUTZIP\: the second run added to it.
  ASSERT_EQ(hub.Moved().size(), 1u);
  testkit::WriteFile(node.At("INBOUND/HUB1.ZIP"), testkit::ReadFile(hub.At("OUTZIP/TONODE1.ZIP")));
  ASSERT_EQ(node.Lynter({"IN", "INBOUND\\*.ZIP"}).exit_code, 0);
  EXPECT_TRUE(Contains(node.Log(), "Importing updated game 12")) << testkit::ReadFile(node.At("LYNTER.LOG"));
  EXPECT_TRUE(Contains(node.Log(), "Importing updated game 13"));
  EXPECT_TRUE(hub.List("OUTZIP").size() == 1u) << "nothing left beside the packet";
}

}  // namespace
