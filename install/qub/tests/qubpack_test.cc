// qubpack: members under DOS names with dates and times, directories as "/NAME" members.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "install/qub/qub.h"
#include "testkit.h"

namespace qub {
namespace {

// A directory member has no coded stream, so its data stays empty.
struct Unpacked {
  MemberHeader header;
  std::string data;
};

// Walks the archive front to back with one source. Each header read leaves the source at the
// member's stream, and decoding leaves it at the next header, so a stream decoded to the wrong
// length would also upset every later member. On a bad header the members read so far are
// returned.
std::vector<Unpacked> ReadArchive(const std::string& bytes) {
  std::vector<Unpacked> members;
  ByteSource source;
  SourceFromMemory(source, bytes);
  for (;;) {
    Unpacked m;
    const HeaderResult r = ReadMemberHeader(source, m.header);
    if (r == kArchiveEnd) break;
    EXPECT_EQ(r, kHeaderOk);
    // EXPECT_EQ does not stop the loop, and after a bad header the position of the next one is
    // unknown.
    if (r != kHeaderOk) break;
    if (!m.header.directory) {
      // Taken after the header, because packed_size counts the coded stream alone.
      const size_t start = source.pos;
      ByteSink sink;
      SinkToMemory(sink, m.data);
      EXPECT_EQ(DecodeStream(source, sink, nullptr), kDecoded);
      EXPECT_EQ(source.pos - start, static_cast<size_t>(m.header.packed_size));
    }
    members.push_back(m);
  }
  return members;
}

TEST(Qubpack, PacksFilesAndDirectories) {
  testkit::TempDir dir("qubpack");
  std::mt19937 rng(1);
  std::string game(70000, '\0');
  // Out of every 251 bytes, 200 are patterned letters and 51 are random, so both copies and
  // literals are exercised. The size, 70000, does not fit in 16 bits.
  for (size_t i = 0; i < game.size(); ++i) game[i] = static_cast<char>(i % 251 < 200 ? 'a' + i % 7 : rng());
  testkit::MakeDirs(dir / "src/D/SUB");
  testkit::WriteFile(dir / "src/game.exe", game);
  testkit::WriteFile(dir / "src/EMPTY.TXT", "");
  testkit::WriteFile(dir / "src/D/A.DAT", "data a");
  testkit::WriteFile(dir / "src/D/SUB/B.DAT", "data b");
  ASSERT_TRUE(testkit::SetModTime(dir / "src/game.exe", testkit::LocalTime(1997, 3, 5, 9, 4, 11)));
  testkit::RunOptions options;
  options.cwd = dir.path;
  const auto r = testkit::Run("qubpack", {"OUT.QUB", "src/game.exe", "src/EMPTY.TXT", dir / "src/D"}, options);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const auto members = ReadArchive(testkit::ReadFile(dir / "OUT.QUB"));
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.header.name);
  // Arguments keep their order, and a directory precedes its contents. Leading paths are dropped,
  // names are upper-cased, and only directory members start with a slash.
  EXPECT_EQ(names, (std::vector<std::string>{"GAME.EXE", "EMPTY.TXT", "/D", "D\\A.DAT", "/D\\SUB", "D\\SUB\\B.DAT"}));
  ASSERT_EQ(members.size(), 6u);
  EXPECT_EQ(members[0].data, game);
  EXPECT_EQ(members[0].header.unpacked_size, 70000);
  // DOS years count from 1980, so 1997 is stored as 17.
  EXPECT_EQ(members[0].header.file_date, (17 << 9) | (3 << 5) | 5);
  EXPECT_EQ(members[0].header.file_time, (9 << 11) | (4 << 5) | 5);  // seconds in units of two
  EXPECT_EQ(members[1].data, "");
  // The end symbol alone, 256, has a 9-bit starting code, which fills two bytes.
  EXPECT_EQ(members[1].header.packed_size, 2);
  EXPECT_EQ(members[5].data, "data b");

  // DOS wildcards in an argument are expanded by qubpack itself.
  ASSERT_EQ(testkit::Run("qubpack", {"W.QUB", "src/*.TXT"}, options).exit_code, 0);
  const auto wild = ReadArchive(testkit::ReadFile(dir / "W.QUB"));
  ASSERT_EQ(wild.size(), 1u);
  EXPECT_EQ(wild[0].header.name, "EMPTY.TXT");

  // What qubpack made, the installer unpacks.
  testkit::MakeDirs(dir / "game");
  testkit::WriteFile(dir / "game/OUT.QUB", testkit::ReadFile(dir / "OUT.QUB"));
  testkit::WriteLines(dir / "game/INSTALL.INI", {"!OUT.QUB"});
  // The options are shared, so the working directory moves only after the last qubpack run.
  options.cwd = dir / "game";
  options.stdin_data = "install\nyq\n";
  const auto i = testkit::Run("install", {}, options);
  EXPECT_EQ(i.exit_code, 0) << i.out;
  EXPECT_EQ(testkit::ReadFile(dir / "game/GAME.EXE"), game);
  EXPECT_EQ(testkit::ReadFile(dir / "game/D/SUB/B.DAT"), "data b");
}

TEST(Qubpack, RefusesWhatTheArchiveCannotHold) {
  testkit::TempDir dir("qubpack");
  testkit::MakeDirs(dir / "LONGDIR");
  testkit::WriteFile(dir / "LONGDIR/LONGNAME.TXT", "x");
  testkit::WriteFile(dir / "OK.TXT", "x");
  testkit::RunOptions options;
  options.cwd = dir.path;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{"A.QUB", "OK.TXT", "LONGDIR"}, 1, "LONGDIR\\LONGNAME.TXT: member name longer than 12 characters"},
      {{"A.QUB", "MISSING.TXT"}, 1, "MISSING.TXT: no file or directory of that DOS name"},
      {{"A.QUB"}, 2, "usage: qubpack ARCHIVE.QUB FILE|DIR..."},
  };
  for (const Case& c : cases) {
    const auto r = testkit::Run("qubpack", c.args, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The cases share one directory and archive name, so a leftover would fail the later cases
    // too.
    EXPECT_FALSE(testkit::Exists(dir / "A.QUB"));  // nothing written on failure
  }
}

}  // namespace
}  // namespace qub
