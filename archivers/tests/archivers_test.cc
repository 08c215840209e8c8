// End-to-end tests of pkzip and pkunzip: the bytes they write, other archivers reading them and
// writing for them, hostile archives, failures that must leave files whole, exit codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::RunOptions;
using testkit::TempDir;
using testkit::WriteFile;

// The reader tests hand these exact bytes to other archivers, so a pkzip that folded the case of a
// password would fail there. Several tests also search output and command lines for this text, so
// it must not occur by chance in a path or file name.
const char* kPassword = "Sec7ret";

// Walks PATH from left to right and returns the first executable match, or an empty string, which
// REQUIRE_TOOL takes as "skip". With PATH unset it looks in /usr/bin and /bin. For "/a::/b" it
// tries /a/name, passes over the empty entry and tries /b/name.
std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t begin = 0;
  // The comparison is <= so that the last entry, which has no colon after it, ends the loop
  // cleanly: for "/bin" the first pass sets end to 4 and begin to 5, and 5 <= 4 stops it.
  while (begin <= p.size()) {
    size_t end = p.find(':', begin);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(begin, end - begin) + "/" + name;
    // An empty entry is passed over because its candidate would be "/" + name, a file in the root
    // directory.
    if (!p.substr(begin, end - begin).empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

// A host tool that scripts/deps.sh installs; the test is skipped without it.
std::string Tool(const std::string& name, const std::string& /*package*/) { return FindTool(name); }

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave just the helper. It expands to a declaration and an if, so it needs a braced block
// around it. Checks made before it have already counted, which is why several tests put it after
// their byte checks.
#define REQUIRE_TOOL(var, name, package)                                   \
  std::string var = Tool(name, package);                                   \
  if (var.empty()) GTEST_SKIP() << name << " is not installed (Debian package " << package << ")"

// Little-endian, as ZIP stores its numbers: the bytes 0x50 0x4b give 0x4b50. The casts to uint8_t
// stop a byte above 0x7f from being sign-extended and flooding the high half. There is no bounds
// check; the caller must make sure that both bytes exist.
uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
// The upper half is widened before the shift, since a uint16_t would be promoted to int and a
// value of 0x8000 or more would overflow it. "PK\3\4" reads as 0x4b50 | 0x0403 << 16 = 0x04034b50.
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16; }

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// host and run. Deflate gains nothing on them, which makes them the case for stored members and
// for files that must not fit on a small disk.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g() & 0xff);
  return s;
}

// Compresses well, and differs in length with the line count: a line has 39 characters plus the
// digits of its number, so Text(400) is 15600 + 1090 = 16690 bytes. A shorter text is a prefix of
// a longer one, so a file that was not replaced shows up by its length.
std::string Text(size_t lines) {
  std::string s;
  for (size_t i = 0; i < lines; ++i) s += "Line " + std::to_string(i) + " of the game file, repeated text\r\n";
  return s;
}

// A game directory with OUTFILES\ holding a text, an incompressible and an empty file.
struct Packet {
  TempDir dir{"zip"};
  // What extraction must give back. Add() keeps it in step with OUTFILES; a test that deletes a
  // file on disk has to erase it here too if it later compares names, contents or size(). The map
  // sorts by name, the order in which directory listings are compared below.
  std::map<std::string, std::string> files;
  // The four files cover the distinct paths through an archiver: data that shrinks, data that does
  // not, no data, and a tiny key file that tests replace or give special contents. INFILES stays
  // empty, as the target for extraction.
  Packet() {
    testkit::MakeDirs(dir / "OUTFILES");
    testkit::MakeDirs(dir / "OUTZIP");
    testkit::MakeDirs(dir / "INFILES");
    Add("ORB01.DAT", Text(400));
    Add("RANDOM.BIN", RandomBytes(3000, 1));
    Add("EMPTY.TXT", "");
    Add("IBBS.KEY", "key\r\n");
  }
  // Adding a name a second time replaces both the expected bytes and the file, which the update
  // tests use to change ORB01.DAT between two runs.
  void Add(const std::string& name, const std::string& bytes) {
    files[name] = bytes;
    WriteFile(dir / ("OUTFILES/" + name), bytes);
  }
  // Relative DOS paths such as OUTZIP\NODE1.ZIP resolve against this working directory. The
  // options are returned by value so that a caller can add environment variables for one run.
  RunOptions InDir() const {
    RunOptions o;
    o.cwd = dir.path;
    return o;
  }
  testkit::RunResult Zip(const std::vector<std::string>& args) const { return testkit::Run("pkzip", args, InDir()); }
  testkit::RunResult Unzip(const std::vector<std::string>& args) const {
    return testkit::Run("pkunzip", args, InDir());
  }
};

// Every file below a directory, relative path -> contents.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> t;
  // Iterating a directory that does not exist would throw; an absent root counts as an empty tree
  // instead.
  if (!fs::exists(root)) return t;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    // The symlink test comes first because is_regular_file() looks through a link, and the
    // target's contents would then pass for a file of its own. Directories are entered as "/", so
    // an unexpected directory shows up in a comparison too.
    t[rel] = e.is_symlink() ? "->" + fs::read_symlink(e.path()).string() : e.is_regular_file() ? ReadFile(e.path()) : "/";
  }
  return t;
}

// The ASSERT leaves just this helper, and the calling test goes on. Files in dir that were not
// expected go unnoticed here; callers that care compare the number of entries as well.
void ExpectExtracted(const std::map<std::string, std::string>& files, const std::string& dir, const std::string& who) {
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(testkit::Exists(dir + "/" + name)) << who << " did not give " << name;
    EXPECT_EQ(ReadFile(dir + "/" + name), bytes) << who << ": " << name;
  }
}

// ---------------------------------------------------------------------------------------------
// The bytes pkzip writes.

TEST(PkzipFormat, MembersAreDosStyleWithoutExtraFieldsOrDescriptors) {
  Packet p;
  p.Add("lower.txt", "abc");  // host name in lower case: stored as LOWER.TXT
  struct stat st;
  // Taken before the run, because the DOS time and date expected in the archive are worked out
  // from this modification time further down.
  stat((p.dir / "OUTFILES/ORB01.DAT").c_str(), &st);
  auto r = p.Zip({"-a", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "");
  std::string z = ReadFile(p.dir / "OUTZIP/NODE1.ZIP");
  ASSERT_GT(z.size(), 22u);

  // An end record without a comment is exactly 22 bytes, so it must start 22 from the end. If
  // pkzip wrote a comment, the signature check on the next line would fail first.
  size_t eocd = z.size() - 22;
  ASSERT_EQ(Get32(z, eocd), 0x06054b50u);
  EXPECT_EQ(Get16(z, eocd + 20), 0);  // no comment
  // Offset 16 of the end record holds the start of the central directory; the loop walks it entry
  // by entry, taking the entry count from offset 10.
  size_t at = Get32(z, eocd + 16);
  std::set<std::string> names;
  std::map<std::string, uint16_t> methods;
  for (int i = 0; i < Get16(z, eocd + 10); ++i) {
    ASSERT_EQ(Get32(z, at), 0x02014b50u);
    // A central entry has 46 fixed bytes and then the name, whose length is at offset 28.
    std::string name = z.substr(at + 46, Get16(z, at + 28));
    names.insert(name);
    EXPECT_EQ(Get16(z, at + 4), 20) << name << ": made by DOS, 2.0";
    EXPECT_EQ(Get16(z, at + 6), 20) << name << ": version needed 2.0";
    uint16_t flags = Get16(z, at + 8);
    EXPECT_EQ(flags & 0x0001, 1) << name << ": encrypted";
    EXPECT_EQ(flags & 0x0008, 0) << name << ": no data descriptor";
    EXPECT_EQ(Get16(z, at + 30), 0) << name << ": no extra field";
    // The mask leaves out bits 8 to 15. What remains must be the archive bit, 0x20, with the upper
    // 16 bits zero, where a Unix archiver would keep the file mode.
    EXPECT_EQ(Get32(z, at + 38) & 0xffff00ffu, 0x20u) << name << ": DOS attributes only";
    methods[name] = Get16(z, at + 10);
    // Offset 42 points back to the member's local header. The checks below compare the two copies
    // of its data, since programs that read an archive from front to back see just the local one.
    size_t local = Get32(z, at + 42);
    ASSERT_EQ(Get32(z, local), 0x04034b50u);
    EXPECT_EQ(Get16(z, local + 6), flags);
    // An archiver that uses data descriptors leaves zeros here and writes the CRC after the data.
    // Equal values show that pkzip went back and filled in the header.
    EXPECT_EQ(Get32(z, local + 14), Get32(z, at + 16)) << name << ": CRC in the local header";
    EXPECT_EQ(Get32(z, local + 18), Get32(z, at + 20)) << name << ": sizes in the local header";
    EXPECT_EQ(Get16(z, local + 28), 0) << name << ": no local extra field";
    if (name == "ORB01.DAT") {
      // DOS packs local time in units of two seconds and counts years from 1980, while tm_year
      // counts from 1900, hence the 80. As an example, 14:30:10 becomes 14 << 11 | 30 << 5 | 5 =
      // 29637. An odd second is rounded down by the integer division, so pkzip has to round down
      // as well.
      struct tm tm;
      localtime_r(&st.st_mtime, &tm);
      uint16_t time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
      uint16_t date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
      EXPECT_EQ(Get16(z, at + 12), time);
      EXPECT_EQ(Get16(z, at + 14), date);
    }
    // The step takes in name, extra field and comment, so the walk stays aligned even if the check
    // for an empty extra field has failed.
    at += 46 + Get16(z, at + 28) + Get16(z, at + 30) + Get16(z, at + 32);
  }
  // Comparing whole sets also catches surplus members, and LOWER.TXT shows that the lower-case
  // host name was stored in capitals.
  EXPECT_EQ(names, (std::set<std::string>{"EMPTY.TXT", "IBBS.KEY", "LOWER.TXT", "ORB01.DAT", "RANDOM.BIN"}));
  EXPECT_EQ(methods["ORB01.DAT"], 8) << "text is deflated";
  EXPECT_EQ(methods["RANDOM.BIN"], 0) << "what does not shrink is stored";

  // The second opinion comes last, so the checks on the raw bytes still run where zipinfo is
  // missing.
  REQUIRE_TOOL(zipinfo, "zipinfo", "unzip");
  auto info = testkit::Run(zipinfo, {"-v", p.dir / "OUTZIP/NODE1.ZIP"});
  EXPECT_EQ(info.out.find("Zip64"), std::string::npos);
  EXPECT_EQ(info.out.find("extended local header:                          yes"), std::string::npos);
  // The two checks before this pass on empty output as well. This one has to find its text, so it
  // also shows that zipinfo ran and printed its long listing.
  EXPECT_NE(info.out.find("file system or operating system of origin:      MS-DOS"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Interoperability: other archivers read what pkzip writes, and pkunzip reads what they write.

struct Reader {
  const char* name;
  // Serves as the program to look up and as the end of the output directory name, x_ plus tool, so
  // two rows must not share a tool or their files would mix.
  const char* tool;
  const char* package;
  // Arguments to extract archive `zip` into `out` with password `pw` (empty: none).
  std::vector<std::string> (*args)(const std::string& zip, const std::string& out, const std::string& pw);
};

// The lambdas capture nothing, which lets them convert to the plain function pointer in Reader. A
// new archiver needs one more row here and nothing in the tests.
const Reader kReaders[] = {
    {"Info-ZIP unzip", "unzip", "unzip",
     [](const std::string& zip, const std::string& out, const std::string& pw) {
       // With -o unzip overwrites without asking; a question at the terminal would have nobody to
       // answer it.
       std::vector<std::string> a{"-qq", "-o"};
       if (!pw.empty()) a.insert(a.end(), {"-P", pw});
       a.insert(a.end(), {zip, "-d", out});
       return a;
     }},
    {"python zipfile", "python3", "python3",
     [](const std::string& zip, const std::string& out, const std::string& pw) {
       // An empty password encodes to empty bytes, which Python counts as false, so "or None"
       // turns it into "no password".
       return std::vector<std::string>{
           "-c", "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); z.extractall(sys.argv[2], pwd=sys.argv[3].encode() or None)",
           zip, out, pw};
     }},
    {"bsdtar", "bsdtar", "libarchive-tools",
     [](const std::string& zip, const std::string& out, const std::string& pw) {
       std::vector<std::string> a{"-x", "-f", zip, "-C", out};
       if (!pw.empty()) a.insert(a.begin(), {"--passphrase", pw});
       return a;
     }},
    {"7-Zip", "7z", "p7zip-full",
     [](const std::string& zip, const std::string& out, const std::string& pw) {
       std::vector<std::string> a{"x", "-y", "-bd", "-o" + out, zip};
       // The command x has to stay the first argument, so the password goes in after it, at
       // begin() + 1. The -p and -o switches take their values joined on, without a space.
       if (!pw.empty()) a.insert(a.begin() + 1, "-p" + pw);
       return a;
     }},
};

// pkzip runs that produce the archive OUTZIP/NODE1.ZIP; returns what it must hold.
struct WriterCase {
  const char* name;
  // Empty means an unencrypted archive: pkzip then gets a bare -S, and the readers get no
  // password.
  std::string password;
  bool update;  // -A onto an archive made earlier
  // Runs with -M instead of -A; afterwards OUTFILES must be empty.
  bool move;
};

// Uses EXPECT throughout because an ASSERT cannot return from a function with a result. A failed
// run is therefore reported, and the caller goes on with whatever archive there is.
std::map<std::string, std::string> MakeArchive(Packet& p, const WriterCase& w) {
  std::string s = "-S" + w.password;
  std::map<std::string, std::string> expected;
  // The first run gives the second something to update. After it ORB01.DAT shrinks from 16690 to
  // 3680 bytes and NEW.TXT appears, so stale contents and a lost addition would both be noticed.
  if (w.update) {
    auto r = p.Zip({"-A", s, "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    p.Add("ORB01.DAT", Text(90));  // replaced
    p.Add("NEW.TXT", "added later\r\n");
  }
  // Copied after the changes above, so it describes the final archive. With -M the files vanish
  // from disk, but the map still has their bytes.
  expected = p.files;
  // The packet path as the link program gives it: absolute, in DOS form.
  std::string dos_path = p.dir.Dos("OUTZIP\\NODE1.ZIP");
  auto r = p.Zip({w.move ? "-M" : "-A", s, dos_path, "OUTFILES\\*.*"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  if (w.move) {
    EXPECT_TRUE(testkit::ListDir(p.dir / "OUTFILES").empty()) << "-M moves every file";
  }
  return expected;
}

TEST(Interoperability, OtherArchiversReadWhatPkzipWrites) {
  const WriterCase writers[] = {
      {"plain", "", false, false},
      {"password", kPassword, false, false},
      {"-A onto an existing archive", kPassword, true, false},
      {"-M", kPassword, false, true},
  };
  // A fresh Packet for each way of writing, since -M empties OUTFILES and the update changes its
  // files. With four readers that makes sixteen extractions.
  for (const WriterCase& w : writers) {
    Packet p;
    auto expected = MakeArchive(p, w);
    for (const Reader& reader : kReaders) {
      // A missing archiver ends the whole test here, the remaining readers and writers included.
      REQUIRE_TOOL(tool, reader.tool, reader.package);
      std::string out = p.dir / ("x_" + std::string(reader.tool));
      testkit::MakeDirs(out);
      auto r = testkit::Run(tool, reader.args(p.dir / "OUTZIP/NODE1.ZIP", out, w.password));
      EXPECT_EQ(r.exit_code, 0) << w.name << " / " << reader.name << ": " << r.out << r.err;
      ExpectExtracted(expected, out, std::string(w.name) + " / " + reader.name);
      // The count finds extra files, which ExpectExtracted does not look for.
      EXPECT_EQ(testkit::ListDir(out).size(), expected.size()) << w.name << " / " << reader.name;
    }
  }
}

TEST(Interoperability, PkunzipReadsWhatOtherArchiversWrite) {
  REQUIRE_TOOL(zip, "zip", "zip");
  REQUIRE_TOOL(sevenzip, "7z", "p7zip-full");
  struct Case {
    const char* name;
    std::string tool;
    std::vector<std::string> args;  // run in OUTFILES, archive ../OUTZIP/IN.ZIP
  };
  const Case cases[] = {
      {"Info-ZIP zip -P", zip, {"-q", "-P", kPassword, "../OUTZIP/IN.ZIP", "ORB01.DAT", "RANDOM.BIN", "EMPTY.TXT", "IBBS.KEY"}},
      {"Info-ZIP zip, no password", zip, {"-q", "../OUTZIP/IN.ZIP", "ORB01.DAT", "RANDOM.BIN", "EMPTY.TXT", "IBBS.KEY"}},
      {"7-Zip ZipCrypto", sevenzip, {"a", "-tzip", "-bd", "-mem=ZipCrypto", std::string("-p") + kPassword, "../OUTZIP/IN.ZIP", "*"}},
  };
  for (const Case& c : cases) {
    Packet p;
    RunOptions o;
    // Running inside OUTFILES makes the other archiver store bare names, without a directory part,
    // as pkzip does.
    o.cwd = p.dir / "OUTFILES";
    auto made = testkit::Run(c.tool, c.args, o);
    ASSERT_EQ(made.exit_code, 0) << c.name << made.out << made.err;
    // The password is given for the unencrypted archive too: pkunzip has to ignore a password that
    // no member needs.
    auto r = p.Unzip({"-E", "-O", "-S" + std::string(kPassword), "OUTZIP\\IN.ZIP", "INFILES\\"});
    EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.out;
    ExpectExtracted(p.files, p.dir / "INFILES", c.name);
  }
}

// ---------------------------------------------------------------------------------------------
// Updating an archive.

TEST(PkzipUpdate, KeepsOldMembersByteForByteAndReplacesByName) {
  Packet p;
  // The two runs use different passwords, "old" and "new". A member that was decrypted and
  // encrypted again during the update would therefore no longer open with the password it is tried
  // with below.
  ASSERT_EQ(p.Zip({"-A", "-Sold", "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
  std::string before = ReadFile(p.dir / "OUTZIP/NODE1.ZIP");
  // The first member's block, from its local header to the next one.
  size_t second = before.find("PK\3\4", 4);
  // The search for the second header began at offset 4, past the signature of the first one at 0.
  // The members are stored in name order, which makes this block EMPTY.TXT.
  std::string first_block = before.substr(0, second);

  testkit::MakeDirs(p.dir / "MORE");
  WriteFile(p.dir / "MORE/IBBS.KEY", "new key\r\n");  // replaces the member of that name
  WriteFile(p.dir / "MORE/ZZZ.TXT", "appended\r\n");
  auto r = p.Zip({"-A", "-Snew", "OUTZIP\\NODE1.ZIP", "MORE\\*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::string after = ReadFile(p.dir / "OUTZIP/NODE1.ZIP");
  // Comparing raw bytes is stricter than reading the member back, since the encryption header and
  // the time stamp must be unchanged too.
  EXPECT_EQ(after.substr(0, first_block.size()), first_block) << "EMPTY.TXT kept as it was";

  REQUIRE_TOOL(python, "python3", "python3");
  // Python raises on a bad password or CRC, so a damaged member cuts the list short and the
  // comparison below fails.
  auto list = testkit::Run(python, {"-c",
                                    "import sys, zipfile\n"
                                    "z = zipfile.ZipFile(sys.argv[1])\n"
                                    "for i in z.infolist():\n"
                                    "  pw = b'new' if i.filename in ('IBBS.KEY', 'ZZZ.TXT') else b'old'\n"
                                    "  print(i.filename, len(z.read(i, pwd=pw)))\n",
                                    p.dir / "OUTZIP/NODE1.ZIP"});
  // IBBS.KEY has its new 9 bytes ("new key" and CR LF) at its old place, and ZZZ.TXT its 10 bytes
  // at the end. ORB01.DAT and RANDOM.BIN keep their old lengths.
  EXPECT_EQ(list.out, "EMPTY.TXT 0\nIBBS.KEY 9\nORB01.DAT " + std::to_string(Text(400).size()) +
                          "\nRANDOM.BIN 3000\nZZZ.TXT 10\n")
      << "order kept, replaced in place, new at the end";
}

// Many archives in one start (--each): the shared files compressed once, each archive its own files.
TEST(PkzipEach, SharedMembersCompressedOnceAndEachArchiveItsOwn) {
  Packet p;
  // IBBS.KEY must not be among the shared files here, because each archive in the list brings its
  // own.
  p.files.erase("IBBS.KEY");
  unlink((p.dir / "OUTFILES/IBBS.KEY").c_str());
  for (const char* n : {"1", "2", "3"}) {
    testkit::MakeDirs(p.dir / ("KEYS/" + std::string(n)));
    WriteFile(p.dir / ("KEYS/" + std::string(n) + "/IBBS.KEY"), "key " + std::string(n) + "\r\n");
  }
  // NODE2.ZIP waits already: it is updated, its member kept. NODE3.ZIP is a directory: not made.
  ASSERT_EQ(p.Zip({"-A", "-S" + std::string(kPassword), "OUTZIP\\NODE2.ZIP", "KEYS\\3\\IBBS.KEY"}).exit_code, 0);
  // The archive just made is moved aside, so the next run starts a new NODE2.ZIP that holds just
  // OLD.TXT.
  ASSERT_EQ(rename((p.dir / "OUTZIP/NODE2.ZIP").c_str(), (p.dir / "OUTZIP/OLD.ZIP").c_str()), 0);
  WriteFile(p.dir / "KEYS/OLD.TXT", "waiting\r\n");
  ASSERT_EQ(p.Zip({"-A", "-S" + std::string(kPassword), "OUTZIP\\NODE2.ZIP", "KEYS\\OLD.TXT"}).exit_code, 0);
  // A directory of that name makes one of three archives fail, to show that the other two are
  // still made and that -M then keeps its sources.
  testkit::MakeDirs(p.dir / "OUTZIP/NODE3.ZIP");
  // The list mixes what its parser has to accept: CR LF line ends, an empty line, a leading blank,
  // a tab between the fields, and both patterns and a plain file name as the second field.
  WriteFile(p.dir / "LIST", "OUTZIP\\NODE1.ZIP KEYS\\1\\IBBS.*\r\n\r\n OUTZIP\\NODE2.ZIP\tKEYS\\2\\*.*\r\n"
                            "OUTZIP\\NODE3.ZIP KEYS\\3\\IBBS.KEY\r\n");
  auto r = p.Zip({"-M", "-S" + std::string(kPassword), "--each=LIST", "OUTFILES\\*.*"});
  EXPECT_EQ(r.exit_code, 13) << r.out;
  EXPECT_NE(r.out.find("NODE3.ZIP: is a directory"), std::string::npos) << r.out;
  EXPECT_EQ(testkit::ListDir(p.dir / "OUTFILES").size(), p.files.size()) << "-M deletes nothing unless all were made";

  REQUIRE_TOOL(unzip, "unzip", "unzip");
  std::map<std::string, std::string> blocks;  // a shared member's stored bytes, by name, as NODE1.ZIP has them
  for (const char* node : {"1", "2"}) {
    SCOPED_TRACE(node);
    const std::string zip = p.dir / ("OUTZIP/NODE" + std::string(node) + ".ZIP");
    auto test = testkit::Run(unzip, {"-tqq", "-P", kPassword, zip});
    EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
    const std::string out = p.dir / ("IN" + std::string(node));
    testkit::MakeDirs(out);
    auto x = p.Unzip({"-E", "-S" + std::string(kPassword), zip, out + "/"});
    EXPECT_EQ(x.exit_code, 0) << x.out;
    // NODE1.ZIP must hold the shared files and its own key; NODE2.ZIP must also still hold the
    // member it had before the run.
    std::map<std::string, std::string> want = p.files;
    want["IBBS.KEY"] = "key " + std::string(node) + "\r\n";
    if (*node == '2') want["OLD.TXT"] = "waiting\r\n";
    EXPECT_EQ(Tree(out), want);
    // The shared members' bytes (encryption header included) are the same in every archive.
    const std::string z = ReadFile(zip);
    // Finds local headers by their signature and moves on one byte after a hit. Should the four
    // bytes turn up inside compressed data, the name read there would hardly be one of the shared
    // ones, and the hit is skipped.
    for (size_t at = 0; (at = z.find("PK\3\4", at)) != std::string::npos; ++at) {
      const std::string name = z.substr(at + 30, Get16(z, at + 26));
      // Skips the archive's own members, IBBS.KEY and OLD.TXT, which were not compressed in
      // common.
      if (!p.files.count(name)) continue;
      // The block is the 30 fixed bytes, the name and the compressed data, whose size is at offset
      // 18. No extra field is reckoned with, which holds because pkzip writes none.
      const std::string block = z.substr(at, 30 + name.size() + Get32(z, at + 18));
      // Node 1 has to come first in the outer loop: it records the blocks that node 2 is compared
      // with. Equal encryption headers mean that the members were encrypted once and then copied.
      if (*node == '1') blocks[name] = block;
      else EXPECT_EQ(block, blocks[name]) << name;
    }
  }
  // Without this a scan that matched nothing would pass; three shared files must have been seen.
  EXPECT_EQ(blocks.size(), p.files.size());
}

TEST(PkzipEach, MoreArchivesThanOnePassHolds) {
  Packet p;
  std::string list;
  const int archives = 150;  // three passes
  // p.files is not read in this test, so the entry there can stay.
  unlink((p.dir / "OUTFILES/IBBS.KEY").c_str());
  for (int n = 1; n <= archives; ++n) {
    testkit::MakeDirs(p.dir / ("OWN/" + std::to_string(n)));
    // The number is the whole content of the key, so an archive that got its neighbour's file is
    // told apart from a correct one.
    WriteFile(p.dir / ("OWN/" + std::to_string(n) + "/IBBS.KEY"), std::to_string(n));
    list += "OUTZIP\\N" + std::to_string(n) + ".ZIP OWN\\" + std::to_string(n) + "\\IBBS.KEY\n";
  }
  WriteFile(p.dir / "LIST", list);
  // Neither -A nor -M is given: --each has to work with the default action too, and this list has
  // plain LF line ends.
  auto r = p.Zip({"-S" + std::string(kPassword), "--each=LIST", "OUTFILES\\*.*"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  REQUIRE_TOOL(python, "python3", "python3");
  // testzip() reads a whole archive and returns the first bad name or None. The script prints the
  // numbers of the bad archives, so a failure shows where in the passes things went wrong. If
  // Python stops on an error the output lacks the "[]" and the check fails as well.
  auto check = testkit::Run(python, {"-c",
                                     "import sys, zipfile\n"
                                     "bad = []\n"
                                     "for n in range(1, int(sys.argv[2]) + 1):\n"
                                     "  z = zipfile.ZipFile('%s/OUTZIP/N%d.ZIP' % (sys.argv[1], n))\n"
                                     "  z.setpassword(sys.argv[3].encode())\n"
                                     "  if z.testzip() or z.read('IBBS.KEY') != str(n).encode(): bad.append(n)\n"
                                     "print(bad)\n",
                                     p.dir.path, std::to_string(archives), kPassword});
  EXPECT_EQ(check.out, "[]\n") << check.err;
}

// ---------------------------------------------------------------------------------------------
// Exit codes and failures that must leave files whole.

TEST(PkzipErrors, ExitCodesAndArchiveLeftWhole) {
  Packet p;
  ASSERT_EQ(p.Zip({"-A", "-S", "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
  std::string good = ReadFile(p.dir / "OUTZIP/NODE1.ZIP");
  testkit::MakeDirs(p.dir / "EMPTY");
  // Begins with a local header signature but has no directory, so a program that looks just at the
  // first bytes would take it for an archive.
  WriteFile(p.dir / "OUTZIP/BAD.ZIP", "PK\3\4 this is not an archive at all, it only starts like one");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {"nothing matches", {"-A", "OUTZIP\\NODE1.ZIP", "EMPTY\\*.*"}, 12},
      {"unknown option", {"-X", "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}, 16},
      {"no file specification", {"-A", "OUTZIP\\NODE1.ZIP"}, 16},
      {"archive directory missing", {"-A", "NOWHERE\\NODE1.ZIP", "OUTFILES\\*.*"}, 13},
      {"damaged archive", {"-A", "OUTZIP\\BAD.ZIP", "OUTFILES\\*.*"}, 3},
      {"bad file specification", {"-A", "OUTZIP\\NODE2.ZIP", "NOWHERE\\*.*", "OUTFILES\\*.*"}, 1},
  };
  // The cases share one packet and run one after the other, so a failure that damaged NODE1.ZIP
  // would show in the comparison after the loop. The last case does not stop at its bad
  // specification: NODE2.ZIP is still made, and the final listing expects it.
  for (const Case& c : cases) {
    auto r = p.Zip(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.what << ": " << r.out;
    EXPECT_FALSE((r.out + r.err).empty()) << c.what << ": a line says what went wrong";
  }
  EXPECT_EQ(ReadFile(p.dir / "OUTZIP/NODE1.ZIP"), good);
  EXPECT_EQ(ReadFile(p.dir / "OUTZIP/BAD.ZIP").substr(0, 4), "PK\3\4");

  // The archive is read-only now, and -M makes the failure matter: deleting the sources before the
  // archive is known to be written would lose them.
  chmod((p.dir / "OUTZIP/NODE1.ZIP").c_str(), 0444);
  auto r = p.Zip({"-M", "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"});
  EXPECT_EQ(r.exit_code, 15) << r.out;
  EXPECT_EQ(ReadFile(p.dir / "OUTZIP/NODE1.ZIP"), good);
  EXPECT_EQ(testkit::ListDir(p.dir / "OUTFILES").size(), p.files.size()) << "-M deleted nothing";
  // Neither a temporary file nor the missing NOWHERE directory's archive may appear here;
  // NODE2.ZIP comes from the case with the bad specification.
  EXPECT_EQ(testkit::ListDir(p.dir / "OUTZIP"), (std::vector<std::string>{"BAD.ZIP", "NODE1.ZIP", "NODE2.ZIP"}))
      << "no temporary files left";
}

TEST(PkzipErrors, UnreadableSourceIsNotAddedAndNotDeleted) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Packet p;
  chmod((p.dir / "OUTFILES/IBBS.KEY").c_str(), 0);
  auto r = p.Zip({"-M", "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"});
  EXPECT_EQ(r.exit_code, 18) << r.out;
  // A partial success: the three readable files went into the archive and were deleted, while the
  // one that could not be read stays where it is.
  EXPECT_EQ(testkit::ListDir(p.dir / "OUTFILES"), (std::vector<std::string>{"IBBS.KEY"}));
}

// Runs a shell line in a private mount namespace with a small tmpfs at `mountpoint`. False when this
// host allows no such mount.
bool RunWithSmallDisk(const std::string& mountpoint, const std::string& line, int& status, std::string& out) {
  std::string mount = "mount -t tmpfs -o size=64k tmpfs '" + mountpoint + "'";
  // Tries the same mount in a namespace of its own, which disappears with its shell. The -r maps
  // the user to root inside a new user namespace, so ordinary users may mount where the host
  // allows it.
  std::string probe = "unshare -rm sh -c \"" + mount + "\" >/dev/null 2>&1";
  // Root first tries without a user namespace. If that is refused, as in some containers, the
  // probe with -r decides whether the test can run.
  bool as_root = geteuid() == 0 && std::system(("unshare -m sh -c \"" + mount + "\" >/dev/null 2>&1").c_str()) == 0;
  if (!as_root && std::system(probe.c_str()) != 0) return false;
  // The mount hides what was in the directory, so the starting files are copied in from ".seed". A
  // semicolon, not &&, follows the tested line, so the exit code is printed and the contents are
  // copied out after a failure too. The copy to ".after" is needed because the small disk vanishes
  // with the namespace. The paths stand in single quotes and must not contain one.
  std::string script = mount + " && cp -a '" + mountpoint + ".seed/.' '" + mountpoint + "/' && " + line +
                       "; echo \"rc=$?\"; cp -a '" + mountpoint + "/.' '" + mountpoint + ".after/'";
  auto r = testkit::Run(FindTool("unshare"), {as_root ? "-m" : "-rm", "sh", "-c", script});
  out = r.out + r.err;
  // Takes the last "rc=", since the tested program's own output comes before it. Without one the
  // status is -1, which matches no expected code.
  size_t at = out.rfind("rc=");
  status = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 3);
  return true;
}

TEST(PkzipErrors, FullDiskLeavesSourcesAndOldArchive) {
  Packet p;
  p.Add("BIG.BIN", RandomBytes(200000, 2));  // cannot shrink: does not fit in 64 KiB
  // OUTZIP on a small disk holding an older packet.
  std::string disk = p.dir / "OUTZIP";
  testkit::MakeDirs(disk + ".seed");
  testkit::MakeDirs(disk + ".after");
  WriteFile(p.dir / "SMALL.TXT", "old packet\r\n");
  ASSERT_EQ(p.Zip({"-A", "OUTZIP\\NODE1.ZIP", "SMALL.TXT"}).exit_code, 0);
  std::string old = ReadFile(disk + "/NODE1.ZIP");
  // The real OUTZIP is covered by the mount during the run, so the older packet gets onto the
  // small disk by way of the seed directory.
  fs::copy_file(disk + "/NODE1.ZIP", disk + ".seed/NODE1.ZIP");

  int status = 0;
  std::string out;
  std::string pkzip = testkit::BinDir() + "/pkzip";
  // Four backslashes in C++ are two for the shell, which passes one on. The pattern stands in
  // single quotes, so the shell neither expands the star nor removes its single backslash.
  if (!RunWithSmallDisk(disk, "cd '" + p.dir.path + "' && '" + pkzip + "' -M -S" + kPassword + " OUTZIP\\\\NODE1.ZIP 'OUTFILES\\*.*'",
                        status, out))
    GTEST_SKIP() << "no small disk can be mounted here";
  EXPECT_EQ(status, 14) << out;
  EXPECT_EQ(ReadFile(disk + ".after/NODE1.ZIP"), old) << "the old archive is whole";
  EXPECT_EQ(testkit::ListDir(disk + ".after"), (std::vector<std::string>{"NODE1.ZIP"})) << "no temporary left";
  // With -M the sources may be deleted after success alone; here the contents of all five must
  // still be there.
  for (const auto& [name, bytes] : p.files) EXPECT_EQ(ReadFile(p.dir / ("OUTFILES/" + name)), bytes) << name;
}

TEST(PkunzipErrors, FullDiskStopsWithoutLeavingHalfFiles) {
  Packet p;
  p.Add("BIG.BIN", RandomBytes(200000, 3));
  ASSERT_EQ(p.Zip({"-A", "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
  std::string disk = p.dir / "INFILES";
  testkit::MakeDirs(disk + ".seed");
  testkit::MakeDirs(disk + ".after");
  int status = 0;
  std::string out;
  std::string pkunzip = testkit::BinDir() + "/pkunzip";
  if (!RunWithSmallDisk(disk, "cd '" + p.dir.path + "' && '" + pkunzip + "' -E -O -S OUTZIP\\\\NODE1.ZIP INFILES", status, out))
    GTEST_SKIP() << "no small disk can be mounted here";
  EXPECT_EQ(status, 50) << out;
  EXPECT_NE(out.find("BIG.BIN: disk full"), std::string::npos) << out;
  // BIG.BIN sorts before the other names and so comes first in the archive. The members after it
  // would fit on the disk, so an empty directory shows that pkunzip stopped instead of going on.
  EXPECT_TRUE(testkit::ListDir(disk + ".after").empty()) << "members after the full one are not tried, no temporary left";
}

// The calls a faultless run of the program makes, counted by the host layer: those that can meet a full
// disk, and all of them.
struct Calls {
  long space = 0, all = 0;
};
// Runs the program for real, so its effects remain: callers must put the old archive back or empty
// the target before their own runs.
Calls CountedCalls(const Packet& p, const std::string& program, const std::vector<std::string>& args) {
  RunOptions o = p.InDir();
  o.env = {{"ORB_FAULTS", "count:" + (p.dir / "counts")}};
  Calls calls;
  long changes = 0, data = 0;
  // The second and fourth of the four numbers are kept. ADD_FAILURE is used because an ASSERT
  // cannot return from a function with a result; if the run fails the counts stay zero, and the
  // full sweeps then have no points to visit.
  if (testkit::Run(program, args, o).exit_code != 0 ||
      std::sscanf(ReadFile(p.dir / "counts").c_str(), "%ld %ld %ld %ld", &changes, &calls.space, &data, &calls.all) != 4)
    ADD_FAILURE() << program << " did not run cleanly to be counted";
  ::unlink((p.dir / "counts").c_str());
  return calls;
}

// An I/O error at each call of an extraction in turn, and a full disk at each point that can meet one,
// for a packet of a few files (synced one by one) and one of many (the file system synced once): code 0
// only with every file whole, otherwise a line that says what failed; never a half file under a member's
// name, never a temporary left; an error of the final sync is never taken for success; and a fault of
// the disk is never blamed on the archive or a member (codes 1, 3 and 51 tell the caller the packet is
// bad, and a caller sets a bad packet aside).
TEST(PkunzipErrors, AnErrorAtAnyCallIsReportedAndLeavesNoHalfFile) {
  struct Case {
    const char* what;
    int extra_members;
    bool whole_sweep;  // else only the last calls, where the final sync is
  };
  for (const Case& c : {Case{"a few", 0, true}, Case{"many", 70, false}}) {
    SCOPED_TRACE(c.what);
    Packet p;
    for (int i = 0; i < c.extra_members; ++i) p.Add("F" + std::to_string(i) + ".TXT", Text(50 + i));
    ASSERT_EQ(p.Zip({"-A", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
    const std::vector<std::string> args = {"-E", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "INFILES\\"};
    const Calls calls = CountedCalls(p, "pkunzip", args);
    RunOptions o = p.InDir();
    // Counts the runs that reported a failed final sync, over both kinds of fault, to prove at the
    // end that the sweep got that far.
    int sync_failures = 0;
    for (const std::string fault : {"EIO:all", "ENOSPC"}) {
      // The limit has to match how the fault is counted: ENOSPC is numbered among the calls that
      // can meet a full disk, EIO:all among all of them.
      const long points = fault == "ENOSPC" ? calls.space : calls.all;
      // Calls are numbered from 1. The short sweep takes the last seven: with 500 points it runs
      // from 494 to 500.
      for (long n = c.whole_sweep ? 1 : points - 6; n <= points; ++n) {
        SCOPED_TRACE(fault + " at call " + std::to_string(n));
        // Empties the target before each run, the first time of what the counting run extracted.
        // The arguments have no -O, so a file left here would be kept and reported as existing.
        for (const auto& name : testkit::ListDir(p.dir / "INFILES")) ::unlink((p.dir / ("INFILES/" + name)).c_str());
        o.env = {{"ORB_FAULTS", "error:" + std::to_string(n) + ":" + fault}};
        auto r = testkit::Run("pkunzip", args, o);
        const std::vector<std::string> left = testkit::ListDir(p.dir / "INFILES");
        // Success is allowed even though a fault was set, since some calls can fail without harm.
        // Then nothing may be missing, and the loop below checks the contents.
        if (r.exit_code == 0) {
          EXPECT_EQ(left.size(), p.files.size()) << r.out;
        } else {
          // Reported on standard output, or (the disk could not be read) as a run-time error on standard error.
          EXPECT_NE((r.out + r.err).find("pkunzip: "), std::string::npos) << r.exit_code;
        }
        EXPECT_TRUE(r.exit_code != 1 && r.exit_code != 3 && r.exit_code != 51) << r.exit_code << " " << r.out;
        for (const auto& name : left) {
          // An ASSERT, because the next line looks the name up with [], which would quietly add a
          // missing one. Names of temporary files end here too.
          ASSERT_TRUE(p.files.count(name)) << "left behind: " << name;
          EXPECT_EQ(ReadFile(p.dir / ("INFILES/" + name)), p.files[name]) << name;
        }
        if (r.out.find("cannot be made durable") != std::string::npos) {
          EXPECT_EQ(r.exit_code, 50);
          ++sync_failures;
        }
      }
    }
    // Guards the window of seven calls: if a change moves the final sync further from the end,
    // this fails instead of the test passing without having tried it.
    EXPECT_GT(sync_failures, 0) << "no point of the final sync was met";
  }
}

// An I/O error at each call of an update of an existing archive: the archive is the old one, or holds
// every file; a source the disk cannot give back is never left out of an archive that is written.
TEST(PkzipErrors, AnErrorAtAnyCallLeavesTheOldArchiveOrAWholeNewOne) {
  Packet p;
  WriteFile(p.dir / "SMALL.TXT", "old packet\r\n");
  ASSERT_EQ(p.Zip({"-A", "OUTZIP\\NODE1.ZIP", "SMALL.TXT"}).exit_code, 0);
  const std::string old = ReadFile(p.dir / "OUTZIP/NODE1.ZIP");
  const std::vector<std::string> args = {"-A", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"};
  const long all = CountedCalls(p, "pkzip", args).all;
  // Counting the calls has updated the archive, so the old one is put back.
  WriteFile(p.dir / "OUTZIP/NODE1.ZIP", old);
  RunOptions o = p.InDir();
  int failed = 0;
  for (long n = 1; n <= all; ++n) {
    SCOPED_TRACE("I/O error at call " + std::to_string(n));
    WriteFile(p.dir / "OUTZIP/NODE1.ZIP", old);
    o.env = {{"ORB_FAULTS", "error:" + std::to_string(n) + ":EIO:all"}};
    auto r = testkit::Run("pkzip", args, o);
    EXPECT_TRUE(testkit::ListDir(p.dir / "OUTZIP") == std::vector<std::string>{"NODE1.ZIP"}) << "no temporary left";
    // The archive's own bytes decide which rule applies. Unchanged means that the update did not
    // happen, and then the program must not report success.
    if (ReadFile(p.dir / "OUTZIP/NODE1.ZIP") == old) {
      EXPECT_NE(r.exit_code, 0);
      ++failed;
      continue;
    }
    // A changed archive must come with code 0, and everything in it must read back. A new archive
    // with an error code, or one short of a file, breaks the rule.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const auto& name : testkit::ListDir(p.dir / "INFILES")) ::unlink((p.dir / ("INFILES/" + name)).c_str());
    ASSERT_EQ(p.Unzip({"-E", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "INFILES\\"}).exit_code, 0);
    ExpectExtracted(p.files, p.dir / "INFILES", "the updated archive");
  }
  // Without one failure the faults had no effect, and the loop would have proved nothing.
  EXPECT_GT(failed, 0);
}

TEST(PkunzipErrors, ExitCodesAndOverwriteRules) {
  Packet p;
  // The check byte of traditional encryption lets one wrong password in 256 through to a member's data
  // (an empty member then even passes its CRC). An archive where "wrong" gets past a check byte is made
  // again, so that the rows below test the check and not that chance. (No password at all is refused
  // before any check byte is read.)
  const size_t members = p.files.size();
  // Tries a password on the whole archive and counts the refusals in the output. It returns true
  // when there are as many as members, so that none slipped past the check byte.
  auto refused_each = [&](const std::string& password) {
    auto r = p.Unzip({"-E", "-O", "-S" + password, "OUTZIP\\NODE1.ZIP", "INFILES\\"});
    size_t said = 0;
    for (size_t at = r.out.find(": wrong password;"); at != std::string::npos; at = r.out.find(": wrong password;", at + 1))
      ++said;
    return said == members;
  };
  bool checked = false;
  // With four members an archive has a chance of about (255/256)^4, or 98 percent, of being usable
  // at once. Twenty misses in a row point to a fault and not to bad luck.
  for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
    std::remove((p.dir / "OUTZIP/NODE1.ZIP").c_str());
    ASSERT_EQ(p.Zip({"-A", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
    checked = refused_each("wrong");
    // A member that got past its check byte may have left a file, and the rows below expect an
    // empty target.
    for (const std::string& f : testkit::ListDir(p.dir / "INFILES")) std::remove((p.dir / ("INFILES/" + f)).c_str());
  }
  ASSERT_TRUE(checked) << "no archive of twenty kept every member from the wrong password";
  std::string s = "-S" + std::string(kPassword);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {"archive missing", {"-E", "-O", s, "OUTZIP\\NONE.ZIP", "INFILES\\"}, 9},
      {"unknown option", {"-Q", "OUTZIP\\NODE1.ZIP", "INFILES\\"}, 10},
      {"no archive", {"-E", "-O"}, 10},
      {"target missing", {"-E", s, "OUTZIP\\NODE1.ZIP", "NOWHERE\\"}, 10},
      {"wrong password", {"-E", "-O", "-Swrong", "OUTZIP\\NODE1.ZIP", "INFILES\\"}, 1},
      {"no password", {"-E", "-O", "-S", "OUTZIP\\NODE1.ZIP", "INFILES\\"}, 1},
  };
  for (const Case& c : cases) {
    auto r = p.Unzip(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.what << ": " << r.out;
    EXPECT_FALSE((r.out + r.err).empty()) << c.what;
    // An error line must not repeat the password, even when the whole command line was wrong.
    EXPECT_EQ((r.out + r.err).find(kPassword), std::string::npos) << c.what;
  }
  EXPECT_TRUE(testkit::ListDir(p.dir / "INFILES").empty()) << "a wrong password extracts nothing";

  // Without -O existing files are kept, one warning each; with -O they are replaced, never executable.
  WriteFile(p.dir / "INFILES/ORB01.DAT", "local copy", 0755);
  auto r = p.Unzip({"-e", s, "OUTZIP\\NODE1.ZIP", "INFILES"});
  EXPECT_EQ(r.exit_code, 1);
  // The whole output is compared, so the three members that were extracted must not print
  // anything. Lower-case -e and -o are accepted like the capitals.
  EXPECT_EQ(r.out, "pkunzip: ORB01.DAT: exists; kept (no -O)\n");
  EXPECT_EQ(ReadFile(p.dir / "INFILES/ORB01.DAT"), "local copy");
  r = p.Unzip({"-o", s, "OUTZIP\\NODE1.ZIP", "INFILES"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  ExpectExtracted(p.files, p.dir / "INFILES", "pkunzip -O");
  struct stat key;
  ASSERT_EQ(stat((p.dir / "INFILES/IBBS.KEY").c_str(), &key), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u) << "the key holds the password";
  // Now -O meets a file without write permission. Its content must survive, although replacing it
  // by a rename would need just a writable directory.
  WriteFile(p.dir / "INFILES/IBBS.KEY", "read-only copy", 0444);
  r = p.Unzip({"-o", s, "OUTZIP\\NODE1.ZIP", "INFILES"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(ReadFile(p.dir / "INFILES/IBBS.KEY"), "read-only copy") << "a read-only file is not replaced";
  EXPECT_EQ(testkit::ListDir(p.dir / "INFILES").size(), p.files.size()) << "no hidden leftovers";
  for (const auto& name : testkit::ListDir(p.dir / "INFILES")) {
    struct stat st;
    stat((p.dir / ("INFILES/" + name)).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0111, 0u) << name;
  }
}

// ---------------------------------------------------------------------------------------------
// Hostile archives, built with Python's zipfile.

const char* kHostileMaker = R"PY(
import sys, zipfile, zlib, struct, os
def make(kind, path, arg):
    def plain(name, data=b'x\r\n'):
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr(zipfile.ZipInfo(name), data)
    if kind == 'name':
        plain(arg)
    elif kind == 'symlink':
        with zipfile.ZipFile(path, 'w') as z:
            i = zipfile.ZipInfo('LINK.TXT'); i.create_system = 3; i.external_attr = 0o120777 << 16
            z.writestr(i, '/etc/passwd')
    elif kind == 'executable':
        with zipfile.ZipFile(path, 'w') as z:
            i = zipfile.ZipInfo('RUN.BAT'); i.create_system = 3; i.external_attr = 0o100755 << 16
            z.writestr(i, '#!/bin/sh\n')
    elif kind == 'duplicate':
        import warnings; warnings.simplefilter('ignore')
        with zipfile.ZipFile(path, 'w') as z:
            z.writestr('DUP.TXT', 'first'); z.writestr('dup.txt', 'second'); z.writestr('OK.TXT', 'ok')
    elif kind == 'bomb':
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            z.writestr('BOMB.BIN', bytes(64 * 1024 * 1024 + 1))
            z.writestr('OK.TXT', 'ok')
    elif kind == 'liar':
        # Declares 100 bytes, inflates to 8 MiB.
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr('LIAR.BIN', bytes(8 * 1024 * 1024))
        b = bytearray(open(path, 'rb').read())
        for sig, off in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
            at = b.find(sig); struct.pack_into('<I', b, at + off, 100)
        open(path, 'wb').write(b)
    elif kind in ('truncated', 'central', 'empty'):
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            if kind != 'empty':
                z.writestr('A.TXT', os.urandom(5000)); z.writestr('B.TXT', 'b' * 3000)
        b = open(path, 'rb').read()
        if kind == 'truncated': b = b[:len(b) // 2]
        if kind == 'central':
            at = b.find(b'PK\x01\x02'); b = b[:at] + b'\xde\xad\xbe\xef' * 8 + b[at + 32:]
        open(path, 'wb').write(b)
    elif kind == 'random':
        open(path, 'wb').write(os.urandom(4096))
# Arguments: kind path arg, repeated.
for i in range(1, len(sys.argv), 3):
    make(sys.argv[i], sys.argv[i + 1], sys.argv[i + 2])
)PY";

TEST(PkunzipHostile, NothingLeavesTheTargetAndCodesAreTheTable) {
  REQUIRE_TOOL(python, "python3", "python3");
  struct Case {
    std::vector<std::string> make;  // kind and arguments of the maker
    int code;
    std::map<std::string, std::string> written;  // what appears in the target
  };
  // One refused member gives code 1 and the others are still extracted, as OK.TXT after the bomb
  // shows. Directory parts of a harmless name are dropped and the rest is put in capitals, so
  // A/B/ok.txt arrives as OK.TXT. Names that differ in case alone are duplicates, and the first
  // one stays.
  const Case cases[] = {
      {{"name", "..\\..\\X"}, 1, {}},
      {{"name", "../../X"}, 1, {}},
      {{"name", "/ETC/X"}, 1, {}},
      {{"name", "C:\\X"}, 1, {}},
      {{"name", "A/B/../../X"}, 1, {}},
      {{"name", "LONGFILENAME.TXT"}, 1, {}},
      {{"name", "CON"}, 1, {}},
      {{"name", "nul.txt"}, 1, {}},
      {{"name", ""}, 1, {}},
      {{"name", "BAD\x01.TXT"}, 1, {}},
      {{"name", "..\\"}, 0, {}},
      {{"name", "A/B/ok.txt"}, 0, {{"OK.TXT", "x\r\n"}}},
      {{"symlink"}, 1, {}},
      {{"duplicate"}, 1, {{"DUP.TXT", "first"}, {"OK.TXT", "ok"}}},
      {{"bomb"}, 1, {{"OK.TXT", "ok"}}},
      {{"liar"}, 3, {}},
      {{"truncated"}, 51, {}},
      {{"central"}, 3, {}},
      {{"random"}, 3, {}},
      {{"empty"}, 11, {}},
  };
  // One run of the maker builds every archive.
  std::vector<std::unique_ptr<TempDir>> roots;
  std::vector<std::string> args{"-c", kHostileMaker};
  for (const Case& c : cases) {
    roots.push_back(std::make_unique<TempDir>("hostile"));
    std::string game = *roots.back() / "A/B/GAME";
    testkit::MakeDirs(game + "/INFILES");
    // Two levels above INFILES is A/B, so this is the file that a name such as ..\..\X would
    // overwrite if it were followed.
    WriteFile(*roots.back() / "A/B/X", "outside");
    WriteFile(game + "/INFILES/.keep", "");
    // The maker reads its arguments in groups of three, so a kind without an argument gets an
    // empty one to keep the groups aligned.
    args.insert(args.end(), {c.make[0], game + "/IN.ZIP", c.make.size() > 1 ? c.make[1] : ""});
  }
  auto made = testkit::Run(python, args);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    TempDir& root = *roots[k];
    std::string game = root / "A/B/GAME";
    // The snapshot is taken after the maker ran, so it includes IN.ZIP and .keep, and neither
    // counts as added later.
    auto before = Tree(root.path);
    RunOptions o;
    o.cwd = game;
    auto r = testkit::Run("pkunzip", {"-E", "-O", "-S", "IN.ZIP", "INFILES\\"}, o);
    std::string what = c.make[0] + (c.make.size() > 1 ? " " + c.make[1] : "");
    EXPECT_EQ(r.exit_code, c.code) << what << ": " << r.out << r.err;
    EXPECT_EQ(r.err, "") << what << ": nothing on standard error (no sanitizer report)";
    if (c.code != 0) {
      EXPECT_FALSE(r.out.empty()) << what;
    }
    auto after = Tree(root.path);
    std::map<std::string, std::string> added;
    for (const auto& [path, bytes] : after) {
      // A path that is new is collected for the comparison with the table; one that was there
      // before must have the same bytes as before.
      if (!before.count(path)) added[path] = bytes;
      else EXPECT_EQ(bytes, before[path]) << what << ": " << path << " changed";
    }
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : c.written) expected["A/B/GAME/INFILES/" + name] = bytes;
    EXPECT_EQ(added, expected) << what;
    // Absolute names would land outside the temporary directory, where the snapshots do not look,
    // so these two places are checked on their own.
    EXPECT_FALSE(testkit::Exists("/ETC/X"));
    EXPECT_FALSE(testkit::Exists("/X"));
  }
}

TEST(PkunzipHostile, LinksInTheTargetAreReplacedNotFollowed) {
  REQUIRE_TOOL(python, "python3", "python3");
  TempDir root("links");
  testkit::MakeDirs(root / "INFILES");
  WriteFile(root / "OUTSIDE.TXT", "outside");
  // The link has the name of the member that is about to be extracted. Writing through it would
  // change OUTSIDE.TXT.
  symlink((root / "OUTSIDE.TXT").c_str(), (root / "INFILES/RUN.BAT").c_str());
  ASSERT_EQ(testkit::Run(python, {"-c", kHostileMaker, "executable", root / "IN.ZIP", ""}).exit_code, 0);
  RunOptions o;
  o.cwd = root.path;
  auto r = testkit::Run("pkunzip", {"-E", "-O", "IN.ZIP", "INFILES"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(root / "OUTSIDE.TXT"), "outside");
  struct stat st;
  // lstat looks at the entry itself. With stat a link that was still there would be reported as
  // the regular file it points to.
  ASSERT_EQ(lstat((root / "INFILES/RUN.BAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0111, 0u) << "a member made executable elsewhere is not executable here";
  EXPECT_EQ(ReadFile(root / "INFILES/RUN.BAT"), "#!/bin/sh\n");
}

// ---------------------------------------------------------------------------------------------
// The password does not stay in the process list. The archive is a named pipe, so the program waits
// at its first read while we look at its command line.

std::string CommandLineWhileWaiting(const std::string& program, const std::vector<std::string>& args,
                                    const std::string& fifo, const std::string& feed, int& status) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    // Keeps the program's messages out of the test output; standard error stays open for real
    // complaints.
    dup2(null, 1);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and buffers that the child copied
    // from the test process, which would otherwise run or print twice.
    _exit(127);
  }
  std::string cmdline;
  for (int i = 0; i < 200; ++i) {  // until it has reached the pipe
    usleep(10000);
    // wchan names the kernel function in which a process sleeps; one with fifo, pipe or partner in
    // its name means that it is waiting at the pipe. Where the kernel hides the name the loop runs
    // its 200 rounds of 10 ms, about two seconds, and the last command line read is used.
    std::string wchan = ReadFile("/proc/" + std::to_string(pid) + "/wchan");
    cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (wchan.find("fifo") != std::string::npos || wchan.find("pipe") != std::string::npos ||
        wchan.find("partner") != std::string::npos)
      break;
  }
  // If the program has already gone, writing to the pipe would raise SIGPIPE and end the whole
  // test process. The signal stays ignored afterwards.
  signal(SIGPIPE, SIG_IGN);
  // Without O_NONBLOCK this open would wait for a reader for ever if the program had ended early;
  // with it the call fails and the feeding is skipped.
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) {
    if (write(fd, feed.data(), feed.size()) < 0) {}
    // Closing the writing end gives the program its end of file, so that it can finish and waitpid
    // returns.
    close(fd);
  }
  waitpid(pid, &status, 0);
  return cmdline;
}

TEST(Password, OverwrittenInTheProcessList) {
  Packet p;
  ASSERT_EQ(p.Zip({"-A", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
  std::string zip = ReadFile(p.dir / "OUTZIP/NODE1.ZIP");
  std::string fifo = p.dir / "OUTZIP/PIPE.ZIP";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int status = 0;
  std::string cmdline = CommandLineWhileWaiting(testkit::BinDir() + "/pkunzip",
                                                {"-S" + std::string(kPassword), fifo, p.dir / "INFILES"}, fifo, zip, status);
  // An empty command line would pass the next check, so this one first shows that the right
  // process was read.
  EXPECT_NE(cmdline.find("pkunzip"), std::string::npos);
  EXPECT_EQ(cmdline.find(kPassword), std::string::npos) << cmdline;

  // The second program starts on a fresh pipe, with nothing left in it from the first run.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cmdline = CommandLineWhileWaiting(testkit::BinDir() + "/pkzip",
                                    {"-A", "-S" + std::string(kPassword), fifo, p.dir / "OUTFILES/*.*"}, fifo, zip, status);
  EXPECT_NE(cmdline.find("pkzip"), std::string::npos);
  EXPECT_EQ(cmdline.find(kPassword), std::string::npos) << cmdline;
}

}  // namespace

namespace {

// Limits on what an archive may hold are checked before anything is written, over what is asked for.
TEST(PkunzipLimits, RefusedBeforeWritingOverWhatIsAskedFor) {
  Packet p;  // four members, 3000 + 4000-odd + 0 + 5 bytes
  ASSERT_EQ(p.Zip({"-A", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
  // The exact sum, 19695 bytes for the standard packet, lets the cases test both sides of the
  // limit: one byte less is refused, the sum itself is accepted.
  uint64_t total = 0;
  for (const auto& [name, bytes] : p.files) total += bytes.size();
  std::string s = "-S" + std::string(kPassword);
  struct Case {
    std::vector<std::string> limits;
    // Empty means that no pattern is passed, so all members are asked for.
    std::string pattern;
    int code;
    std::vector<std::string> written;
  };
  // The IBBS.KEY case passes with limits of one member and 5 bytes, although the archive holds
  // more: what the pattern leaves out does not count. With *.* the same member limit is exceeded
  // again.
  const Case cases[] = {
      {{"--members=3"}, "", 4, {}},
      {{"--total=" + std::to_string(total - 1)}, "", 4, {}},
      {{"--members=4", "--total=" + std::to_string(total)}, "", 0, {"EMPTY.TXT", "IBBS.KEY", "ORB01.DAT", "RANDOM.BIN"}},
      {{"--members=1", "--total=5"}, "IBBS.KEY", 0, {"IBBS.KEY"}},
      {{"--members=1"}, "*.*", 4, {}},
  };
  for (const Case& c : cases) {
    std::string what = testing::PrintToString(c.limits) + " " + c.pattern;
    testkit::TempDir out("out");
    std::vector<std::string> args{"-E", "-O", s};
    args.insert(args.end(), c.limits.begin(), c.limits.end());
    args.insert(args.end(), {"OUTZIP\\NODE1.ZIP", out.path + "/"});
    if (!c.pattern.empty()) args.push_back(c.pattern);
    auto r = p.Unzip(args);
    EXPECT_EQ(r.exit_code, c.code) << what << ": " << r.out;
    // An expected code 4 goes with an empty list, which shows that the limit was applied before
    // the first file and not on reaching it.
    EXPECT_EQ(testkit::ListDir(out.path), c.written) << what;
    if (c.code == 4) {
      EXPECT_NE(r.out.find("more than the limit"), std::string::npos) << what << ": " << r.out;
    }
  }
  // A number that cannot be read and a misspelt option both count as usage errors. Ignoring them
  // would mean extracting without the limit that was asked for.
  EXPECT_EQ(p.Unzip({"-E", "--members=x", "OUTZIP\\NODE1.ZIP"}).exit_code, 10);
  EXPECT_EQ(p.Unzip({"-E", "--memberz=1", "OUTZIP\\NODE1.ZIP"}).exit_code, 10);
}

// --key=NAME: everything is extracted only when the member NAME decrypts whole to a text whose first line
// is the password; otherwise nothing at all, with exit code 11 and the line that says so.
TEST(PkunzipKey, NothingIsExtractedUnlessTheKeyHoldsThePassword) {
  const std::string pw = kPassword;
  struct Case {
    const char* what;
    std::string key;        // IBBS.KEY's contents; "-" for no key member
    std::string zip_with;   // the password the archive is made with
    std::string unzip_with;
    bool extracted;
  };
  // The first line has to equal the password exactly, with CR LF, LF or the end of the text after
  // it. The key of more than 4 KiB has the right first line and 4105 bytes, and is refused for its
  // length alone.
  const Case cases[] = {
      {"the password, CR LF", pw + "\r\n1:1/1\r\n1:1/2\r\n", pw, pw, true},
      {"the password alone", pw, pw, pw, true},
      {"the password, LF", pw + "\nrest\n", pw, pw, true},
      {"no key member", "-", pw, pw, false},
      {"another first line", "other\r\n" + pw + "\r\n", pw, pw, false},
      {"the password with more", pw + "x\r\n", pw, pw, false},
      {"a key of more than 4 KiB", pw + "\r\n" + std::string(4096, 'x'), pw, pw, false},
      {"the archive under another password", pw + "\r\n", "other", pw, false},
      {"no password given", pw + "\r\n", pw, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packet p;
    if (c.key == "-") {
      std::remove((p.dir / "OUTFILES/IBBS.KEY").c_str());
      p.files.erase("IBBS.KEY");
    } else {
      p.Add("IBBS.KEY", c.key);
    }
    ASSERT_EQ(p.Zip({"-A", "-S" + c.zip_with, "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
    testkit::TempDir out("out");
    std::vector<std::string> args{"--key=IBBS.KEY", "-E", "-O"};
    // For an empty password the option is left out altogether instead of being passed as a bare
    // -S.
    if (!c.unzip_with.empty()) args.push_back("-S" + c.unzip_with);
    args.insert(args.end(), {"OUTZIP\\NODE1.ZIP", out.path + "/"});
    auto r = p.Unzip(args);
    // The map's order is by name, so this list can be compared directly with the directory
    // listing.
    std::vector<std::string> all;
    for (const auto& [name, bytes] : p.files) all.push_back(name);
    EXPECT_EQ(r.exit_code, c.extracted ? 0 : 11) << r.out;
    EXPECT_EQ(testkit::ListDir(out.path), c.extracted ? all : std::vector<std::string>{}) << r.out;
    if (!c.extracted) {
      EXPECT_NE(r.out.find("no member IBBS.KEY whose first line is the password; nothing extracted"), std::string::npos)
          << r.out;
    }
  }
}

// A descriptor named for the password that holds none is refused: nothing is made without a password.
TEST(Password, ADescriptorThatCannotBeReadIsRefused) {
  Packet p;
  RunOptions o = p.InDir();
  // The same options serve both programs below; the correct archive between them is made through
  // p.Zip(), which does not set the variable.
  o.env = {{"ORB_SECRET_FD", "9"}};
  auto zip = testkit::Run("pkzip", {"-A", "-S", "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}, o);
  EXPECT_EQ(zip.exit_code, 16) << zip.out << zip.err;
  // An unencrypted archive here would be worse than none, since the caller believes that it asked
  // for a password.
  EXPECT_FALSE(testkit::Exists(p.dir / "OUTZIP/NODE1.ZIP"));
  ASSERT_EQ(p.Zip({"-A", "-S" + std::string(kPassword), "OUTZIP\\NODE1.ZIP", "OUTFILES\\*.*"}).exit_code, 0);
  auto unzip = testkit::Run("pkunzip", {"-E", "-S", "OUTZIP\\NODE1.ZIP", "INFILES"}, o);
  // Each program answers with the code it uses for a wrong command line, 16 for pkzip and 10 for
  // pkunzip, and not with 1, the code for a wrong password.
  EXPECT_EQ(unzip.exit_code, 10) << unzip.out << unzip.err;
  EXPECT_TRUE(testkit::ListDir(p.dir / "INFILES").empty());
}

}  // namespace
