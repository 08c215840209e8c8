// DOS paths on the host: drive, separators, letter case, the current directory, bad paths.
#include <gtest/gtest.h>

#include "dos/dos.h"
#include "fixture.h"
#include "testkit.h"

namespace {

using dostest::InTempDir;
using Paths = InTempDir;

// Two things are checked in turn: with one spelling on disk, a name in any letter case finds it,
// and with two, an exact match is preferred. The second half needs a host file system that keeps
// orb07.dat and ORB07.DAT apart as two files.
TEST_F(Paths, ComponentsAreFoundWithoutRegardToCaseExactNameFirst) {
  testkit::MakeDirs(dir / "game/sub");
  testkit::WriteFile(dir / "game/orb07.dat", "lower");
  std::string host;
  // The path handed back carries the spelling found on disk, not the one asked for, in the
  // directory part as well as in the file name.
  ASSERT_EQ(dos::ToHostPath(Dos("GAME\\ORB07.DAT"), host), 0);
  EXPECT_EQ(host, dir / "game/orb07.dat");
  std::string bytes;
  ASSERT_EQ(dos::ReadWholeFile("game/ORB07.DAT", bytes), 0);
  EXPECT_EQ(bytes, "lower");

  // Both spellings: the exact one wins; for a third spelling the first in byte order ("ORB07.DAT").
  testkit::WriteFile(dir / "game/ORB07.DAT", "upper");
  ASSERT_EQ(dos::ReadWholeFile("GAME\\ORB07.DAT", bytes), 0);
  EXPECT_EQ(bytes, "upper");
  ASSERT_EQ(dos::ReadWholeFile("GAME\\orb07.dat", bytes), 0);
  EXPECT_EQ(bytes, "lower");
  // Orb07.Dat equals neither name, so byte order decides: 'O' is 0x4F and 'o' is 0x6F, which puts
  // ORB07.DAT first.
  ASSERT_EQ(dos::ReadWholeFile("Game/Orb07.Dat", bytes), 0);
  EXPECT_EQ(bytes, "upper");

  // What is created gets the name as written.
  dos::File f;
  // Only the last component is new. GAME and SUB are matched to the existing game/sub, so no
  // second directory tree in capitals appears.
  ASSERT_EQ(dos::Create("GAME\\SUB\\NEW.TXT", f), 0);
  EXPECT_TRUE(testkit::Exists(dir / "game/sub/NEW.TXT"));
}

// Only a/b exists here. A missing last component is still a success for ToHostPath and keeps its
// letters, which is why X.DAT, x.dat and Y come back as written while A\B turns into a/b.
TEST_F(Paths, DriveSeparatorsAndRelativeForms) {
  testkit::MakeDirs(dir / "a/b");
  // The rows without a leading separator rely on the fixture's directory being the current one.
  // Empty and "." components drop out, and ".." takes back the component before it: A\B\..\Y gives
  // a/Y. "C:" alone is the current directory, "C:\" the host's root.
  struct Case {
    std::string dos;
    std::string host;
  } cases[] = {
      {Dos("A\\B\\X.DAT"), dir / "a/b/X.DAT"},
      {"c:" + Dos("A/B/X.DAT").substr(2), dir / "a/b/X.DAT"},
      {"A\\B\\X.DAT", dir / "a/b/X.DAT"},
      {"C:A\\B\\X.DAT", dir / "a/b/X.DAT"},  // drive-relative: the current directory of C:
      {"a//b\\\\.\\x.dat", dir / "a/b/x.dat"},
      {"A\\B\\..\\Y", dir / "a/Y"},
      {"C:\\", "/"},
      {"\\", "/"},
      {"C:", dir.path},
  };
  for (const auto& c : cases) {
    std::string host;
    EXPECT_EQ(dos::ToHostPath(c.dos, host), 0) << c.dos;
    EXPECT_EQ(host, c.host) << c.dos;
  }
}

// Adds two characters at a time until n is reached, then the file name: LongPath(5000) has 2500
// directories and 5005 characters. Each component is short, so no single name is over a limit.
std::string LongPath(size_t n) {
  std::string p;
  while (p.size() < n) p += "A\\";
  return p + "X.DAT";
}

// The numbers are DOS error codes: 2 file not found, 3 path not found, 15 invalid drive. A missing
// last name is an error only for Open, while a missing directory before it fails all three calls.
TEST_F(Paths, BadPathsGiveClearResults) {
  testkit::WriteFile(dir / "FILE.TXT", "x");
  struct Case {
    // A std::string rather than a C string, because one row has a zero byte in the middle; the
    // explicit length 3 keeps the B behind it. In the \x01 row the B is added separately, as it
    // would otherwise be read as another hex digit of the escape.
    std::string path;
    int to_host;  // ToHostPath
    int open;     // Open for reading
    int create;   // Create
  } cases[] = {
      {"", 3, 3, 3},
      {"D:\\X.DAT", 15, 15, 15},
      {"NOPE\\X.DAT", 3, 3, 3},             // a missing directory in the middle
      {"NOPE\\DEEPER\\X.DAT", 3, 3, 3},
      {"FILE.TXT\\X.DAT", 3, 3, 3},         // a file where a directory should be
      {"MISSING.DAT", 0, 2, 0},
      {"A<B.DAT", 3, 3, 3},                 // characters no DOS path holds
      {"A|B", 3, 3, 3},
      {"A\"B", 3, 3, 3},
      {std::string("A\x01") + "B", 3, 3, 3},
      {std::string("A\0B", 3), 3, 3, 3},
      {"AB:C", 3, 3, 3},
      {"X:Y", 15, 15, 15},
      {"ORB*.DAT", 0, 2, 3},                // a wildcard names no single file
      {"ORB?.DAT", 0, 2, 3},
      {"*\\X.DAT", 3, 3, 3},
      {std::string(300, 'A'), 3, 3, 3},     // longer than any host name
      {LongPath(5000), 3, 3, 3},           // longer than any path
  };
  for (const auto& c : cases) {
    std::string host;
    EXPECT_EQ(dos::ToHostPath(c.path, host), c.to_host) << c.path;
    dos::File f;
    // Open has to come before Create: for MISSING.DAT Create succeeds and leaves the file behind,
    // and Open would then no longer give 2.
    EXPECT_EQ(dos::Open(c.path, dos::Access::Read, f), c.open) << c.path;
    dos::File g;
    EXPECT_EQ(dos::Create(c.path, g), c.create) << c.path;
  }
}

TEST_F(Paths, CurrentDirectoryAsDosSeesIt) {
  testkit::MakeDirs(dir / "Game");
  std::string upper;
  {
    // The guard lasts only for this block, so the upper-cased path is looked up later from a
    // different current directory.
    testkit::CurrentDir in_game(dir / "Game");
    EXPECT_EQ(dos::CurrentDirectory(), Dos("Game"));
    // Upper-cased, as the programs keep it, it still names the directory.
    upper = dos::CurrentDirectory();
    // The inner cast matters for bytes above 127: where char is signed they would be negative, and
    // toupper is undefined for such values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  testkit::CurrentDir at_root("/");
  EXPECT_EQ(dos::CurrentDirectory(), "C:\\");
  std::string host;
  // Every component of the path is now in capitals, those above the test's directory included, so
  // each one has to be found without regard to case.
  ASSERT_EQ(dos::ToHostPath(upper, host), 0);
  EXPECT_EQ(host, dir / "Game");
}

TEST_F(Paths, RemovedCurrentDirectoryNeverFallsBackElsewhere) {
  testkit::MakeDirs(dir / "gone");
  testkit::CurrentDir in_gone(dir / "gone");
  // The host lets a process remove the directory it stands in. The process then has a current
  // directory without a name, so the guard must enter it before the rmdir.
  ASSERT_EQ(::rmdir((dir / "gone").c_str()), 0);
  std::string host;
  EXPECT_EQ(dos::ToHostPath("X.DAT", host), 3);
  dos::FindData d;
  EXPECT_EQ(dos::FindFirst("*.*", 0, d), 3);
  EXPECT_EQ(dos::Delete("X.DAT"), 3);
  EXPECT_EQ(dos::ToHostPath(Dos("X.DAT"), host), 0);  // absolute paths still work
}

// The steps build on each other: the directory made first is refused while it holds a file,
// removed once that is deleted, and then reported as missing.
TEST_F(Paths, MakeAndRemoveDirectory) {
  EXPECT_EQ(dos::MakeDirectory("OUTFILES\\"), 0);
  EXPECT_TRUE(testkit::Exists(dir / "OUTFILES"));
  EXPECT_EQ(dos::MakeDirectory("outfiles"), 5);  // exists (in another spelling)
  EXPECT_EQ(dos::MakeDirectory("NO\\SUCH"), 3);
  testkit::WriteFile(dir / "OUTFILES/A.DAT", "x");
  EXPECT_EQ(dos::RemoveDirectory("OUTFILES"), 5);  // not empty
  EXPECT_EQ(dos::Delete("OUTFILES\\A.DAT"), 0);
  EXPECT_EQ(dos::RemoveDirectory("OutFiles\\"), 0);
  EXPECT_EQ(dos::RemoveDirectory("OUTFILES"), 3);
  ASSERT_EQ(dos::MakeDirectory("CUR"), 0);
  testkit::CurrentDir in_cur(dir / "CUR");
  // CUR is empty, so this 5 can come only from its being the current directory, unlike the 5 for
  // OUTFILES above.
  EXPECT_EQ(dos::RemoveDirectory(dos::CurrentDirectory()), 5);  // not the current directory
}

// A leading slash becomes "C:\" and the other slashes become backslashes. Letter case and
// wildcards stay, and arguments already in DOS form, or empty, pass unchanged.
TEST(PathArguments, HostFormBecomesDosForm) {
  struct Case {
    const char* arg;
    const char* dos;
  } cases[] = {
      {"/srv/ftn/in/*.ZIP", "C:\\srv\\ftn\\in\\*.ZIP"},
      {"in/Node1.zip", "in\\Node1.zip"},
      {"C:\\BBS\\X.ZIP", "C:\\BBS\\X.ZIP"},
      {"X.ZIP", "X.ZIP"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::ArgumentToDosPath(c.arg), c.dos) << c.arg;
}

// The base takes one to eight characters and the extension one to three; a dot with nothing on
// either side of it is refused. Lower case is accepted, bytes above 127 are not.
TEST(Names, Valid83Names) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"ORB07.DAT", true}, {"A", true},          {"README", true},     {"12345678.123", true},
      {"x.zip", true},     {"LYNTER.$$$", true}, {"A-B_C~1.!#", true}, {"123456789", false},
      {"A.1234", false},   {".HIDDEN", false},   {"A.", false},        {"", false},
      {"A.B.C", false},    {"A B", false},       {"A+B", false},       {"A=B", false},
      {"A[B", false},      {"A]B", false},       {"A\"B", false},      {"A:B", false},
      {"A;B", false},      {"A,B", false},       {"A?B", false},       {"A*B", false},
      {"A<B", false},      {"A>B", false},       {"A|B", false},       {"A/B", false},
      {"A\\B", false},     {"A\tB", false},      {"caf\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::IsValid83Name(c.name), c.valid) << c.name;
}

TEST(Names, WildcardsMatchNameAndExtensionSeparately) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "ORB07.DAT", true},   {"*.*", "README", true},       {"*", "README", true},
      {"*", "ORB07.DAT", false},    {"*.", "README", true},        {"*.", "A.B", false},
      {"?", "A", true},             {"?", "AB", false},            {"?", "A.B", false},
      {"ORB??.DAT", "ORB07.DAT", true}, {"ORB??.DAT", "ORB7.DAT", true}, {"ORB??.DAT", "ORB123.DAT", false},
      {"ORB??.DAT", "ORB.DAT", true},   {"ORB???.DAT", "ORB123.DAT", true}, {"orb??.dat", "ORB07.DAT", true},
      {"*.Z?P", "X.ZIP", true},     {"*.Z?P", "X.ZP", false},       {"*.Z?P", "X.ZIPX", false},  {"*.*", "LONG NAME.TXT", false},
      {"*.Z?P", "X.EXE", false},    {"*.Z?P", "ZIP", false},       {"ORB*.DAT", "ORB123.DAT", true},
      {"ORB*X.DAT", "ORB1.DAT", true},  // after '*' the field is not looked at, as in DOS
      {"A*.*", "B.DAT", false},     {"????????.???", "ABCDEFGH.IJK", true}, {"*.DAT", "ORB07.DA", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
