// Look-ups during a run: with a LookupScope the answers are those the host gives without one, through
// the program's own changes and what the programs it starts change; and they cost one directory read,
// not one per look-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "fixture.h"
#include "testkit.h"

namespace {

class Lookups : public dostest::InTempDir {
 protected:
  void TearDown() override {
    dos::SetHostCalls(dos::RealHostCalls());
    dostest::InTempDir::TearDown();
  }
};

// One random sequence of DOS operations on a handful of names in mixed letter case, with programs
// started in between that create and remove files behind the program's back. Each result is written
// down as text.
std::vector<std::string> RunScript(unsigned seed) {
  static const char* const kNames[] = {"a.txt", "A.TXT", "A.txt", "b", "B", "sub", "SUB", "c.dat", "sub\\d.x", "SUB\\D.X",
                                       "Sub\\e", "sub\\sub2", "SUB\\SUB2\\F"};
  std::mt19937 rng(seed);
  auto pick = [&] { return std::string(kNames[rng() % (sizeof kNames / sizeof kNames[0])]); };
  std::vector<std::string> log;
  for (int step = 0; step < 300; ++step) {
    const std::string a = pick(), b = pick();
    std::string line = std::to_string(step) + " ";
    switch (rng() % 13) {
      case 11:
        line += "rename over " + a + " " + b + " " + std::to_string(dos::RenameOver(a, b));
        break;
      case 12:
        line += "empty " + a + " " + std::to_string(dos::EmptyDirectory(a));
        break;
      case 0: {
        dos::File f;
        line += "create " + a + " " + std::to_string(dos::Create(a, f));
        break;
      }
      case 1:
        line += "delete " + a + " " + std::to_string(dos::Delete(a));
        break;
      case 2:
        line += "rename " + a + " " + b + " " + std::to_string(dos::Rename(a, b));
        break;
      case 3:
        line += "mkdir " + a + " " + std::to_string(dos::MakeDirectory(a));
        break;
      case 4:
        line += "rmdir " + a + " " + std::to_string(dos::RemoveDirectory(a));
        break;
      case 5: {
        uint8_t attributes = 0;
        int rc = dos::GetAttributes(a, attributes);
        line += "attributes " + a + " " + std::to_string(rc) + " " + std::to_string(rc == 0 ? attributes : 0);
        break;
      }
      case 6: {
        std::string bytes;
        int rc = dos::ReadWholeFile(a, bytes);
        line += "read " + a + " " + std::to_string(rc) + " " + bytes;
        break;
      }
      case 7:
        line += "replace " + a + " " + std::to_string(dos::ReplaceWholeFile(a, "step " + std::to_string(step)));
        break;
      case 8: {
        dos::FindData found;
        const std::string pattern = rng() % 2 ? "*.*" : "SUB\\*.*";
        line += "search " + pattern;
        for (int rc = dos::FindFirst(pattern, dos::kAttrDirectory, found); rc == 0; rc = dos::FindNext(found))
          line += " " + found.name;
        break;
      }
      case 9: {
        // Another program changes the directory: a file in a letter case of its own, or one removed.
        const std::string host = kNames[rng() % 8];
        int code = 0;
        const bool make = rng() % 2;
        int rc = dos::Exec(make ? "touch" : "rm", (make ? "" : "-f ") + host, code);
        line += std::string(make ? "touch " : "rm ") + host + " " + std::to_string(rc);
        break;
      }
      default: {
        std::string host;
        int rc = dos::ToHostPath(a, host);
        // The host spelling of the last component.
        line += "host " + a + " " + std::to_string(rc) + " " + (rc == 0 ? host.substr(host.rfind('/') + 1) : "");
        break;
      }
    }
    log.push_back(line);
  }
  return log;
}

TEST_F(Lookups, AnswersAreThoseOfTheHostThroughOwnChangesAndOtherPrograms) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string plain = dir.path + "/plain" + std::to_string(seed);
    const std::string cached = dir.path + "/cached" + std::to_string(seed);
    testkit::MakeDirs(plain);
    testkit::MakeDirs(cached);
    std::vector<std::string> expected, got;
    {
      testkit::CurrentDir in_plain(plain);
      expected = RunScript(seed);
    }
    {
      testkit::CurrentDir in_cached(cached);
      dos::LookupScope scope;
      got = RunScript(seed);
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]);
    EXPECT_EQ(testkit::ListDir(cached), testkit::ListDir(plain));
  }
}

long g_reads = 0;
long g_stats = 0;

dos::HostCalls Counting() {
  dos::HostCalls calls = dos::RealHostCalls();
  calls.opendir = [](const char* path) {
    ++g_reads;
    return dos::RealHostCalls().opendir(path);
  };
  calls.stat = [](const char* path, struct stat* st) {
    ++g_stats;
    return dos::RealHostCalls().stat(path, st);
  };
  calls.lstat = [](const char* path, struct stat* st) {
    ++g_stats;
    return dos::RealHostCalls().lstat(path, st);
  };
  return calls;
}

// The game numbers of a directory, asked of an upper-cased absolute path: each directory on the way is
// read once, and a name that is not there costs nothing more.
TEST_F(Lookups, ManyMissingNamesCostOneReadOfEachDirectory) {
  testkit::MakeDirs(dir / "game/infiles");
  testkit::WriteFile(dir / "game/infiles/ORB07.DAT", "x");
  std::string upper = Dos("GAME\\INFILES\\");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t depth = std::count(upper.begin(), upper.end(), '\\');
  dos::LookupScope scope;
  g_reads = g_stats = 0;
  dos::SetHostCalls(Counting());
  std::vector<int> present;
  for (int n = 1; n <= 255; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "ORB%02d.DAT", n);
    uint8_t attributes = 0;
    if (dos::GetAttributes(upper + name, attributes) == 0) present.push_back(n);
  }
  dos::SetHostCalls(dos::RealHostCalls());
  EXPECT_EQ(present, std::vector<int>{7});
  EXPECT_LE(g_reads, static_cast<long>(depth));
  EXPECT_LE(g_stats, static_cast<long>(2 * depth + 2));
}

// After another program ran, a directory that it did not change is not read again; one that it changed
// is, and what it put there is found.
TEST_F(Lookups, AfterAProgramRanOnlyChangedDirectoriesAreReadAgain) {
  testkit::MakeDirs(dir / "old");
  testkit::MakeDirs(dir / "new");
  testkit::WriteFile(dir / "old/KEEP.TXT", "x");
  // A directory last changed an hour ago can be trusted to say whether it changed since.
  struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "old").c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "new").c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path.c_str(), times, 0), 0);
  dos::LookupScope scope;
  uint8_t attributes = 0;
  EXPECT_EQ(dos::GetAttributes("OLD\\KEEP.TXT", attributes), 0);
  EXPECT_EQ(dos::GetAttributes("NEW\\made.txt", attributes), dos::kFileNotFound);
  int code = 0;
  ASSERT_EQ(dos::Exec("touch", "new/Made.Txt", code), 0);
  g_reads = g_stats = 0;
  dos::SetHostCalls(Counting());
  EXPECT_EQ(dos::GetAttributes("OLD\\KEEP.TXT", attributes), 0);
  long old_reads = g_reads;
  EXPECT_EQ(dos::GetAttributes("NEW\\MADE.TXT", attributes), 0);
  dos::SetHostCalls(dos::RealHostCalls());
  EXPECT_EQ(old_reads, 0);
  EXPECT_EQ(g_reads, 1);
}

// The programs upper-case the current directory's DOS path: that text names the current directory, also
// when another spelling of one of its directories sorts first, with or without a scope.
TEST_F(Lookups, UpperCasedCurrentDirectoryNamesItself) {
  testkit::MakeDirs(dir / "GAMe");
  testkit::MakeDirs(dir / "Game/INFILES");
  testkit::WriteFile(dir / "Game/INFILES/ORB01.DAT", "own");
  testkit::WriteFile(dir / "GAMe/ORB01.DAT", "other");
  testkit::MakeDirs(dir / "Game/NODEs");
  testkit::MakeDirs(dir / "Game/Nodes");
  testkit::WriteFile(dir / "Game/NODEs/X", "first");
  testkit::WriteFile(dir / "Game/Nodes/X", "second");
  testkit::CurrentDir in_game(dir / "Game");
  std::string upper = dos::CurrentDirectory();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "scope" : "no scope");
    std::optional<dos::LookupScope> scope;
    if (scoped) scope.emplace();
    std::string bytes;
    EXPECT_EQ(dos::ReadWholeFile(upper + "\\INFILES\\ORB01.DAT", bytes), 0);
    EXPECT_EQ(bytes, "own");
    // Below the current directory the byte-order rule holds.
    EXPECT_EQ(dos::ReadWholeFile(upper + "\\NODES\\X", bytes), 0);
    EXPECT_EQ(bytes, "first");
  }
}

// After a program known to change only some directories (the kit's own archivers), only their listings
// are read again, and the file its output went to is known to be there; after any other program, every
// listing that this program changed since it read it is read again. What the programs changed is
// counted where it may have happened.
TEST_F(Lookups, AfterAProgramOfKnownChangesOnlyItsDirectoriesAreReadAgain) {
  testkit::MakeDirs(dir / "kept");
  testkit::MakeDirs(dir / "target");
  dos::LookupScope scope;
  // Changed by this program: neither listing can be judged by its time any more.
  for (const char* name : {"KEPT\\OWN.TXT", "TARGET\\OWN.TXT"}) ASSERT_EQ(dos::ReplaceWholeFile(name, "x"), 0);
  uint8_t attributes = 0;
  EXPECT_EQ(dos::GetAttributes("KEPT\\MADE.TXT", attributes), dos::kFileNotFound);
  EXPECT_EQ(dos::GetAttributes("TARGET\\MADE.TXT", attributes), dos::kFileNotFound);
  const uint64_t kept_runs = dos::ProgramsRun("KEPT\\OWN.TXT"), target_runs = dos::ProgramsRun("TARGET\\OWN.TXT");

  dos::ExecOptions known;
  known.changes = {"TARGET\\"};
  known.output_file = "KEPT\\REPORT.TXT";
  int code = 0;
  ASSERT_EQ(dos::Exec("touch", "target/Made.Txt", code, known), 0);
  g_reads = g_stats = 0;
  dos::SetHostCalls(Counting());
  bool directory = true;
  EXPECT_EQ(dos::GetKind("KEPT\\OWN.TXT", directory), 0);
  EXPECT_EQ(dos::GetKind("KEPT\\REPORT.TXT", directory), 0);
  EXPECT_FALSE(directory);
  const long kept_calls = g_reads + g_stats;
  EXPECT_EQ(dos::GetAttributes("TARGET\\MADE.TXT", attributes), 0);
  const long target_reads = g_reads;
  dos::SetHostCalls(dos::RealHostCalls());
  EXPECT_EQ(kept_calls, 0);
  EXPECT_EQ(target_reads, 1);
  EXPECT_EQ(dos::ProgramsRun("KEPT\\OWN.TXT"), kept_runs);
  EXPECT_EQ(dos::ProgramsRun("TARGET\\OWN.TXT"), target_runs + 1);

  // Any other program (IBBSMOVE.BAT) may have changed anything.
  ASSERT_EQ(dos::Exec("touch", "kept/Made.Txt", code), 0);
  EXPECT_EQ(dos::GetAttributes("KEPT\\MADE.TXT", attributes), 0);
  EXPECT_EQ(dos::ProgramsRun("KEPT\\OWN.TXT"), kept_runs + 1);
  EXPECT_EQ(dos::ProgramsRun("TARGET\\OWN.TXT"), target_runs + 2);
}

// Whether an open file's name still names it costs one look-up of the exact spelling, also after a
// program ran (when its directory's listing is no longer to be trusted); another spelling, or none, is
// looked for in the directory only when the exact one does not name it.
TEST_F(Lookups, StillNamedAsksForTheExactSpellingFirst) {
  dos::LookupScope scope;
  dos::File log;
  bool created = false;
  ASSERT_EQ(dos::OpenForAppend("LYNTER.LOG", log, created), 0);
  ASSERT_TRUE(dos::StillNamed(log));
  int code = 0;
  ASSERT_EQ(dos::Exec("touch", "OTHER", code), 0);
  g_reads = g_stats = 0;
  dos::SetHostCalls(Counting());
  EXPECT_TRUE(dos::StillNamed(log));
  dos::SetHostCalls(dos::RealHostCalls());
  EXPECT_EQ(g_reads, 0);
  EXPECT_EQ(g_stats, 1);
  struct Case {
    const char* host_name;  // what the file is renamed to behind the program's back
    bool named;
  } cases[] = {{"lynter.log", true}, {"LYNTER.LOG.1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name);
    ASSERT_EQ(dos::Exec("mv", std::string("-n ") + (c.named ? "LYNTER.LOG " : "lynter.log ") + c.host_name, code), 0);
    EXPECT_EQ(dos::StillNamed(log), c.named);
  }
}

// The directories on the way to the current directory, named in upper case, are found once per run: a
// directory of the exact upper-case spelling that appears meanwhile is not looked for, and the run goes
// on in its own directory. (A new run takes the exact spelling, as without a scope.)
TEST_F(Lookups, CurrentDirectorysOwnSpellingStandsForTheRun) {
  testkit::MakeDirs(dir / "Game");
  testkit::WriteFile(dir / "Game/ORB01.DAT", "own");
  testkit::CurrentDir in_game(dir / "Game");
  std::string upper = dos::CurrentDirectory();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The upper-case spellings of the directories on the way, each beside its own: none is to be asked for
  // once the run has found its directories.
  std::vector<std::string> spellings;
  std::string real;
  std::istringstream names(dir / "Game");
  for (std::string name; std::getline(names, name, '/');) {
    if (name.empty()) continue;
    std::string spelled = name;
    for (char& c : spelled) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (spelled != name) spellings.push_back(real + "/" + spelled);
    real += "/" + name;
  }
  ASSERT_FALSE(spellings.empty());
  std::string bytes;
  {
    dos::LookupScope scope;
    ASSERT_EQ(dos::ReadWholeFile(upper + "\\ORB01.DAT", bytes), 0);
    testkit::MakeDirs(dir / "GAME");
    testkit::WriteFile(dir / "GAME/ORB01.DAT", "other");
    int code = 0;
    ASSERT_EQ(dos::Exec("true", "", code), 0);
    static std::vector<std::string> asked;
    asked.clear();
    dos::HostCalls recording = dos::RealHostCalls();
    recording.lstat = [](const char* path, struct stat* st) {
      asked.push_back(path);
      return dos::RealHostCalls().lstat(path, st);
    };
    recording.stat = [](const char* path, struct stat* st) {
      asked.push_back(path);
      return dos::RealHostCalls().stat(path, st);
    };
    dos::SetHostCalls(recording);
    EXPECT_EQ(dos::ReadWholeFile(upper + "\\ORB01.DAT", bytes), 0);
    dos::SetHostCalls(dos::RealHostCalls());
    EXPECT_EQ(bytes, "own");
    for (const std::string& path : asked) EXPECT_EQ(std::count(spellings.begin(), spellings.end(), path), 0) << path;
  }
  ASSERT_EQ(dos::ReadWholeFile(upper + "\\ORB01.DAT", bytes), 0);
  EXPECT_EQ(bytes, "other");
}

}  // namespace
