// Running programs: the search, the parameter text, exit codes, the command interpreter, the
// environment.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "fixture.h"
#include "testkit.h"

namespace {

class Exec : public dostest::InTempDir {
 protected:
  std::string bin;
  void SetUp() override {
    InTempDir::SetUp();
    bin = dir / "hostbin";
    testkit::MakeDirs(bin);
    // A host program that records its arguments, one a line.
    testkit::WriteScript(bin + "/pkzip", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir.path + "/args\"\n");
    SetEnv("PATH", bin + ":/usr/bin:/bin");
  }
  std::vector<std::string> Args() {
    std::vector<std::string> lines;
    std::string all = testkit::ReadFile(dir / "args"), cur;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return lines;
  }
};

TEST_F(Exec, ProgramSearch) {
  std::string host;
  ASSERT_EQ(dos::FindProgram("PKZIP.EXE", host), 0);
  EXPECT_EQ(host, bin + "/pkzip");
  // A DOS program copied into the current directory, not executable here, is passed over.
  testkit::WriteFile(dir / "PKZIP.EXE", "MZ", 0644);
  ASSERT_EQ(dos::FindProgram("PKZIP.EXE", host), 0);
  EXPECT_EQ(host, bin + "/pkzip");
  // An executable one in the current directory comes first, in any letter case.
  testkit::WriteScript(dir / "pkzip.exe", "exit 0\n");
  ASSERT_EQ(dos::FindProgram("PKZIP.EXE", host), 0);
  EXPECT_EQ(host, dir / "pkzip.exe");

  struct Case {
    std::string path;
    std::string name;
    int rc;
    std::string host;
  } cases[] = {
      {"::" + bin + "::", "PKZIP.EXE", 0, dir / "pkzip.exe"},
      {"::" + bin + "::", "PKZIP", 0, bin + "/pkzip"},
      {"", "PKZIP", 2, ""},
      {":::", "PKZIP", 2, ""},  // empty entries are not the current directory
      {bin, "pkzip.com", 0, bin + "/pkzip"},
      {bin, "PKZIP.BAT", 2, ""},
      {bin, "", 2, ""},
      {bin, "HOSTBIN", 2, ""},              // a directory is no program
      {bin, Dos("hostbin\\PKZIP.EXE"), 0, bin + "/pkzip"},  // a path: only that place
      {bin, "NODIR\\PKZIP.EXE", 2, ""},
      {bin, "A<B.EXE", 2, ""},
  };
  for (const auto& c : cases) {
    SetEnv("PATH", c.path);
    std::string h;
    EXPECT_EQ(dos::FindProgram(c.name, h), c.rc) << c.path << " " << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(h, c.host) << c.path << " " << c.name;
    }
  }
}

TEST_F(Exec, ParameterTextIsWholeAndSplitWithoutAShell) {
  std::string params;
  for (int i = 0; i < 400; ++i) params += " 12345678" + std::to_string(i % 10);  // 4,000 characters
  int code = -1;
  ASSERT_EQ(dos::Exec("PKZIP.EXE", params, code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Args(), dos::SplitParameters(params));  // no DOS cut at 126: every word arrives
  ASSERT_EQ(Args().size(), 400u);
  EXPECT_EQ(Args().back(), "123456789");

  ASSERT_EQ(dos::Exec("PKZIP.EXE", " -a $(touch X) ;touch X `touch X` |touch X \"a b\"\tc", code), 0);
  EXPECT_EQ(Args(), (std::vector<std::string>{"-a", "$(touch", "X)", ";touch", "X", "`touch", "X`", "|touch", "X",
                                              "\"a", "b\"", "c"}));
  EXPECT_FALSE(testkit::Exists(dir / "X"));
}

TEST(SplitParameters, BlanksAndTabs) {
  using V = std::vector<std::string>;
  EXPECT_EQ(dos::SplitParameters(""), V{});
  EXPECT_EQ(dos::SplitParameters("  \t "), V{});
  EXPECT_EQ(dos::SplitParameters(" -ex  C:\\OUT\\A.ZIP\tC:\\IN\\*.* "), (V{"-ex", "C:\\OUT\\A.ZIP", "C:\\IN\\*.*"}));
}

TEST_F(Exec, ExitCodesSignalsAndStartFailures) {
  testkit::WriteScript(bin + "/three", "exit 3\n");
  testkit::WriteScript(bin + "/killed", "kill -KILL $$\n");
  testkit::WriteFile(bin + "/garbage", "\x01\x02 not a program", 0755);
  testkit::WriteScript(bin + "/badinterp", "");
  testkit::WriteFile(bin + "/badinterp", "#!/nonexistent/interpreter\n", 0755);
  int code = -1;
  EXPECT_EQ(dos::Exec("THREE.EXE", "", code), 0);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(dos::Exec("KILLED", "", code), 0);
  EXPECT_EQ(code, 128 + 9);
  EXPECT_EQ(dos::Exec("NOSUCH.EXE", "", code), 2);
  EXPECT_EQ(dos::Exec("GARBAGE", "", code), 11);  // no shell is tried for it
  EXPECT_EQ(dos::Exec("BADINTERP", "", code), 2);
}

TEST_F(Exec, ChildGetsOnlyTheStandardHandlesAndTheEnvironment) {
  int raw = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(raw, 3);
  dos::File held;
  ASSERT_EQ(dos::Create("HELD.DAT", held), 0);
  SetEnv("ORB_EXEC_PROBE", "value 1");
  testkit::WriteScript(bin + "/fds", "ls /proc/$$/fd > \"" + dir.path + "/fds\"; printf '%s' \"$ORB_EXEC_PROBE\" > \"" +
                                         dir.path + "/env\"\n");
  int code = -1;
  ASSERT_EQ(dos::Exec("FDS.EXE", "", code), 0);
  ::close(raw);
  EXPECT_EQ(testkit::ReadFile(dir / "env"), "value 1");
  // The shell running the script opens its own script file; nothing of ours may be there.
  std::string fds = testkit::ReadFile(dir / "fds");
  EXPECT_EQ(fds.find("\n" + std::to_string(raw) + "\n"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("\n" + std::to_string(held.handle) + "\n"), std::string::npos) << fds;
}

TEST_F(Exec, CommandInterpreterComspecThenShellThenNeither) {
  // The batch file: an ordinary shell script, not executable, written in lower case.
  testkit::WriteFile(dir / "ibbsmove.bat", "cd /\nprintf '%s|' \"$0\" \"$@\" > \"" + dir.path + "/ran\"\nexit 4\n", 0644);
  // An interpreter that says who it is, then runs the script.
  testkit::WriteScript(bin + "/interp", "echo interp > \"" + dir.path + "/who\"\nexec /bin/sh \"$@\"\n");
  std::string line = "IBBSMOVE.BAT C:\\GAME\\OUTZIP\\NODE1.ZIP 1:234/5 ;touch X $(touch X)";
  std::string expect = dir / "ibbsmove.bat|C:\\GAME\\OUTZIP\\NODE1.ZIP|1:234/5|;touch|X|$(touch|X)|";
  std::string before = dos::CurrentDirectory();
  int code = -1;

  SetEnv("COMSPEC", bin + "/interp");
  SetEnv("SHELL", "/bin/sh");
  ASSERT_EQ(dos::ExecCommand(line, code), 0);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(testkit::ReadFile(dir / "ran"), expect);
  EXPECT_EQ(testkit::ReadFile(dir / "who"), "interp\n");
  EXPECT_EQ(dos::CurrentDirectory(), before);
  EXPECT_FALSE(testkit::Exists(dir / "X"));

  SetEnv("COMSPEC", "INTERP");  // a bare name is searched for on the PATH
  ::unlink((dir / "who").c_str());
  ASSERT_EQ(dos::ExecCommand(line, code), 0);
  EXPECT_EQ(testkit::ReadFile(dir / "who"), "interp\n");

  SetEnv("COMSPEC", std::nullopt);
  ::unlink((dir / "who").c_str());
  ::unlink((dir / "ran").c_str());
  ASSERT_EQ(dos::ExecCommand(line, code), 0);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(testkit::ReadFile(dir / "ran"), expect);
  EXPECT_FALSE(testkit::Exists(dir / "who"));

  SetEnv("SHELL", std::nullopt);
  ::unlink((dir / "ran").c_str());
  EXPECT_EQ(dos::ExecCommand(line, code), 2);
  EXPECT_FALSE(testkit::Exists(dir / "ran"));

  SetEnv("SHELL", "/bin/sh");
  EXPECT_EQ(dos::ExecCommand("NOSUCH.BAT x", code), 2);
  EXPECT_EQ(dos::ExecCommand("", code), 2);
  // Another first word is run as a program, with the rest of the line as its parameters.
  ASSERT_EQ(dos::ExecCommand("PKZIP.EXE  -a  B.ZIP", code), 0);
  EXPECT_EQ(Args(), (std::vector<std::string>{"-a", "B.ZIP"}));
  SetEnv("COMSPEC", "/nonexistent/shell");
  EXPECT_EQ(dos::ExecCommand(line, code), 2);
  testkit::WriteFile(dir / "noexec", "#!/bin/sh\n", 0644);
  SetEnv("COMSPEC", dir / "noexec");
  EXPECT_EQ(dos::ExecCommand(line, code), 5);
}

TEST_F(Exec, CommandLineIsWhole) {
  SetEnv("COMSPEC", "/bin/sh");
  testkit::WriteFile(dir / "SHOW.BAT", "printf '%s ' \"$@\" > \"" + dir.path + "/ran\"\n", 0644);
  std::string line = "SHOW.BAT";
  while (line.size() < 1000) line += " " + std::to_string(line.size());
  int code = -1;
  ASSERT_EQ(dos::ExecCommand(line, code), 0);
  std::string expect;
  for (const auto& w : dos::SplitParameters(line.substr(9))) expect += w + " ";
  EXPECT_EQ(testkit::ReadFile(dir / "ran"), expect);
}

}  // namespace

namespace {

// A secret reaches the child on descriptor 3 only: not in its arguments, not in its environment, and
// read once it is gone; the child's standard output can go to a file the caller reads.
TEST_F(Exec, SecretOnAnInheritedPipeAndReportToAFile) {
  testkit::WriteScript(bin + "/probe",
                       "cat <&3 > \"" + dir.path + "/secret\" 2>/dev/null\n"
                       "cat <&3 >> \"" + dir.path + "/secret\" 2>/dev/null\n"
                       "cat /proc/$$/cmdline /proc/$$/environ > \"" + dir.path + "/visible\"\n"
                       "printf '%s' \"$ORB_SECRET_FD\" > \"" + dir.path + "/variable\"\n"
                       "echo reported\n");
  SetEnv("ORB_SECRET_FD", "7");  // one this program was given itself never reaches the child
  dos::ExecOptions options;
  options.secret = "Pass word";
  options.output_file = "REPORT.TXT";
  int code = -1;
  ASSERT_EQ(dos::Exec("PROBE.EXE", "-S ARCHIVE.ZIP", code, options), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testkit::ReadFile(dir / "secret"), "Pass word") << "read once, then the pipe is empty";
  EXPECT_EQ(testkit::ReadFile(dir / "variable"), "3");
  EXPECT_EQ(testkit::ReadFile(dir / "visible").find("Pass word"), std::string::npos);
  EXPECT_EQ(testkit::ReadFile(dir / "REPORT.TXT"), "reported\n");

  // Without a secret nothing names a descriptor.
  ASSERT_EQ(dos::Exec("PROBE.EXE", "", code), 0);
  EXPECT_EQ(testkit::ReadFile(dir / "variable"), "");
}

TEST_F(Exec, ProgramsBesideThisOne) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string own(self, static_cast<size_t>(n));
  EXPECT_TRUE(dos::IsBesideThisProgram(own));
  EXPECT_TRUE(dos::IsBesideThisProgram(own.substr(0, own.rfind('/')) + "/../" +
                                       own.substr(own.rfind('/', own.rfind('/') - 1) + 1)));
  EXPECT_FALSE(dos::IsBesideThisProgram(bin + "/pkzip"));
  EXPECT_FALSE(dos::IsBesideThisProgram(dir / "missing"));
  // Reached through a link to the program, or to its directory, it is still the one beside this one.
  ASSERT_EQ(0, symlink(own.c_str(), (bin + "/linked").c_str()));
  ASSERT_EQ(0, symlink(own.substr(0, own.rfind('/')).c_str(), (dir / "dirlink").c_str()));
  EXPECT_TRUE(dos::IsBesideThisProgram(bin + "/linked"));
  EXPECT_TRUE(dos::IsBesideThisProgram(dir / "dirlink" + own.substr(own.rfind('/'))));
}

// During a run each program is searched for once: the same name along the same PATH asks the host
// nothing more, and neither does asking again whether it lies beside this program. Another PATH is
// another search.
TEST_F(Exec, ProgramsFoundOncePerRun) {
  static long calls = 0;
  dos::HostCalls counting = dos::RealHostCalls();
  counting.stat = [](const char* path, struct stat* st) { return ++calls, dos::RealHostCalls().stat(path, st); };
  counting.lstat = [](const char* path, struct stat* st) { return ++calls, dos::RealHostCalls().lstat(path, st); };
  counting.access = [](const char* path, int mode) { return ++calls, dos::RealHostCalls().access(path, mode); };
  dos::LookupScope scope;
  std::string host, again;
  ASSERT_EQ(dos::FindProgram("PKZIP.EXE", host), 0);
  EXPECT_FALSE(dos::IsBesideThisProgram(host));
  calls = 0;
  dos::SetHostCalls(counting);
  EXPECT_EQ(dos::FindProgram("PKZIP.EXE", again), 0);
  EXPECT_FALSE(dos::IsBesideThisProgram(again));
  const long repeated = calls;
  SetEnv("PATH", dir / "nowhere");
  EXPECT_EQ(dos::FindProgram("PKZIP.EXE", host), dos::kFileNotFound);
  dos::SetHostCalls(dos::RealHostCalls());
  EXPECT_EQ(again, bin + "/pkzip");
  EXPECT_EQ(repeated, 0);
  EXPECT_GT(calls, 0);
}

}  // namespace
