// The central directory reader against archives whose records point outside themselves. Every case
// must give a refusal, never a read past the bytes (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archivers/zipformat.h"

namespace {

using archivers::Get16;
using archivers::Get32;

void Set16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Set32(std::string& b, size_t at, uint32_t v) {
  Set16(b, at, static_cast<uint16_t>(v & 0xffff));
  Set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// Two members laid out as pkzip lays them out.
std::string TwoMembers() {
  std::vector<archivers::EncodedMember> fresh(2);
  archivers::NewMember a{"A.TXT", 0x21, 0, 0x20, std::string(300, 'a')};
  archivers::NewMember b{"B.TXT", 0x21, 0, 0x20, "bee"};
  EXPECT_TRUE(archivers::EncodeMember(a, "pw", 6, std::string(11, 'r'), fresh[0]));
  EXPECT_TRUE(archivers::EncodeMember(b, "", 6, "", fresh[1]));
  std::string out;
  EXPECT_TRUE(archivers::LayOut("", {}, fresh, {{true, 0}, {true, 1}}, out));
  return out;
}

size_t EndAt(const std::string& z) { return z.size() - archivers::kEndRecordSize; }
size_t Directory(const std::string& z) { return Get32(z, EndAt(z) + 16); }
size_t SecondRecord(const std::string& z) {
  size_t first = Directory(z);
  return first + archivers::kCentralRecordSize + Get16(z, first + 28);
}

TEST(ReadDirectory, ReadsWhatPkzipLaysOut) {
  std::string z = TwoMembers();
  std::vector<archivers::OldMember> members;
  ASSERT_TRUE(archivers::ReadDirectory(z, members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "A.TXT");
  EXPECT_EQ(members[1].name, "B.TXT");
  EXPECT_EQ(members[0].block_begin, 0u);
  EXPECT_EQ(members[0].block_end, members[1].block_begin);
  EXPECT_EQ(members[1].block_end, Directory(z));
}

TEST(ReadDirectory, EveryOffsetAndLengthIsChecked) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"both members' local headers past the directory",
       [](std::string& z) {
         Set32(z, Directory(z) + 42, static_cast<uint32_t>(z.size() + 1000));
         Set32(z, SecondRecord(z) + 42, static_cast<uint32_t>(z.size() + 5000));
       }},
      {"a local header inside the directory", [](std::string& z) { Set32(z, SecondRecord(z) + 42, Directory(z) + 2); }},
      {"data running into the directory", [](std::string& z) { Set32(z, Directory(z) + 20, 0x7fffffff); }},
      {"a name longer than the directory", [](std::string& z) { Set16(z, SecondRecord(z) + 28, 0xffff); }},
      {"an extra field past the directory", [](std::string& z) { Set16(z, Directory(z) + 30, 0x8000); }},
      {"a comment past the directory", [](std::string& z) { Set16(z, SecondRecord(z) + 32, 200); }},
      {"more records counted than there are",
       [](std::string& z) {
         Set16(z, EndAt(z) + 8, 3);
         Set16(z, EndAt(z) + 10, 3);
       }},
      {"a directory larger than the file", [](std::string& z) { Set32(z, EndAt(z) + 12, 0x7fffffff); }},
      {"a directory offset past the end record", [](std::string& z) { Set32(z, EndAt(z) + 16, static_cast<uint32_t>(z.size())); }},
      {"a local name longer than its block", [](std::string& z) { Set16(z, 26, 0xfff0); }},
      {"a local header that is not one", [](std::string& z) { z[0] = 'X'; }},
      {"local sizes that differ from the directory's", [](std::string& z) { Set32(z, 18, 1); }},
      {"two members at one offset", [](std::string& z) { Set32(z, SecondRecord(z) + 42, 0); }},
      {"cut inside the end record", [](std::string& z) { z.resize(z.size() - 5); }},
      {"nothing but an end record's signature", [](std::string& z) { z = std::string("PK\5\6", 4); }},
  };
  for (const Case& c : cases) {
    std::string z = TwoMembers();
    c.damage(z);
    std::vector<archivers::OldMember> members;
    EXPECT_FALSE(archivers::ReadDirectory(z, members)) << c.what;
  }
}

}  // namespace

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "testkit.h"

namespace {

// A directory for one run, on a memory file system where there is one (/dev/shm): the sync that ends a
// run of many members then has nothing of other programs to wait for or to write.
struct QuietDir {
  std::string path;
  std::unique_ptr<testkit::TempDir> fallback;
  QuietDir() {
    char tmpl[] = "/dev/shm/orb-linear-XXXXXX";
    if (::mkdtemp(tmpl)) {
      path = tmpl;
    } else {
      fallback = std::make_unique<testkit::TempDir>("linear");
      path = fallback->path;
    }
  }
  ~QuietDir() {
    std::error_code ignored;
    if (!fallback) std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

// Extraction costs the same for each member however many came before: a listing of the target, not a
// search of it per member.
TEST(PkunzipSpeed, LinearInTheNumberOfMembers) {
  auto seconds_for = [](size_t count) {
    QuietDir dir;
    std::vector<archivers::EncodedMember> fresh(count);
    std::vector<archivers::Slot> order;
    for (size_t i = 0; i < count; ++i) {
      archivers::NewMember m{"F" + std::to_string(i) + ".DAT", 0x21, 0, 0x20, "x"};
      EXPECT_TRUE(archivers::EncodeMember(m, "", 6, "", fresh[i]));
      order.push_back({true, i});
    }
    std::string zip;
    EXPECT_TRUE(archivers::LayOut("", {}, fresh, order, zip));
    testkit::WriteFile(dir / "MANY.ZIP", zip);
    testkit::MakeDirs(dir / "OUT");
    testkit::RunOptions o;
    o.cwd = dir.path;
    // The program's own processor time, not the time on the clock, which other tests' work on the machine
    // stretches.
    auto cpu = [] {
      struct rusage u {};
      getrusage(RUSAGE_CHILDREN, &u);
      return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double start = cpu();
    auto r = testkit::Run("pkunzip", {"-E", "-O", "MANY.ZIP", "OUT\\"}, o);
    const double took = cpu() - start;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(testkit::ListDir(dir / "OUT").size(), count);
    return took;
  };
  // The best of three runs of each, taken by turns, so that a busy moment of the machine decides nothing.
  double small = 1e9, large = 1e9;
  for (int round = 0; round < 3; ++round) {
    small = std::min(small, seconds_for(400));
    large = std::min(large, seconds_for(2400));
  }
  // Six times the members: about six times the time; a search per member would make it 36.
  EXPECT_LT(large / small, 12.0) << small << " s of processor time for 400, " << large << " s for 2,400";
}

}  // namespace
