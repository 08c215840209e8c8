// The archive commands through the installer in line mode: install, upgrade, extract and list, and
// archives made to do harm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "install/qub/qub.h"
#include "testkit.h"

namespace qub {
namespace {

constexpr uint16_t kDate = (17 << 9) | (3 << 5) | 5;       // 5 March 1997
constexpr uint16_t kTime = (9 << 11) | (4 << 5) | (10 / 2);  // 09:04:10

std::string Member(const std::string& name, const std::string& data, int32_t shown_size = -1) {
  return FileMemberBytes(name, EncodeBytes(data), shown_size < 0 ? static_cast<int32_t>(data.size()) : shown_size,
                         kDate, kTime);
}

// A name field as any writer might make it: up to 13 characters, the rest zero.
std::string RawName(const std::string& name) {
  std::string field(kNameFieldSize, '\0');
  for (size_t i = 0; i < name.size(); ++i) field[i] = static_cast<char>(name[i] ^ kNameMask);
  return field;
}

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// A game directory inside a scratch directory, so that anything written beside it shows.
struct Installer {
  testkit::TempDir scratch{"qub"};
  std::string dir = scratch / "GAME";
  std::vector<std::string> ini_extra;  // lines after the standard sections

  Installer() { testkit::MakeDirs(dir); }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }

  void Archive(const std::string& bytes) const { testkit::WriteFile(dir + "/GAME.QUB", bytes); }

  testkit::RunResult Run(const std::string& keys) const {
    std::vector<std::string> lines = {"!GAME.QUB", ":TITLE", ":WELCOME", ":Install", "<Install>", ":InstallDone",
                                      "<InstallDone>", ":Upgrade", "<Upgrade>", ":UpgradeDone", "<UpgradeDone>",
                                      ":Goodbye"};
    lines.insert(lines.end(), ini_extra.begin(), ini_extra.end());
    testkit::WriteLines(dir + "/INSTALL.INI", lines);
    testkit::RunOptions options;
    options.cwd = dir;
    options.stdin_data = keys + "q\n";
    return testkit::Run("install", {}, options);
  }
  // Everything in the scratch directory other than the game directory: must stay empty.
  std::vector<std::string> Outside() const {
    std::vector<std::string> names = testkit::ListDir(scratch.path);
    std::erase(names, "GAME");
    return names;
  }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Archive, TheSmallestArchiveHoldsAnEmptyFile) {
  Installer in;
  std::string archive = RawName("A.TXT");
  archive.replace(6, 7, "GARBAGE");  // bytes after the zero byte are not read
  archive += Le32(0) + Le32(2) + std::string{char(kDate & 0xFF), char(kDate >> 8), char(kTime & 0xFF),
                                            char(kTime >> 8)} + "\xBA\x80";
  ASSERT_EQ(archive.size(), 27u);
  EXPECT_EQ(Member("A.TXT", "").substr(13), archive.substr(13));  // the writer makes the same member
  in.Archive(archive);
  const auto r = in.Run("install\ny");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Has(r.out, "<Install>\n\nAre you sure you wish to run the install now? (y/n):y\n"
                         "A.TXT         0b done.\n<InstallDone>\n"))
      << r.out;
  ASSERT_TRUE(testkit::Exists(in / "A.TXT"));
  EXPECT_EQ(testkit::ReadFile(in / "A.TXT"), "");
  EXPECT_EQ(testkit::ModTime(in / "A.TXT"), testkit::LocalTime(1997, 3, 5, 9, 4, 10));
}

TEST(Archive, ProgressDotsStandOnTheMemberLine) {
  Installer in;
  auto literals = [](int n) {
    std::string stream;
    Encoder e;
    BeginStream(e, stream);
    for (int i = 0; i < n; ++i) PutLiteral(e, 'a');
    EndStream(e);
    return stream;
  };
  in.Archive(FileMemberBytes("A.TXT", literals(2399), 2399, kDate, kTime) +
             FileMemberBytes("B.TXT", literals(2400), 2400, kDate, kTime));
  const auto r = in.Run("install\ny");
  EXPECT_TRUE(Has(r.out, "A.TXT         2399b done.\nB.TXT         .2400b done.\n")) << r.out;
  EXPECT_EQ(testkit::ReadFile(in / "B.TXT"), std::string(2400, 'a'));
}

TEST(Archive, EmptyArchiveAndMissingArchive) {
  Installer in;
  in.Archive("");
  auto r = in.Run("install\ny\nupgrade\ny\nlist\nextract A.TXT\n");
  EXPECT_TRUE(Has(r.out, "(y/n):y\n<InstallDone>\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "<Upgrade>\n\nAre you sure you wish to upgrade? (y/n):y\n<UpgradeDone>\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "> list\n\n0 total bytes\n\n> ")) << r.out;
  EXPECT_TRUE(Has(r.out, "> extract A.TXT\nfile not found!\n")) << r.out;

  testkit::WriteFile(in / "GAME.QUB", "");
  std::remove((in / "GAME.QUB").c_str());
  EXPECT_EQ(r.exit_code, 0);
  r = in.Run("install\nylist\nextract A.TXT\nupgrade\nninstall\nn");
  // The message names the archive and the reason; the run ends with exit code 1, also at the end of input.
  const std::string missing = "No .QUB to blowup! (GAME.QUB: file not found)\n";
  EXPECT_TRUE(Has(r.out, "(y/n):y\n" + missing + "> list\n" + missing + "> extract A.TXT\n" + missing)) << r.out;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(Has(r.out, "<InstallDone>"));
  EXPECT_TRUE(Has(r.out, "(y/n):n\n\nUpgrade aborted.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "(y/n):n\n\nInstallation aborted.\n")) << r.out;
}

TEST(Archive, ListShowsTwoToALineAndTheTotal) {
  Installer in;
  const std::string three = Member("ONE.TXT", "1") + DirectoryMemberBytes("/DATA") + Member("THREE.TXT", "333");
  // Odd count: the total right after the last entry's line, and one more line end after it.
  in.Archive(three + "TRAILING....");  // fewer than 13 bytes after the last member: ignored
  auto r = in.Run("list\n");
  EXPECT_TRUE(Has(r.out, "> list\n       ONE.TXT  --         1 bytes           /DATA  --       directory  \n"
                         "     THREE.TXT  --         3 bytes  \n4 total bytes\n\n\n> "))
      << r.out;
  // Even count: an empty line before the total.
  in.Archive(Member("ONE.TXT", "1") + Member("TWO.TXT", "22"));
  r = in.Run("list\n");
  EXPECT_TRUE(Has(r.out, "TWO.TXT  --         2 bytes  \n\n3 total bytes\n\n> ")) << r.out;
  // The size shown is the header's.
  in.Archive(Member("BIG.DAT", "abc", 123456789));
  r = in.Run("list\n");
  EXPECT_TRUE(Has(r.out, "BIG.DAT  -- 123456789 bytes  \n123456789 total bytes")) << r.out;
}

TEST(Archive, ListPausesEveryFourteenLines) {
  Installer in;
  std::string archive;
  for (int i = 0; i < 30; ++i) archive += Member("F" + std::to_string(i) + ".DAT", "x");
  in.Archive(archive);
  auto r = in.Run("list\nQ");
  EXPECT_TRUE(Has(r.out, "F27.DAT  --         1 bytes  \n[more]")) << r.out;
  EXPECT_FALSE(Has(r.out, "F28.DAT")) << r.out;
  EXPECT_FALSE(Has(r.out, "total bytes")) << r.out;
  r = in.Run("list\nx");
  EXPECT_TRUE(Has(r.out, "F29.DAT  --         1 bytes  \n\n30 total bytes\n\n")) << r.out;
}

TEST(Archive, Extract) {
  Installer in;
  in.Archive(Member("GAME.EXE", "game bytes") + DirectoryMemberBytes("/DATA") + Member("DATA\\X.DAT", "x"));
  auto r = in.Run("extract game.exe\nextract GAME.EXE NEW.EXE\nextract DATA\nextract /DATA\nextract DATA\\X.DAT\n");
  EXPECT_TRUE(Has(r.out, "> extract game.exe\nExtracting GAME.EXE\n(10 bytes) Done.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "> extract GAME.EXE NEW.EXE\nExtracting NEW.EXE\n(10 bytes) Done.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "> extract DATA\nfile not found!\n")) << r.out;  // a directory needs its '/'
  EXPECT_TRUE(Has(r.out, "> extract /DATA\n/DATA        \n")) << r.out;
  EXPECT_EQ(testkit::ReadFile(in / "GAME.EXE"), "game bytes");
  EXPECT_EQ(testkit::ReadFile(in / "NEW.EXE"), "game bytes");
  EXPECT_EQ(testkit::ReadFile(in / "DATA/X.DAT"), "x");
  EXPECT_EQ(testkit::ModTime(in / "NEW.EXE"), testkit::LocalTime(1997, 3, 5, 9, 4, 10));

  // An existing file: n keeps it, r writes under the edited name, y replaces.
  testkit::WriteFile(in / "GAME.EXE", "old");
  r = in.Run("extract GAME.EXE\nnextract GAME.EXE\nr\x19OTHER.EXE\nextract GAME.EXE\ny");
  EXPECT_TRUE(Has(r.out, "exists.  overwrite? (yes/no/rename/always) :n\n> ")) << r.out;
  EXPECT_TRUE(Has(r.out, ":r\n\nenter new file name: ")) << r.out;
  EXPECT_TRUE(Has(r.out, "Extracting OTHER.EXE\n")) << r.out;
  EXPECT_EQ(testkit::ReadFile(in / "OTHER.EXE"), "game bytes");
  EXPECT_EQ(testkit::ReadFile(in / "GAME.EXE"), "game bytes");

  // extract alone looks for a member with an empty name; such a file cannot be created.
  r = in.Run("extract\n");
  EXPECT_TRUE(Has(r.out, "> extract\nfile not found!\n")) << r.out;
  in.Archive(Member("GAME.EXE", "game bytes") + DirectoryMemberBytes("/DATA") + RawName("") + Le32(1) + Le32(2) +
             Le32(0) + "\xBA\x80");
  r = in.Run("extract\n");
  EXPECT_TRUE(Has(r.out, "> extract\nCouldn't write to \n")) << r.out;

  // A directory member under a new name with or without '/' makes that directory.
  r = in.Run("extract /DATA /SAVE\nextract /DATA LOGS\nextract GAME.EXE ABCDEFGHIJKLMN\n");
  EXPECT_TRUE(testkit::Exists(in / "SAVE"));
  EXPECT_TRUE(testkit::Exists(in / "LOGS"));
  EXPECT_TRUE(Has(r.out, "new name too long (13 characters at most)\n")) << r.out;
  EXPECT_FALSE(testkit::Exists(in / "ABCDEFGHIJKLM"));
}

TEST(Archive, InstallAndUpgradeFollowTheFileList) {
  Installer in;
  in.ini_extra = {":INSTALL.FILES", "o UPD.TXT", "s KEEP.TXT", "O BIGO.TXT", "S BIGS.TXT", "s NEWSKIP.TXT",
                  ":UPGRADE.FILES", "o KEEP.TXT"};
  in.Archive(Member("UPD.TXT", "new upd") + Member("KEEP.TXT", "new keep") + Member("BIGO.TXT", "new bigo") +
             Member("BIGS.TXT", "new bigs") + Member("ASK.TXT", "new ask") + Member("NEWSKIP.TXT", "new skip"));
  for (const char* name : {"UPD.TXT", "KEEP.TXT", "BIGO.TXT", "BIGS.TXT", "ASK.TXT"}) {
    testkit::WriteFile(in / name, "old");
  }
  // O, S and the unlisted file are asked about: y, n, then r to a new name.
  auto r = in.Run("install\nyynr\x19RENAMED.TXT\n");
  EXPECT_TRUE(Has(r.out, "UPD.TXT       - updating - 7b done.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "KEEP.TXT      - skipping (no update required)\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "BIGO.TXT      exists.  overwrite? (yes/no/rename/always) :y\n8b done.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "BIGS.TXT      exists.  overwrite? (yes/no/rename/always) :n\nASK.TXT")) << r.out;
  EXPECT_TRUE(Has(r.out, ":r\n\nenter new file name: ")) << r.out;
  EXPECT_TRUE(Has(r.out, "NEWSKIP.TXT   8b done.\n<InstallDone>")) << r.out;
  EXPECT_EQ(testkit::ReadFile(in / "UPD.TXT"), "new upd");
  EXPECT_EQ(testkit::ReadFile(in / "KEEP.TXT"), "old");
  EXPECT_EQ(testkit::ReadFile(in / "BIGO.TXT"), "new bigo");
  EXPECT_EQ(testkit::ReadFile(in / "BIGS.TXT"), "old");
  EXPECT_EQ(testkit::ReadFile(in / "ASK.TXT"), "old");
  EXPECT_EQ(testkit::ReadFile(in / "RENAMED.TXT"), "new ask");
  EXPECT_EQ(testkit::ReadFile(in / "NEWSKIP.TXT"), "new skip");

  // After "always": Ask files replaced without a word, Update still says so, Skip still kept. The upgrade
  // uses its own list, where KEEP.TXT is updated and UPD.TXT is asked about.
  for (const char* name : {"UPD.TXT", "KEEP.TXT", "BIGO.TXT", "BIGS.TXT", "ASK.TXT"}) {
    testkit::WriteFile(in / name, "old");
  }
  r = in.Run("install\nya");
  EXPECT_TRUE(Has(r.out, "UPD.TXT       - updating - 7b done.\nKEEP.TXT      - skipping (no update required)\n"
                         "BIGO.TXT      exists.  overwrite? (yes/no/rename/always) :a\n8b done.\n"
                         "BIGS.TXT      8b done.\nASK.TXT       7b done.\nNEWSKIP.TXT   - skipping"))
      << r.out;
  for (const char* name : {"UPD.TXT", "KEEP.TXT"}) testkit::WriteFile(in / name, "old");
  r = in.Run("upgrade\nynnnnn");
  EXPECT_TRUE(Has(r.out, "<Upgrade>\n\nAre you sure you wish to upgrade? (y/n):y\n"
                         "UPD.TXT       exists.  overwrite? (yes/no/rename/always) :n\n"
                         "KEEP.TXT      - updating - 8b done.\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "<UpgradeDone>")) << r.out;
  EXPECT_EQ(testkit::ReadFile(in / "UPD.TXT"), "old");
}

TEST(Archive, FileListHoldsAtMost75Entries) {
  Installer in;
  in.ini_extra = {":INSTALL.FILES"};
  for (int i = 1; i <= 76; ++i) in.ini_extra.push_back("s F" + std::to_string(i) + ".TXT");
  in.Archive(Member("F75.TXT", "new") + Member("F76.TXT", "new"));
  testkit::WriteFile(in / "F75.TXT", "old");
  testkit::WriteFile(in / "F76.TXT", "old");
  // The 75th line is the last one read: F76.TXT is not listed, so it is asked about.
  const auto r = in.Run("install\nyn");
  EXPECT_TRUE(Has(r.out, "F75.TXT       - skipping (no update required)\n"
                         "F76.TXT       exists.  overwrite? (yes/no/rename/always) :n\n<InstallDone>"))
      << r.out;
}

TEST(Archive, FailedCreateEndsTheRunWithTheEndSection) {
  Installer in;
  in.Archive(Member("A.TXT", "a") + Member("B.TXT", "b"));
  testkit::WriteFile(in / "A.TXT", "old");
  // Rename, clear the field with Ctrl-Y, Enter: the empty name cannot be created.
  const auto r = in.Run("install\nyr\x19\n");
  EXPECT_TRUE(Has(r.out, "Couldn't open \n<InstallDone>\n")) << r.out;
  EXPECT_FALSE(testkit::Exists(in / "B.TXT"));
  EXPECT_EQ(r.exit_code, 1);  // the install did not do its work
}

// A member named like the archive (here under another spelling) would empty the archive while it is
// read: it is not written, and the archive stays whole for the next try.
TEST(Archive, MemberNamedLikeTheArchiveLeavesTheArchiveWhole) {
  Installer in;
  const std::string archive = Member("game.qub", "x") + Member("B.TXT", "b");
  in.Archive(archive);
  const auto install = in.Run("install\nyy");  // run the install, overwrite the file that exists
  EXPECT_TRUE(Has(install.out, "Couldn't open game.qub\n")) << install.out;
  EXPECT_EQ(archive, testkit::ReadFile(in / "GAME.QUB"));
  const auto extract = in.Run("extract game.qub\ny");
  EXPECT_TRUE(Has(extract.out, "Couldn't write to game.qub")) << extract.out;
  EXPECT_EQ(archive, testkit::ReadFile(in / "GAME.QUB"));
}

TEST(Archive, FullDiskIsNotReportedAsDone) {
  Installer in;
  in.ini_extra = {":INSTALL.FILES", "o A.TXT"};
  in.Archive(Member("A.TXT", std::string(100000, 'a')) + Member("B.TXT", "b"));
  ASSERT_EQ(symlink("/dev/full", (in / "A.TXT").c_str()), 0);
  const auto r = in.Run("install\ny");
  EXPECT_TRUE(Has(r.out, "A.TXT         - updating - ")) << r.out;
  EXPECT_TRUE(Has(r.out, "Couldn't write all of A.TXT (disk full?)\n<InstallDone>")) << r.out;
  EXPECT_FALSE(Has(r.out, "done."));
}

TEST(Archive, DirectoriesAndFilesBelowThem) {
  Installer in;
  in.Archive(DirectoryMemberBytes("/DATA") + Member("DATA\\F.DAT", "deep") + Member("DATA/O.DAT", "o"));
  const auto r = in.Run("install\ny");
  EXPECT_TRUE(Has(r.out, "/DATA         dir DATA         \n")) << r.out;
  EXPECT_EQ(testkit::ReadFile(in / "DATA/F.DAT"), "deep");
  EXPECT_EQ(testkit::ReadFile(in / "DATA/O.DAT"), "o");
}

TEST(Archive, UnsafeNamesAreRefusedAndPassedOver) {
  Installer in;
  const std::string outside = in.scratch / "EVIL.TXT";
  in.Archive(Member("..\\EVIL.TXT", "x") + Member("../EVIL.TXT", "x") + Member("\\tmp\\EVIL", "x") +
             Member("C:EVIL.TXT", "x") + Member("DATA\\..\\..\\E", "x") + DirectoryMemberBytes("/..") +
             DirectoryMemberBytes("/\\ROOTDIR") + DirectoryMemberBytes("/C:\\X") + Member("GOOD.TXT", "good"));
  auto r = in.Run("install\ny");
  size_t refused = 0;
  for (size_t at = r.out.find("refused: the name leaves the current directory"); at != std::string::npos;
       at = r.out.find("refused: the name leaves the current directory", at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, 8u) << r.out;
  EXPECT_TRUE(Has(r.out, "GOOD.TXT      4b done.\n")) << r.out;
  r = in.Run("extract ..\\EVIL.TXT\nextract /..\n");
  EXPECT_TRUE(Has(r.out, "refused: the name leaves the current directory")) << r.out;
  EXPECT_TRUE(in.Outside().empty());
  EXPECT_FALSE(testkit::Exists(outside));
  EXPECT_FALSE(testkit::Exists("/tmp/EVIL"));
  EXPECT_FALSE(testkit::Exists("/ROOTDIR"));
}

TEST(Archive, DamagedHeaders) {
  Installer in;
  struct Case {
    const char* what;
    std::string archive;
    const char* message;
  } cases[] = {
      {"cut short", Member("A.TXT", "a") + RawName("B.TXT") + "\x01\x00\x00", "member header cut short"},
      {"negative packed size", RawName("B.TXT") + Le32(1) + Le32(0xFFFFFFF0) + Le32(0) + "\xBA\x80",
       "bad size in member header"},
  };
  for (const Case& c : cases) {
    in.Archive(c.archive);
    auto r = in.Run("list\nextract B.TXT\ninstall\ny");
    EXPECT_EQ(r.exit_code, 0) << c.what;
    EXPECT_TRUE(Has(r.out, std::string("> extract B.TXT\narchive damaged: ") + c.message)) << c.what << r.out;
    EXPECT_TRUE(Has(r.out, std::string("B.TXT         archive damaged: ") + c.message + "\n<InstallDone>"))
        << c.what << r.out;
    EXPECT_FALSE(testkit::Exists(in / "B.TXT")) << c.what;
  }
  // A name without a zero byte is cut at 13 characters; huge sizes are only shown and passed over.
  in.Archive(RawName("THIRTEEN.CHAR") + Le32(0x7FFFFFFF) + Le32(2) + Le32(0) + "\xBA\x80" + RawName("HUGE.DAT") +
             Le32(0x80000000u) + Le32(0x7FFFFFFF) + Le32(0) + "\xBA\x80");
  auto r = in.Run("list\ninstall\ny");
  EXPECT_TRUE(Has(r.out, " THIRTEEN.CHAR  -- 2147483647 bytes        HUGE.DAT  -- -2147483648 bytes  \n\n-1 total bytes"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "THIRTEEN.CHAR 2147483647b done.\nHUGE.DAT      -2147483648b done.\n")) << r.out;
  EXPECT_TRUE(testkit::Exists(in / "THIRTEEN.CHAR"));
  // A stored byte equal to the mask unmasks to a zero character: the name ends there.
  in.Archive(RawName(std::string("CUT.TXT\0XY", 10)) + Le32(0) + Le32(2) + Le32(0) + "\xBA\x80");
  r = in.Run("list\ninstall\ny");
  EXPECT_TRUE(Has(r.out, "       CUT.TXT  --         0 bytes  \n")) << r.out;
  EXPECT_TRUE(Has(r.out, "CUT.TXT       0b done.\n")) << r.out;
  EXPECT_TRUE(testkit::Exists(in / "CUT.TXT"));
}

TEST(Archive, CutStreamEndsTheProgram) {
  Installer in;
  const std::string full = Member("A.TXT", std::string(5000, 'a') + "tail of the file that is cut");
  in.Archive(full.substr(0, full.size() - 3));
  const auto r = in.Run("install\ny");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Has(r.out, "A.TXT          UNEXPECTED END OF FILE\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "done."));
  EXPECT_FALSE(Has(r.out, "<InstallDone>"));
  EXPECT_EQ(testkit::ReadFile(in / "A.TXT").substr(0, 5000), std::string(5000, 'a'));
}

TEST(Archive, RandomArchivesNeverCrash) {
  Installer in;
  std::mt19937 rng(2024);
  for (int round = 0; round < 12; ++round) {
    std::string junk(rng() % 400, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    // Half of them start with a plausible member, so the decoder gets random streams too.
    if (round % 2 == 0) junk = RawName("R.DAT") + Le32(10) + Le32(50) + Le32(0) + junk;
    in.Archive(junk);
    const auto r = in.Run("list\ninstall\ny");
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << round << " " << r.exit_code << r.err;
    EXPECT_TRUE(r.err.empty() || !Has(r.err, "Sanitizer")) << r.err;
  }
  EXPECT_TRUE(in.Outside().empty());
}

}  // namespace
}  // namespace qub
