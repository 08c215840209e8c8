// A temporary game directory as the current directory, the settings reset, and stand-ins for the
// archivers and the sysop's batch file first on the PATH.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "link/transport/log.h"
#include "link/transport/settings.h"
#include "tests/support/testkit.h"

namespace transport_test {

class GameDir : public ::testing::Test {
 protected:
  testkit::CurrentTempDir dir{"tr"};
  transport::LinkContext link;
  transport::ActivityLog log{link.Config};
  testkit::EnvGuard env;

  void SetUp() override {
    transport::SetWorkDirNames(link);
    link.Dirs.GameDir = dos::CurrentDirectory();
    transport::NormaliseDirNames(link);
    transport::CreateWorkDirs(link);
    testkit::MakeDirs(dir / "bin");
    env.Set("PATH", dir / "bin" + ":/usr/bin:/bin");
    env.Set("COMSPEC", std::nullopt);
    env.Set("SHELL", "/bin/sh");
    env.Set("STANDIN_EXIT", std::nullopt);
    env.Set("STANDIN_RECORD", dir / "calls");
  }
  // Settings as a node's IBBS.CFG would give them; the log goes to LYNTER.LOG.
  void NodeSettings(const std::string& password = "SeCret7") {
    link.Config.ToAddress = "1:100/1";
    link.Config.SendFilename = "NODE1";
    link.Config.ZipPassword = password;
    link.Config.LogFile = "LYNTER.LOG";
    link.Config.FromAddress = "1:100/7";
  }

  std::vector<std::string> Log() const { return testkit::SplitCrLf(testkit::ReadFile(dir / "LYNTER.LOG")); }
  std::string LogText() const { return testkit::ReadFile(dir / "LYNTER.LOG"); }
  // Each call of a stand-in: its name and arguments on one line, separated by '|'.
  std::vector<std::string> Calls() const { return testkit::SplitLf(testkit::ReadFile(dir / "calls")); }

  // pkunzip: "-E -O -S<password> <archive> <dir>" by Info-ZIP's unzip; exits STANDIN_EXIT (default 0),
  // or 3 when unzip fails.
  void StandInUnzip() {
    testkit::WriteScript(dir / "bin/pkunzip", R"(
printf 'pkunzip' >> "$STANDIN_RECORD"; for a; do printf '|%s' "$a" >> "$STANDIN_RECORD"; done; echo >> "$STANDIN_RECORD"
pw="${3#-S}"
zip=$(printf '%s' "$4" | tr '\\' /)
dest=$(printf '%s' "$5" | tr '\\' /)
unzip -qq -o -j -P "$pw" "$zip" -d "$dest" 2>/dev/null || exit 3
exit ${STANDIN_EXIT:-0}
)");
  }

  // pkzip: "-M|-A -S<password> <packet> OUTFILES\*.*" by Info-ZIP's zip (the packet is put where DOS puts
  // it: the current directory + OUTZIP/ + the name); exits STANDIN_EXIT (default 0).
  void StandInZip() {
    testkit::WriteScript(dir / "bin/pkzip", R"(
printf 'pkzip' >> "$STANDIN_RECORD"; for a; do printf '|%s' "$a" >> "$STANDIN_RECORD"; done; echo >> "$STANDIN_RECORD"
pw="${2#-S}"
name=$(printf '%s' "$3" | sed 's/.*\\//')
move=""; [ "$1" = "-M" ] && move="-m"
here=$(pwd)
(cd OUTFILES && zip -q -j $move -P "$pw" "$here/OUTZIP/$name" *) || exit 18
exit ${STANDIN_EXIT:-0}
)");
  }

  // IBBSMOVE.BAT in the game directory: records its arguments, exits MOVE_EXIT (default 0).
  void MoveBatch(int exit_code = 0) {
    testkit::WriteFile(dir / "IBBSMOVE.BAT",
                       "printf 'IBBSMOVE.BAT' >> \"$STANDIN_RECORD\"; for a; do printf '|%s' \"$a\" >> "
                       "\"$STANDIN_RECORD\"; done; echo >> \"$STANDIN_RECORD\"\nexit " +
                           std::to_string(exit_code) + "\n");
  }

  // A packet made by Info-ZIP's zip from the given files (name, contents), with the password.
  void MakeZip(const std::string& host_zip, const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& password) {
    testkit::TempDir src("zsrc");
    std::vector<std::string> args = {"-q", "-j", "-P", password, host_zip};
    for (const auto& f : files) {
      testkit::WriteFile(src / f.first, f.second);
      args.push_back(src / f.first);
    }
    testkit::RunOptions o;
    o.bin_first_on_path = false;
    ASSERT_EQ(0, testkit::Run("/usr/bin/zip", args, o).exit_code);
  }

  // The member names of a zip, and one member's contents (by Info-ZIP's unzip with the password).
  std::vector<std::string> ZipNames(const std::string& host_zip) {
    testkit::RunOptions o;
    o.bin_first_on_path = false;
    std::vector<std::string> names = testkit::SplitLf(testkit::Run("/usr/bin/unzip", {"-Z1", host_zip}, o).out);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string ZipMember(const std::string& host_zip, const std::string& member, const std::string& password) {
    testkit::RunOptions o;
    o.bin_first_on_path = false;
    return testkit::Run("/usr/bin/unzip", {"-p", "-P", password, host_zip, member}, o).out;
  }

  static int Mode(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return -1;
    return st.st_mode & 07777;
  }
};

}  // namespace transport_test
