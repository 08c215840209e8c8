#include "link/dosutil/runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "link/dosutil/tests/fixture.h"

using dosutil_test::InTempDir;
using testkit::EnvGuard;
using testkit::ReadFile;
using testkit::WriteScript;

namespace dosutil {
namespace {

// A program that writes its arguments, one per line, to ARGS.TXT and ends with the code in $EXIT_WITH.
const char kRecorder[] = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > ARGS.TXT\nexit ${EXIT_WITH:-0}\n";

TEST(Runner, RunProgramResults) {
  InTempDir t;
  EnvGuard env;
  testkit::MakeDirs(t / "bin");
  WriteScript(t / "bin/pkzip", kRecorder);
  env.Set("PATH", "::" + t / "bin" + "::/usr/bin:/bin:");  // empty entries are passed over
  uint8_t exit_code = 99;

  // Found on the PATH as the host program without extension; parameters as plain words.
  EXPECT_EQ(RunProgram("PKZIP.EXE", "-a OUTZIP\\NODE.ZIP $(touch X) ;touch X", exit_code), 0);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(ReadFile(t / "ARGS.TXT"), "-a\nOUTZIP\\NODE.ZIP\n$(touch\nX)\n;touch\nX\n");
  EXPECT_FALSE(testkit::Exists(t / "X"));

  // The child's exit code.
  env.Set("EXIT_WITH", "3");
  EXPECT_EQ(RunProgram("PKZIP.EXE", "", exit_code), 0);
  EXPECT_EQ(exit_code, 3);
  env.Set("EXIT_WITH", std::nullopt);

  // A parameter text longer than DOS would pass reaches the child whole.
  std::string params(1000, 'p');
  EXPECT_EQ(RunProgram("PKZIP.EXE", params, exit_code), 0);
  EXPECT_EQ(ReadFile(t / "ARGS.TXT"), std::string(1000, 'p') + "\n");

  // A DOS program copied into the game directory (not executable here) does not hide the host's.
  testkit::WriteFile(t / "PKZIP.EXE", "MZ not for this host", 0644);
  EXPECT_EQ(RunProgram("PKZIP.EXE", "found", exit_code), 0);
  EXPECT_EQ(ReadFile(t / "ARGS.TXT"), "found\n");

  // In the current directory, not on the PATH.
  WriteScript(t / "LAU.EXE", "exit 7\n");
  EXPECT_EQ(RunProgram("LAU.EXE", "", exit_code), 0);
  EXPECT_EQ(exit_code, 7);

  // Not found anywhere: a DOS error and no exit code.
  exit_code = 42;
  EXPECT_NE(RunProgram("PKUNZIP.EXE", "", exit_code), 0);
  EXPECT_EQ(exit_code, 0);

  // Killed by a signal: 128 + the signal.
  WriteScript(t / "bin/victim", "kill -9 $$\n");
  EXPECT_EQ(RunProgram("VICTIM", "", exit_code), 0);
  EXPECT_EQ(exit_code, 128 + 9);
}

TEST(Runner, RunCommandInterpreter) {
  InTempDir t;
  EnvGuard env;
  env.Set("PATH", "/usr/bin:/bin");
  WriteScript(t / "IBBSMOVE.BAT", "cd /\n");
  std::string before = dosutil_test::Cwd();
  uint8_t exit_code = 99;

  // With COMSPEC; a batch file that changes its directory leaves ours as it was.
  env.Set("COMSPEC", "/bin/sh");
  env.Set("SHELL", std::nullopt);
  EXPECT_EQ(RunCommand("IBBSMOVE.BAT", exit_code), 0);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(dosutil_test::Cwd(), before);
  // The words of the line reach the batch file as plain arguments.
  WriteScript(t / "IBBSMOVE.BAT", kRecorder);
  EXPECT_EQ(RunCommand("IBBSMOVE.BAT OUTZIP\\NODE.ZIP 1:2/3;touch X", exit_code), 0);
  EXPECT_EQ(ReadFile(t / "ARGS.TXT"), "OUTZIP\\NODE.ZIP\n1:2/3;touch\nX\n");
  EXPECT_FALSE(testkit::Exists(t / "X"));

  env.Set("COMSPEC", std::nullopt);
  env.Set("SHELL", "/bin/sh");
  env.Set("EXIT_WITH", "4");
  EXPECT_EQ(RunCommand("ibbsmove.bat A B", exit_code), 0);
  EXPECT_EQ(exit_code, 4);

  env.Set("SHELL", std::nullopt);
  exit_code = 42;
  WriteScript(t / "IBBSMOVE.BAT", "touch RAN\n");
  EXPECT_NE(RunCommand("IBBSMOVE.BAT A B", exit_code), 0);
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(testkit::Exists(t / "RAN"));
}

// What the kit's own archivers change, read off their command lines; anything unclear leaves them free to
// change any directory (empty).
TEST(Runner, ArchiverChangesTheDirectoriesItsCommandLineNames) {
  InTempDir t;
  testkit::WriteFile(t / "NODES.LST", "C:\\G\\OUTZIP\\A.ZIP C:\\G\\KEYS\\1\\*.*\r\n\r\nB.ZIP KEY\\*.*\r\n");
  using Dirs = std::vector<std::string>;
  struct Case {
    const char* program;
    const char* parameters;
    Dirs changes;
  } cases[] = {
      {"PKUNZIP.EXE", "-E -O -S C:\\G\\INZIP\\P.ZIP C:\\G\\INFILES\\", {"C:\\G\\INFILES\\"}},
      {"/usr/local/bin/pkunzip", "-E -O -S INZIP/P.ZIP /g/infiles/ IBBS.KEY", {"C:\\g\\infiles\\"}},
      {"pkunzip", "-E -O -S C:\\G\\INZIP\\P.ZIP IBBS.KEY", {}},         // into the current directory
      {"pkunzip", "-E -O -S C:\\G\\INZIP\\P.ZIP C:\\G\\INFILES", {}},  // a directory or a pattern
      {"pkunzip", "-E -O", {}},
      {"PKZIP.EXE", "-A -S C:\\G\\OUTZIP\\N.ZIP C:\\G\\OUTFILES\\*.*", {"C:\\G\\OUTZIP\\"}},
      {"pkzip", "-M -S C:\\G\\OUTZIP\\N.ZIP C:\\G\\OUTFILES\\*.* LOCAL.TXT",
       {"C:\\G\\OUTZIP\\", "C:\\G\\OUTFILES\\", "."}},
      {"pkzip", "-A -S --each=NODES.LST C:\\G\\OUTFILES\\*.*", {"C:\\G\\OUTZIP\\", "."}},
      {"pkzip", "-M -S --each=NODES.LST C:\\G\\OUTFILES\\*.*",
       {"C:\\G\\OUTZIP\\", "C:\\G\\KEYS\\1\\", ".", "KEY\\", "C:\\G\\OUTFILES\\"}},
      {"pkzip", "-A -S --each=MISSING.LST C:\\G\\OUTFILES\\*.*", {}},
      {"pkzip", "-A -S", {}},
      {"LAU.EXE", "C:\\G\\OUTZIP\\N.ZIP", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiverChanges(c.program, c.parameters), c.changes) << c.program << " " << c.parameters;
}

}  // namespace
}  // namespace dosutil
