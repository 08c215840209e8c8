// What every program of the kit does with --help, -h and --version, and with a wrong command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station.h"
#include "testkit.h"

namespace {

using Lines = std::vector<std::string>;

// Standard options anywhere on the command line: the text on standard output, exit code 0, and nothing
// read or made in a game directory that a run would change (no work directories, no LAU.DAT).
TEST(Programs, HelpAndVersionAnywhereCreateNothing) {
  struct Case {
    const char* program;
    Lines args;
    const char* out_starts;
  };
  const Case cases[] = {
      {"lynter", {"--help"}, "Lynter 0.5 beta"},
      {"lynter", {"IN", "INBOUND\\*.*", "-h"}, "Lynter 0.5 beta"},
      {"lynter", {"OUT", "--version"}, "lynter (Orbalon link kit) 0.5\n"},
      {"lau", {"--help"}, "usage: lau\n"},
      {"lau", {"--version"}, "lau (Orbalon link kit) 0.5\n"},
      {"install", {"-h"}, "usage: install [inifile]\n"},
      {"install", {"SETUP", "--version"}, "install (Orbalon link kit) 0.5\n"},
      {"pkzip", {"-M", "X.ZIP", "ORB.CFG", "--help"}, "usage: pkzip "},
      {"pkunzip", {"--version", "X.ZIP"}, "pkunzip (Orbalon link kit) 0.5\n"},
      {"qubpack", {"A.QUB", "ORB.CFG", "-h"}, "usage: qubpack "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    station::Station bbs;
    testkit::WriteFile(bbs.At("WINNERS.TOP"), testkit::CrLf({"1000", "Ann", "Orion"}));
    const Lines before = testkit::ListDir(bbs.path);
    testkit::RunOptions options;
    options.cwd = bbs.path;
    options.stdin_data = "q\n";
    testkit::RunResult r = testkit::Run(c.program, c.args, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testkit::ListDir(bbs.path), before);
  }
}

// A command line the program cannot use: the usage line on standard error, nothing on standard output,
// and an exit code that says so.
TEST(Programs, WrongCommandLineGivesUsageOnStandardError) {
  struct Case {
    const char* program;
    Lines args;
    int exit_code;
    const char* err_has;
  };
  const Case cases[] = {
      {"lau", {"WINNERS.TOP"}, 2, "usage: lau\n"},
      {"pkzip", {"X.ZIP"}, 16, "usage: pkzip "},
      {"pkunzip", {"-Q", "X.ZIP"}, 10, "usage: pkunzip "},
      {"qubpack", {}, 2, "usage: qubpack "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    station::Station bbs;
    testkit::RunOptions options;
    options.cwd = bbs.path;
    testkit::RunResult r = testkit::Run(c.program, c.args, options);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
