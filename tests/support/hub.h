// A hub's game directory for end-to-end runs: it sends as HUB from HUBADDR with the password
// kHubPassword and takes packets from node 1 (N1ADDR); its ROUTE.CFG names the nodes it sends to.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "packets.h"
#include "station.h"
#include "testkit.h"

namespace station {

inline constexpr char kHubPassword[] = "Secret7";

struct Hub : Station {
  explicit Hub(const std::string& tag = "hub") : Station(tag, "HUBTO", "HUB", kHubPassword, "HUBADDR") {}

  // Game n: ORBnn.DAT of the given age, its log and messages naming the hub and the game.
  void WriteGame(int n, int age) const {
    std::string nn = n < 10 ? "0" + std::to_string(n) : std::to_string(n);
    testkit::WriteFile(At("ORB" + nn + ".DAT"), GameDat(age));
    testkit::WriteFile(At("ORB" + nn + ".LOG"), "hub log " + nn + "\r\n");
    testkit::WriteFile(At("ORB" + nn + ".MSG"), "hub msg " + nn + "\r\n");
  }
  // A league in play: the nodes of `route`, a winning score of 100, the Hall of Fame template, Ann and
  // Bob on the master list, games 1 and 2 at age 10.
  void StartLeague(const std::vector<std::string>& route = {"N1ADDR;NODE1", "N2ADDR;NODE2"}) const {
    testkit::WriteLines(At("ROUTE.CFG"), route);
    SetWinningScore(100);
    testkit::WriteFile(At("LAU.ANS"), "Winner: 11111111111111111\r\n");
    testkit::WriteFile(At("WINNERS.ORB"), testkit::CrLf({"90", "Ann", "a", "20", "Bob", "b"}));
    for (int n : {1, 2}) WriteGame(n, 10);
  }
  // A packet from node 1, its key added, as the host file zip_host (by default in INBOUND).
  void DeliverAt(const std::string& zip_host, std::map<std::string, std::string> files) const {
    files["IBBS.KEY"] = Key(kHubPassword, "N1ADDR", "HUBADDR");
    MakePacket(Maker::Pkzip, files, zip_host, kHubPassword);
  }
  void Deliver(const std::map<std::string, std::string>& files, const std::string& name = "NODE1.ZIP") const {
    DeliverAt(At("INBOUND/" + name), files);
  }
  // The packets handed to IBBSMOVE.BAT, in order, each opened with the password.
  std::vector<std::map<std::string, std::string>> Sent() const {
    std::vector<std::map<std::string, std::string>> packets;
    for (size_t n = 1; n <= Moved().size(); ++n)
      packets.push_back(OpenPacket(At("SENT" + std::to_string(n) + ".ZIP"), kHubPassword));
    return packets;
  }
};

// Node 1's packet of a round: a new game, game 1 moved on, and a score update for Ann.
inline std::map<std::string, std::string> RoundPacket() {
  return {{"NEW07.DAT", GameDat(1)},  {"NEW07.LOG", "new log\r\n"},  {"NEW07.MSG", "new msg\r\n"},
          {"ORB01.DAT", GameDat(11)}, {"ORB01.LOG", "node log\r\n"}, {"ORB01.MSG", "node msg\r\n"},
          {"SCORE03.ORB", testkit::CrLf({"25", "Ann", "a"})}};
}

}  // namespace station
