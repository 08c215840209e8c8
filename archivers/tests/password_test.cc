// The zip password stays out of sight while a BBS runs round after round: no process list or process
// environment shows it, and no file that holds it is open to other users.
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "station.h"
#include "testkit.h"

namespace {

const char* kSecret = "PwSeen0nly";

struct Sightings {
  long archivers = 0;  // archiver processes caught
  long password = 0;   // command lines or environments that showed the password
};

// Reads every process's command line and environment, as fast as it can, until told to stop. It runs
// as the BBS's own user, who may read more of /proc than anybody else (other users' environments are
// closed to them).
void Poll(const std::atomic<bool>& stop, Sightings& seen) {
  while (!stop.load()) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* e = readdir(proc)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::string base = std::string("/proc/") + e->d_name;
      std::string cmdline = testkit::ReadFile(base + "/cmdline");
      std::string environ = testkit::ReadFile(base + "/environ");
      if (cmdline.find("pkzip") != std::string::npos || cmdline.find("pkunzip") != std::string::npos) ++seen.archivers;
      if (cmdline.find(kSecret) != std::string::npos || environ.find(kSecret) != std::string::npos) ++seen.password;
    }
    closedir(proc);
  }
}

int Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(Password, NeverInSightDuringManyRounds) {
  // The hub's packets (a hub signs its keys with its own address) go to the node and are taken in there.
  station::Station hub("secret-hub", "NODE1ADDR", "NODE1", kSecret, "HUB");
  station::Station node("secret-node", "HUB", "HUB", kSecret, "NODE1ADDR");
  testkit::MakeDirs(hub.At("OUTFILES"));
  chmod(node.At("IBBS.CFG").c_str(), 0644);  // as an editor leaves it under the usual umask
  std::atomic<bool> stop{false};
  Sightings seen;
  std::thread poller(Poll, std::cref(stop), std::ref(seen));
#ifdef ORB_SANITIZED_PROGRAMS
  const int rounds = 15;  // the plain build runs all 100
#else
  const int rounds = 100;
#endif
  int sent = 0;
  for (int round = 1; round <= rounds; ++round) {
    testkit::WriteFile(hub.At("OUTFILES/ORB01.DAT"), station::GameDat(round));
    auto out = hub.Lynter({"OUT"});
    std::string packet = hub.At("SENT" + std::to_string(round) + ".ZIP");
    if (out.exit_code != 0 || !testkit::Exists(packet)) break;
    ++sent;
    EXPECT_EQ(testkit::ReadFile(packet)[6] & 1, 1) << "the members are encrypted";
    // The mailer takes the packet on and delivers it.
    std::remove(hub.At("OUTZIP/NODE1.ZIP").c_str());
    std::rename(packet.c_str(), node.At("INBOUND/NODE1.ZIP").c_str());
    node.Lynter({"IN", node.Dos("INBOUND/NODE1.ZIP")});
  }
  stop = true;
  poller.join();
  ASSERT_EQ(sent, rounds) << testkit::ReadFile(hub.At("LYNTER.LOG"));
  EXPECT_EQ(station::Count(node.Log(), " Valid Key. Packet from HUB. Deleting " + node.Dos("INBOUND/NODE1.ZIP")), rounds)
      << testkit::ReadFile(node.At("LYNTER.LOG"));
  EXPECT_GT(seen.archivers, 0) << "the poller must catch archivers at work for the count to mean anything";
  EXPECT_EQ(seen.password, 0) << "of " << seen.archivers << " archiver processes caught";

  // Nothing that holds the password is open to others; the first run said that it narrowed IBBS.CFG.
  EXPECT_EQ(station::Count(node.Log(), " IBBS.CFG holds the zip password and could be read by other users; now only"
                                       " its owner may read it"), 1);
  EXPECT_EQ(Mode(node.At("IBBS.CFG")), 0600);
  EXPECT_EQ(Mode(node.At("INFILES")), 0700);
  EXPECT_EQ(Mode(node.At("INZIP")), 0700);
  for (const auto* bbs : {&hub, &node}) EXPECT_EQ(testkit::ReadFile(bbs->At("LYNTER.LOG")).find(kSecret), std::string::npos);
}

}  // namespace
