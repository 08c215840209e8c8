// lynter CHECK through the real program: a good node and hub pass, each broken set-up names its fault
// and fails, and nothing in the game directory changes.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "station.h"

namespace {

using station::Station;
namespace fs = std::filesystem;

// The directory of a test's own PATH, made inside the game directory but no part of the snapshot.
constexpr const char kTestBin[] = "bin-part";

// Every entry below the directory: name -> size and modification time.
std::map<std::string, std::pair<uintmax_t, long long>> Snapshot(const std::string& dir) {
  // Two snapshots are equal only if no entry was added, removed, resized or touched. The test's
  // own program directory is left out.
  std::map<std::string, std::pair<uintmax_t, long long>> seen;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().string().find(kTestBin) != std::string::npos) continue;
    // lstat describes a symbolic link itself and not the file it points to.
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    seen[e.path().string()] = {e.is_directory() ? 0 : static_cast<uintmax_t>(st.st_size),
                               st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return seen;
}

// ROUTE.CFG is what turns the station into a hub, and a hub also needs the bulletin template
// LAU.ANS to pass. The comment and the blank line in the route file show that such lines are
// skipped without a fault.
void MakeHub(Station& s) {
  testkit::WriteLines(s.At("ROUTE.CFG"), {"; the nodes", "1:100/2 ; TONODE1", "", "1:100/3 ; TONODE2"});
  testkit::WriteFile(s.At("LAU.ANS"), "\x1b[2J 11111111111111111 AAAAAAAAAAAAAAAAA UUUUUUUUUUUUUUUUU\r\n");
}

// A PATH directory that holds only the named programs of the build.
std::string ProgramsOnly(Station& s, const std::vector<std::string>& programs) {
  // Links only the programs asked for, so leaving one out is how a case makes CHECK miss it. The
  // directory lies inside the station, under the name Snapshot passes over.
  std::string dir = s.At(kTestBin);
  testkit::MakeDirs(dir);
  for (const std::string& p : programs) fs::create_symlink(testkit::BinDir() + "/" + p, dir + "/" + p);
  return dir;
}

// A user and group id that names nobody on this machine: checks that hang on permissions say nothing as
// root, so a root test runs CHECK as this id, the game directory handed to it.
uid_t ThrowawayId() {
  // The number has to be free both as a user and as a group, because HandOver and Check use the
  // same one for the two.
  uid_t id = 61000;
  while (::getpwuid(id) || ::getgrgid(id)) ++id;
  return id;
}

constexpr const char kSetpriv[] = "/usr/bin/setpriv";

// An ordinary user can run the permission cases directly; root first needs setpriv to give up its
// rights, since root is not held back by file modes.
bool CanRunAsOther() { return ::geteuid() != 0 || ::access(kSetpriv, X_OK) == 0; }

// The game directory and everything in it given to the throwaway id (as root; otherwise the test's own
// user already owns it).
void HandOver(const Station& s) {
  // An ordinary user made the files and owns them already, and could not give them away.
  if (::geteuid() != 0) return;
  const uid_t id = ThrowawayId();
  // lchown changes a link and not its target, so the programs of the build keep their owner. The
  // directory itself is handed over separately, because the iterator yields only what lies below
  // it.
  for (const auto& e : fs::recursive_directory_iterator(s.path)) ::lchown(e.path().c_str(), id, id);
  ::lchown(s.path.c_str(), id, id);
}

// Runs the real program in the station's directory. By default COMSPEC is unset and SHELL is
// /bin/sh, so the interpreter for IBBSMOVE.BAT does not depend on who runs the tests. The case
// without an interpreter relies on the unset list winning over the SHELL set here.
testkit::RunResult Check(const Station& s, std::vector<std::pair<std::string, std::string>> env = {},
                         std::vector<std::string> unset = {"COMSPEC"}, const std::string& path = "",
                         bool as_owner = false) {
  testkit::RunOptions options;
  options.cwd = s.path;
  options.env = {{"SHELL", "/bin/sh"}};
  for (auto& e : env) options.env.push_back(e);
  options.unset = unset;
  // A given path must be the whole search path; with the build's programs still put in front, a
  // missing one would be found after all.
  if (!path.empty()) {
    options.bin_first_on_path = false;
    options.env.push_back({"PATH", path});
  }
  const std::string lynter = testkit::BinDir() + "/lynter";
  // Only root needs to change identity. The ids must be those HandOver used, and the supplementary
  // groups are dropped so that none of root's groups grants access.
  if (as_owner && ::geteuid() == 0) {
    const std::string id = std::to_string(ThrowawayId());
    return testkit::Run(kSetpriv, {"--reuid=" + id, "--regid=" + id, "--clear-groups", lynter, "CHECK"}, options);
  }
  return testkit::Run(lynter, {"CHECK"}, options);
}

TEST(Check, GoodNodeAndHubPassAndChangeNothing) {
  // A fresh station for each role, so nothing left by the node's run can reach the hub's. The
  // snapshot is taken after MakeHub, whose files would otherwise count as changes.
  for (bool hub : {false, true}) {
    SCOPED_TRACE(hub ? "hub" : "node");
    Station s("check");
    if (hub) MakeHub(s);
    auto before = Snapshot(s.path);
    testkit::RunResult r = Check(s);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("a run would work."), std::string::npos) << r.out;
    // Looks for the word at the start of a line, where CHECK puts its verdict, so "error" inside a
    // sentence does not fail the test.
    EXPECT_EQ(r.out.find("\nerror"), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(s.path), before) << "no work directory made, no log line written";
    // The programs are named as a run finds them, and the password never shows.
    EXPECT_NE(r.out.find("PKZIP.EXE: " + testkit::BinDir() + "/pkzip"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(s.password), std::string::npos);
    // The bulletin program concerns hubs only, so its name must appear exactly when the station is
    // one.
    EXPECT_EQ(r.out.find("LAU.EXE") != std::string::npos, hub);
  }
}

// LYNTER.CFG as a run would take it, a signing key others may read, and a TRUST line no packet uses.
TEST(Check, SigningSettingsAreSaid) {
  Station s("check");
  const std::string key = std::string(43, 'A') + "=";
  // The first TRUST line names the hub, the only BBS a node receives from, and the second names
  // another one. Both count as settings, but the second also earns a warning. Warnings alone leave
  // the exit code at 0.
  testkit::WriteLines(s.At("LYNTER.CFG"), {"SIGN " + key, "TRUST " + s.to_address + " " + key, "TRUST 1:100/9 " + key});
  testkit::RunResult r = Check(s);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("ok      LYNTER.CFG: signs every packet; requires signatures from " + s.to_address +
                       "; requires signatures from 1:100/9\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("warning LYNTER.CFG: TRUST 1:100/9 names another BBS than the hub; fix: "), std::string::npos);
  EXPECT_NE(r.out.find("warning LYNTER.CFG: holds the signing key and others may read it; fix: chmod 600 "),
            std::string::npos);
  // All three lines hold the same key text, so one search shows that none of them is repeated in
  // the output.
  EXPECT_EQ(r.out.find(key), std::string::npos);
}

// One broken set-up: setup damages a good station and fault is how the error line must begin. run
// replaces the plain Check where the fault lies in the environment and not in the files. as_owner
// has no effect on a case that brings its own run.
struct Broken {
  const char* name;
  bool hub;
  std::function<void(Station&)> setup;
  const char* fault;  // the start of the error line that names it
  std::function<testkit::RunResult(Station&)> run = nullptr;
  bool as_owner = false;  // hangs on permissions: run by the directory's owner, never by root
};

TEST(Check, EachBrokenSetUpNamesItsFault) {
  // Each entry breaks one thing in a station that would otherwise pass, so the fault named can
  // only come from that change. New cases should keep to this, and those that depend on file modes
  // need as_owner, or root would pass them.
  const Broken cases[] = {
      {"no game configuration", false, [](Station& s) { fs::remove(s.At("ORB.CFG")); }, "error   ORB.CFG: not found"},
      {"winning score out of range", false,
       [](Station& s) { s.SetWinningScore(5); },
       "error   ORB.CFG line 35: read \"Value too big or too small (5)\", expected 6-65535"},
      {"no link settings", false, [](Station& s) { fs::remove(s.At("IBBS.CFG")); }, "error   IBBS.CFG: not found"},
      {"inbound directory missing", false, [](Station& s) { fs::remove(s.At("INBOUND")); },
       "error   IBBS.CFG line 3 (Inbound directory): C:"},
      {"packet name with extension", false,
       [](Station& s) {
         // The name is changed in the station's own data and the file written anew, so the other
         // five lines stay valid.
         s.send_name = "node1.zip";
         s.WriteIbbsCfg();
       },
       "error   IBBS.CFG line 2 (Send Filename): node1.zip: a bare name, without an extension"},
      {"five lines only", false,
       [](Station& s) {
         // Leaves out the sixth line, which LoadSetup reports as missing instead of reading it as
         // empty.
         testkit::WriteLines(s.At("IBBS.CFG"), {"HUB", "NODE1", s.Dos("INBOUND"), "pw", "LYNTER.LOG"});
       },
       "error   IBBS.CFG line 6 (From Address): the file ends before this line"},
      {"log file in a missing directory", false,
       [](Station& s) {
         testkit::WriteLines(s.At("IBBS.CFG"), {"HUB", "NODE1", s.Dos("INBOUND"), "pw", "NOPE\\LYNTER.LOG", "N1"});
       },
       "error   IBBS.CFG line 5 (Log File): NOPE\\LYNTER.LOG: its directory does not exist"},
      {"a work directory that is a file", false, [](Station& s) { testkit::WriteFile(s.At("OUTZIP"), "x"); },
       "error   OUTZIP\\: is a file"},
      {"a key file others may read", false,
       [](Station& s) {
         // The mode 0644 is the fault here: the file is well formed, but others may read the
         // password in it.
         testkit::MakeDirs(s.At("OUTFILES"));
         testkit::WriteFile(s.At("OUTFILES/IBBS.KEY"), "pw\r\n", 0644);
       },
       "error   OUTFILES\\IBBS.KEY: holds the zip password and others may read it"},
      {"a bad line of LYNTER.CFG", false, [](Station& s) { testkit::WriteLines(s.At("LYNTER.CFG"), {"DOSHUB 1"}); },
       "error   LYNTER.CFG: Error: Bad line 1 in LYNTER.CFG: DOSHUB takes YES or NO"},
      {"no IBBSMOVE.BAT", false, [](Station& s) { fs::remove(s.At("IBBSMOVE.BAT")); },
       "error   IBBSMOVE.BAT: not found"},
      {"no interpreter for IBBSMOVE.BAT", false, [](Station&) {}, "error   IBBSMOVE.BAT: ",
       [](Station& s) { return Check(s, {}, {"COMSPEC", "SHELL"}); }},
      {"no pkzip on the PATH", false, [](Station&) {}, "error   PKZIP.EXE: not found",
       [](Station& s) { return Check(s, {}, {"COMSPEC"}, ProgramsOnly(s, {"pkunzip", "lau"})); }},
      {"no lau on the hub's PATH", true, [](Station&) {}, "error   LAU.EXE: not found",
       [](Station& s) { return Check(s, {}, {"COMSPEC"}, ProgramsOnly(s, {"pkzip", "pkunzip"})); }},
      {"no bulletin template on the hub", true, [](Station& s) { fs::remove(s.At("LAU.ANS")); },
       "error   LAU.ANS: missing"},
      {"two nodes with one packet name", true,
       [](Station& s) { testkit::WriteLines(s.At("ROUTE.CFG"), {"1:100/2 ; TONODE1", "1:100/3 ; TONODE1"}); },
       "error   ROUTE.CFG line 2: packet name TONODE1 also on line 1"},
      {"a packet name that is no 8.3 name", true,
       [](Station& s) { testkit::WriteLines(s.At("ROUTE.CFG"), {"1:100/2 ; TONODE1.ZIP"}); },
       "error   ROUTE.CFG line 1: packet name \"TONODE1.ZIP\": TONODE1.ZIP: a bare name, without an extension"},
      {"a blank inside an address", true,
       [](Station& s) { testkit::WriteLines(s.At("ROUTE.CFG"), {"1:100/2 x ; TONODE1"}); },
       "error   ROUTE.CFG line 1: \"1:100/2 x ; TONODE1\": a blank or tab inside"},
      {"a route list without nodes", true,
       [](Station& s) { testkit::WriteLines(s.At("ROUTE.CFG"), {"; nobody yet"}); },
       "error   ROUTE.CFG: lists no node"},
      {"a work directory of another user", false,
       [](Station& s) {
         // The directory exists but carries no write permission, which is a different fault from a
         // missing one; a missing work directory is none, as the good stations show.
         testkit::MakeDirs(s.At("INZIP"));
         ::chmod(s.At("INZIP").c_str(), 0555);
       },
       "error   INZIP\\: not writable by this user", nullptr, true},
      {"an inbound directory this user cannot read", false,
       [](Station& s) { ::chmod(s.At("INBOUND").c_str(), 0300); },
       "error   Inbound directory ", nullptr, true},
      {"a game directory this user cannot write", false, [](Station& s) { ::chmod(s.path.c_str(), 0555); },
       "error   Game directory: not writable by this user", nullptr, true},
      {"a log file this user cannot write", false,
       [](Station& s) { testkit::WriteFile(s.At("LYNTER.LOG"), "", 0444); },
       "error   Log file LYNTER.LOG: exists, but this user may not write it", nullptr, true},
  };
  // Cases that cannot be tried are collected and not skipped at once, because a skip would end the
  // test before the remaining cases ran.
  std::vector<std::string> skipped;
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_owner && !CanRunAsOther()) {
      skipped.push_back(c.name);
      continue;
    }
    // Each case gets its own station, so damage does not add up from one to the next.
    Station s("check");
    if (c.hub) MakeHub(s);
    c.setup(s);
    // Must follow setup, so that files made there change owner as well, and come before the run
    // that needs the new owner.
    if (c.as_owner) HandOver(s);
    auto before = Snapshot(s.path);
    testkit::RunResult r = c.run ? c.run(s) : Check(s, {}, {"COMSPEC"}, "", c.as_owner);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // The line break put in front of the output lets the fault match on the very first line too,
    // while still demanding that it begin a line.
    EXPECT_NE(("\n" + r.out).find(std::string("\n") + c.fault), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("a run would not work."), std::string::npos) << r.out;
    // A failing check has to leave the directory as untouched as a passing one.
    EXPECT_EQ(Snapshot(s.path), before);
    // Gives back the permissions some cases took away, so the station's tree can be listed and
    // removed again by an ordinary user. For a station without INZIP that call simply fails.
    for (const std::string& dir : {s.At("INZIP"), s.At("INBOUND"), s.path}) ::chmod(dir.c_str(), 0755);
  }
  // Comes last so that the other cases have been judged. An expectation that failed earlier still
  // makes the test count as failed and not as skipped.
  if (!skipped.empty()) GTEST_SKIP() << "as root without " << kSetpriv << ": " << skipped.size() << " set-ups not tried";
}

}  // namespace
