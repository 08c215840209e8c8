// The hub's broadcast with the kit's own PKZIP, which makes every node's packet in one start, against the
// same broadcast through another PKZIP, which zips OUTFILES\ for one node after the other: the log, the
// calls of IBBSMOVE.BAT and the packets are the same.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hub.h"
#include "packets.h"
#include "station.h"
#include "testkit.h"

namespace {

using station::Station;
using Lines = std::vector<std::string>;

const char* const kPassword = station::kHubPassword;

// A hub whose own game 9 and master list go out to five nodes: two nodes share a packet name (in other
// letter case), the packet of one waits in OUTZIP\ from an earlier run that could not hand it on, and
// the packet of another was handed on and still lies in OUTZIP\ (the mail software has not sent it).
struct BroadcastingHub {
  station::Hub s{"broadcast"};
  explicit BroadcastingHub(const std::string& signing) {
    testkit::WriteLines(s.At("ROUTE.CFG"),
                        {"N1ADDR;NODE1", "N2ADDR;NODE2", "N3ADDR;node1", "N4ADDR;NODE4", "N5ADDR;NODE5"});
    s.WriteGame(9, 9);
    testkit::WriteFile(s.At("WINNERS.ORB"), testkit::CrLf({"50", "Ann", "a"}));
    testkit::WriteLines(s.At("LYNTER.$$$"), {"U", "9", "S"});
    testkit::MakeDirs(s.At("OUTZIP"));
    station::MakePacket(station::Maker::InfoZip, {{"ORB01.DAT", "earlier\r\n"}}, s.At("OUTZIP/NODE4.ZIP"), kPassword);
    station::MakePacket(station::Maker::InfoZip, {{"ORB02.DAT", "sent\r\n"}}, s.At("OUTZIP/NODE5.ZIP"), kPassword);
    testkit::WriteLines(s.At("LYNTER.SND"), {"NODE4;N4ADDR"});
    if (!signing.empty()) testkit::WriteFile(s.At("LYNTER.CFG"), signing, 0600);
    // The station's IBBSMOVE.BAT, which also notes what OUTZIP\ holds at each call.
    testkit::WriteScript(s.At("IBBSMOVE.BAT"), "ls OUTZIP | tr '\\n' ' ' >> SEEN.TXT; echo >> SEEN.TXT\n" +
                                                   testkit::ReadFile(s.At("IBBSMOVE.BAT")));
  }
  // OUTHUB with the PATH given (the kit's programs after it).
  void Run(const std::string& path_first) const {
    testkit::RunOptions options;
    options.cwd = s.path;
    options.bin_first_on_path = false;
    options.env = {{"SHELL", "/bin/sh"}, {"PATH", path_first + testkit::BinDir() + ":/usr/bin:/bin"}};
    options.unset = {"COMSPEC"};
    testkit::RunResult r = testkit::Run(testkit::BinDir() + "/lynter", {"OUTHUB"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  // A text with this hub's directory shown as <GAME>.
  std::string Plain(std::string text) const {
    for (const std::string& dir : {s.GameDos(""), s.Dos("")}) {
      for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "<GAME>\\");
    }
    return text;
  }
  Lines Log() const {
    Lines lines;
    for (const std::string& line : station::WithoutStamps(s.Log())) lines.push_back(Plain(line));
    return lines;
  }
  Lines Moved() const {
    Lines lines;
    for (const std::string& line : s.Moved()) lines.push_back(Plain(line));
    return lines;
  }
};

TEST(Broadcast, InOnePassAsPacketByPacket) {
  REQUIRE_ARCHIVERS();
  // A signing key, the same for both hubs, so that their signatures are alike too.
  std::string signing;
  {
    Station keys("keys");
    ASSERT_EQ(keys.Lynter({"KEYGEN"}).exit_code, 0);
    signing = testkit::ReadFile(keys.At("LYNTER.CFG"));
  }
  for (const std::string& lynter_cfg : {std::string(), signing}) {
    SCOPED_TRACE(lynter_cfg.empty() ? "unsigned" : "signed");
    BroadcastingHub one_pass(lynter_cfg), each(lynter_cfg);
    // Another PKZIP: the same program, found first on the PATH in a directory of its own.
    testkit::TempDir other("otherzip");
    testkit::WriteFile(other / "pkzip", testkit::ReadFile(testkit::BinDir() + "/pkzip"), 0755);
    one_pass.Run("");
    each.Run(other.path + ":");

    EXPECT_EQ(one_pass.Log(), each.Log());
    EXPECT_EQ(one_pass.Moved(), each.Moved());
    // The packet that waited goes first (at the start of the run); those that lie in OUTZIP\ are added to.
    EXPECT_EQ(one_pass.Moved(), (Lines{"<GAME>\\OUTZIP\\NODE4.ZIP N4ADDR", "<GAME>\\OUTZIP\\NODE1.ZIP N1ADDR",
                                       "<GAME>\\OUTZIP\\NODE2.ZIP N2ADDR"}));
    EXPECT_FALSE(station::Contains(one_pass.Log(), "   Error zipping files."));
    // In one pass both new packets are there when the first is handed on.
    EXPECT_EQ(testkit::ReadFile(one_pass.s.At("SEEN.TXT")),
              "NODE4.ZIP NODE5.ZIP \nBROADCST.$$$ NODE1.ZIP NODE2.ZIP NODE4.ZIP NODE5.ZIP \n"
              "BROADCST.$$$ NODE1.ZIP NODE2.ZIP NODE4.ZIP NODE5.ZIP \n");
    EXPECT_EQ(testkit::ReadFile(each.s.At("SEEN.TXT")),
              "NODE4.ZIP NODE5.ZIP \nNODE1.ZIP NODE4.ZIP NODE5.ZIP \nNODE1.ZIP NODE2.ZIP NODE4.ZIP NODE5.ZIP \n");
    // What each hand-over took (IBBSMOVE.BAT kept a copy), and what lies in OUTZIP\ afterwards: alike, and
    // readable by Info-ZIP and by pkunzip.
    Lines packets = {"OUTZIP/NODE1.ZIP", "OUTZIP/NODE4.ZIP", "OUTZIP/NODE5.ZIP", "SENT1.ZIP", "SENT2.ZIP", "SENT3.ZIP"};
    for (const std::string& packet : packets) {
      SCOPED_TRACE(packet);
      EXPECT_EQ(station::Shell("unzip -tqq -P " + std::string(kPassword) + " '" + one_pass.s.At(packet) + "' >/dev/null"),
                0);
      auto got = station::OpenPacket(one_pass.s.At(packet), kPassword);
      EXPECT_EQ(got, station::OpenPacket(each.s.At(packet), kPassword));
      testkit::TempDir out("pkunzip");
      testkit::RunResult r = testkit::Run("pkunzip", {"-S" + std::string(kPassword), one_pass.s.At(packet), out.path + "/"});
      EXPECT_EQ(r.exit_code, 0) << r.out;
      for (const auto& [name, bytes] : got) EXPECT_EQ(testkit::ReadFile(out / name), bytes) << name;
    }
    EXPECT_EQ(station::Names(station::OpenPacket(one_pass.s.At("SENT3.ZIP"), kPassword)),
              (lynter_cfg.empty() ? Lines{"IBBS.KEY", "ORB09.DAT", "ORB09.LOG", "ORB09.MSG", "WINNERS.ORB"}
                                  : Lines{"IBBS.KEY", "IBBS.SIG", "ORB09.DAT", "ORB09.LOG", "ORB09.MSG", "WINNERS.ORB"}));
    EXPECT_EQ(station::OpenPacket(one_pass.s.At("SENT3.ZIP"), kPassword)["IBBS.KEY"],
              station::Key(kPassword, "HUBADDR", "N2ADDR"));
    // Nothing of the broadcast is left behind, and nothing waits.
    EXPECT_EQ(one_pass.s.List("OUTFILES"), Lines{});
    EXPECT_EQ(one_pass.s.List("OUTZIP"), (Lines{"NODE1.ZIP", "NODE2.ZIP", "NODE4.ZIP", "NODE5.ZIP"}));
    EXPECT_FALSE(testkit::Exists(one_pass.s.At("LYNTER.SND")));
  }
}

}  // namespace
