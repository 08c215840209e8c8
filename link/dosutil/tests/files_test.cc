/*
 * Checks the path-text, existence, copy, move and delete operations against real files in a
 * temporary directory. Most tests run a table of inputs and expected results through one function,
 * then look at the disk to see that a failed operation left nothing behind and lost nothing. Files
 * are set up by host path and handed to the operations as DOS paths, so name translation is
 * exercised as well. The last two tests make a write fail part way, once with a small file system
 * and once with a file size limit, to show that an old destination survives.
 */
#include "dos/ascii.h"
#include "link/dosutil/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "link/dosutil/tests/fixture.h"

using dosutil_test::InTempDir;
using testkit::Exists;
using testkit::ReadFile;
using testkit::WriteFile;

namespace dosutil {
namespace {

// ---- Path texts -------------------------------------------------------------------------------

TEST(PathTexts, Parts) {
  struct Case {
    std::string path, dir, name, ext;
  } cases[] = {
      {"INZIP\\NODE1.ZIP", "INZIP\\", "NODE1", ".ZIP"},
      {"C:NODE1.ZIP", "C:", "NODE1", ".ZIP"},
      {"C:\\BBS\\ORB\\ORB07.DAT", "C:\\BBS\\ORB\\", "ORB07", ".DAT"},
      {"ABC.DEF.GHI", "", "ABC", ".DEF"},   // cut at the first dot
      {"X\\LONGFILENAME.TEXT", "X\\", "LONGFILE", ".TEX"},
      {"NOEXT", "", "NOEXT", ""},
      {"DIR.X\\NOEXT", "DIR.X\\", "NOEXT", ""},  // dots of the directory do not count
      {"", "", "", ""},
      {"OUTFILES\\", "OUTFILES\\", "", ""},
  };
  // The three parts need not add up to the path: "ABC.DEF.GHI" loses ".GHI" because the extension
  // is cut to four characters, dot included, and "LONGFILENAME" is cut to eight.
  for (const Case& c : cases) {
    EXPECT_EQ(DirPart(c.path), c.dir) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
    EXPECT_EQ(ExtPart(c.path), c.ext) << c.path;
  }
  // Host paths are never cut: a directory part of 300 characters is kept whole.
  EXPECT_EQ(DirPart(std::string(300, 'D') + "\\X").size(), 301u);
}

TEST(PathTexts, AddBackslash) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"OUTFILES", "OUTFILES\\"}, {"OUTFILES\\", "OUTFILES\\"}, {"C:", "C:"}, {"", ""},
      {std::string(300, 'D'), std::string(300, 'D') + "\\"},  // no DOS limit on a host path
  };
  // "C:" must stay without a backslash, since adding one would turn a path relative to the drive's
  // current directory into one from its root.
  for (const Case& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

TEST(PathTexts, PlainTexts) {
  // Only the letters a to z change; bytes above 127 pass through untouched.
  EXPECT_EQ(dos::UpperCase("abc XyZ 09 \xe4\x81"), "ABC XYZ 09 \xe4\x81");
  EXPECT_EQ(dos::UpperCase(std::string(300, 'a')), std::string(300, 'A'));  // it upper-cases paths too
  struct Strip {
    std::string in, leading, trailing;
  } strips[] = {
      {"", "", ""}, {"   ", "", ""}, {"  a b  ", "a b  ", "  a b"}, {"\ta\t", "\ta\t", "\ta\t"},  // tabs stay
  };
  // Each text goes through both functions separately, so the blanks at the other end must survive:
  // "  a b  " keeps its trailing blanks in one result and its leading ones in the other.
  for (const Strip& s : strips) {
    EXPECT_EQ(StripLeadingBlanks(s.in), s.leading) << '[' << s.in << ']';
    EXPECT_EQ(StripTrailingBlanks(s.in), s.trailing) << '[' << s.in << ']';
  }
}

TEST(PathTexts, FieldOf) {
  struct Case {
    std::string text;
    uint8_t n;
    std::string field;
  } cases[] = {
      {"ADDR;NAME", 1, "ADDR"}, {"ADDR;NAME", 2, "NAME"}, {"ADDR;NAME", 3, ""}, {"ADDR", 1, "ADDR"},
      {"ADDR", 2, ""},          {"ADDR;NAME", 0, ""},     {"a ; b", 2, " b"},  // not trimmed
      {";X", 1, ""},            {";X", 2, "X"},           {"", 1, ""},
  };
  // FieldOf appends two delimiters before it counts, so "ADDR;NAME" is scanned as "ADDR;NAME;;":
  // the second delimiter closes "NAME" and the third an empty field. For n of 0 the count, which
  // starts at 1, never matches. The cast prints n as a number rather than a character.
  for (const Case& c : cases) EXPECT_EQ(FieldOf(c.text, ';', c.n), c.field) << c.text << " n=" << int(c.n);
}

TEST(PathTexts, NameCharsValid) {
  // Backslashes are allowed here, so a refusal can come only from the table of forbidden
  // characters.
  for (char c : std::string(" +=/[]\":;,?*<>|.")) {
    EXPECT_FALSE(NameCharsValid(std::string("A") + c + "B", true)) << c;
  }
  EXPECT_TRUE(NameCharsValid("ORB07", false));
  EXPECT_TRUE(NameCharsValid("A\\B", true));
  EXPECT_FALSE(NameCharsValid("A\\B", false));
  EXPECT_TRUE(NameCharsValid("", false));
}

// ---- Existence and directories ---------------------------------------------------------------

TEST(Files, ExistsTests) {
  InTempDir t;
  WriteFile(t / "ORB07.DAT", "x");
  // A name with a leading dot counts as existing here, while CheckFileName reports such a file as
  // hidden.
  WriteFile(t / ".hidden", "x");
  testkit::MakeDirs(t / "SUB");
  EXPECT_TRUE(FileExists("ORB07.DAT"));
  EXPECT_TRUE(FileExists("orb07.dat"));
  EXPECT_TRUE(FileExists(t.Dos() + "\\ORB07.DAT"));
  EXPECT_TRUE(FileExists(".hidden"));
  EXPECT_FALSE(FileExists("ORB??.DAT"));
  EXPECT_FALSE(FileExists("SUB"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists("NOPE"));
  // A missing directory on the way gives plain false, the same as a missing file.
  EXPECT_FALSE(FileExists("NOPE\\ORB07.DAT"));
  EXPECT_TRUE(DirExists(""));
  EXPECT_TRUE(DirExists("SUB"));
  EXPECT_TRUE(DirExists("SUB\\"));
  EXPECT_TRUE(DirExists("sub"));
  EXPECT_TRUE(DirExists("C:\\"));
  // DirExists appends a backslash to a bare drive, so this asks for the same root as the line
  // before.
  EXPECT_TRUE(DirExists("C:"));
  EXPECT_FALSE(DirExists("D:\\"));
  EXPECT_FALSE(DirExists("ORB07.DAT"));
  EXPECT_FALSE(DirExists("NOPE"));
}

TEST(Files, MakeDirPath) {
  InTempDir t;
  // Taken before the first call and compared at the end, since every relative path in the program
  // depends on the current directory.
  std::string before = dosutil_test::Cwd();
  MakeDirPath("OUTFILES\\");
  EXPECT_TRUE(DirExists("OUTFILES"));
  testkit::MakeDirs(t / "BBS");
  MakeDirPath(t.Dos() + "\\BBS\\IN");  // only the last level is missing
  EXPECT_TRUE(Exists(t / "BBS/IN"));
  MakeDirPath("A\\B\\C");  // several levels
  EXPECT_TRUE(Exists(t / "A/B/C"));
  MakeDirPath("a\\b\\D");  // existing levels found regardless of case
  EXPECT_TRUE(Exists(t / "A/B/D"));
  WriteFile(t / "FILE", "x");
  // The prefix "FILE" is neither a directory nor can it be made one, so after four attempts the
  // function returns without trying "FILE\SUB".
  MakeDirPath("FILE\\SUB");  // a file in the way: nothing made, nothing reported
  EXPECT_FALSE(DirExists("FILE\\SUB"));
  MakeDirPath("");
  EXPECT_EQ(dosutil_test::Cwd(), before);
}

TEST(Files, CheckFileName) {
  InTempDir t;
  WriteFile(t / "PRESENT.LOG", "x");
  WriteFile(t / ".HID", "x");
  testkit::MakeDirs(t / "SUB");
  testkit::MakeDirs(t / "A B");
  WriteFile(t / "SUB/IN.LOG", "x");
  std::string before = dosutil_test::Cwd();
  struct Case {
    std::string path;
    FileNameCode code;
  } cases[] = {
      {"", kNameEmpty},
      {"C:\\", kNameEmpty},
      {"C:", kNameEmpty},
      {"SUB\\", kNameEmpty},
      {"NODE.LOG", kNameValidMissing},
      {"PRESENT.LOG", kNameValidExists},
      {"present.log", kNameValidExists},
      {"SUB\\IN.LOG", kNameValidExists},
      {t.Dos() + "\\SUB\\IN.LOG", kNameValidExists},
      {"1:\\X", kNameBadDrive},
      {"CC:\\X", kNameBadDrive},
      {"X\\C:Y", kNameBadDrive},
      {"ELEVENCHARS.LOG", kNameTooLong},
      {"LOG.TEXT", kNameExtTooLong},
      {"A+B.LOG", kNameBadChars},
      {"A.B.C", kNameBadChars},
      {"A\"B", kNameBadChars},
      {"..\\DATA\\X.LOG", kNameBadDirChars},
      {"A B\\X.LOG", kNameBadDirChars},
      {"NOSUCH\\X.LOG", kNameNoDirectory},
      {"D:\\X.LOG", kNameNoDirectory},
      {"SUB", kNameValidMissing},  // a directory is no file
      {".HID", kNameHidden},
  };
  // The first failing step decides the code, so the order of the checks matters. "C:\" passes the
  // directory check as a root and fails only for its empty name. "A.B.C" splits into "A" and
  // "B.C", whose remaining dot is a forbidden character. "X\C:Y" has its colon at position 2,
  // where only position 1 can follow a drive letter. ".HID" has an empty name but an extension, so
  // it gets as far as the search that does not see it.
  for (const Case& c : cases) EXPECT_EQ(CheckFileName(c.path), c.code) << '[' << c.path << ']';
  EXPECT_EQ(dosutil_test::Cwd(), before);
}

// ---- Copying, moving, deleting ----------------------------------------------------------------

TEST(Files, CopyFileCodes) {
  InTempDir t;
  WriteFile(t / "SRC.DAT", "source bytes");
  WriteFile(t / "EMPTY.DAT", "");
  WriteFile(t / "OLD.DAT", "old destination, longer than the source");
  WriteFile(t / "RO.DAT", "read only", 0444);
  testkit::MakeDirs(t / "DIR");
  // A hard link has another path but the same file behind it, so comparing the texts is not enough
  // to detect it.
  ASSERT_EQ(link((t / "SRC.DAT").c_str(), (t / "DIR/LINK.DAT").c_str()), 0);
  struct Case {
    std::string from, to;
    CopyCode code;
  } cases[] = {
      {"SRC.DAT", "DIR\\LINK.DAT", kCopySameFile},            // a second name of the same file
      {"SRC.DAT", "SRC.DAT", kCopySameFile},
      {"SRC.DAT", "src.dat", kCopySameFile},                 // another letter case
      {"SRC.DAT", t.Dos() + "\\SRC.DAT", kCopySameFile},     // absolute against relative
      {"SRC.DAT", "DIR\\..\\SRC.DAT", kCopySameFile},
      {"NOPE.DAT", "X.DAT", kCopyNoSource},
      {"RO.DAT", "X.DAT", kCopyNoSource},                    // opened for reading and writing
      {"SRC.DAT", "NODIR\\X.DAT", kCopyNoDestination},
      {"SRC.DAT", "DIR", kCopyNoDestination},
      {"SRC.DAT", "OLD.DAT", kCopied},
      {"EMPTY.DAT", "NEW.DAT", kCopied},
  };
  // The cases share one directory and run in order. The same-file cases come first, and the checks
  // below then prove that SRC.DAT still has its bytes after all of them.
  for (const Case& c : cases) EXPECT_EQ(CopyFile(c.from, c.to), c.code) << c.from << " -> " << c.to;
  EXPECT_EQ(ReadFile(t / "SRC.DAT"), "source bytes");
  EXPECT_EQ(ReadFile(t / "OLD.DAT"), "source bytes");
  // For an empty source the first read already gives 0 bytes, so nothing is written; the commit
  // alone has to create the file.
  EXPECT_TRUE(Exists(t / "NEW.DAT"));
  EXPECT_EQ(ReadFile(t / "NEW.DAT"), "");
  // X.DAT was the target of the cases whose source could not be opened; CopyFile gives up on those
  // before it begins a replacement.
  EXPECT_FALSE(Exists(t / "X.DAT"));
  // No temporary file is left behind.
  for (const std::string& name : testkit::ListDir(t.path)) EXPECT_NE(name.substr(0, 1), ".") << name;
}

TEST(Files, CopyFileLargeAndReadOnlyDestination) {
  InTempDir t;
  std::string big;
  // Because 7 is odd, i * 7 runs through all 256 byte values, including zero and line ends, so a
  // copy that treated the data as text would show.
  for (int i = 0; i < 10000; ++i) big += static_cast<char>(i * 7);
  WriteFile(t / "BIG.DAT", big);
  EXPECT_EQ(CopyFile("BIG.DAT", "COPY.DAT"), kCopied);
  EXPECT_EQ(ReadFile(t / "COPY.DAT"), big);
  WriteFile(t / "KEEP.DAT", "keep", 0444);
  // The read-only attribute is checked before a replacement is begun. Replacing by rename could
  // otherwise succeed, since that needs no write permission on the old file.
  EXPECT_EQ(CopyFile("BIG.DAT", "KEEP.DAT"), kCopyNoDestination);
  EXPECT_EQ(ReadFile(t / "KEEP.DAT"), "keep");
}

TEST(Files, MoveFile) {
  InTempDir t;
  WriteFile(t / "A.DAT", "a");
  EXPECT_EQ(MoveFile("A.DAT", "NODIR\\A.DAT"), kCopyNoDestination);
  EXPECT_EQ(ReadFile(t / "A.DAT"), "a");  // copy failed: the source stays
  // Two spellings of one file: a copy reported as done would make MoveFile delete the source, and
  // with it the only data.
  EXPECT_EQ(MoveFile("a.dat", "A.DAT"), kCopySameFile);
  EXPECT_EQ(ReadFile(t / "A.DAT"), "a");  // the only copy is never deleted
  EXPECT_EQ(MoveFile("A.DAT", "B.DAT"), kCopied);
  EXPECT_FALSE(Exists(t / "A.DAT"));
  EXPECT_EQ(ReadFile(t / "B.DAT"), "a");
}

TEST(Files, DeleteFile) {
  InTempDir t;
  WriteFile(t / "A.DAT", "a");
  WriteFile(t / "RO.DAT", "r", 0444);
  testkit::MakeDirs(t / "DIR");
  EXPECT_EQ(DeleteFile("NOPE.DAT"), kDeleteNoFile);
  // The file passes FileExists, so the refusal comes from the delete itself; a directory or a
  // wildcard fails FileExists and gives kDeleteNoFile.
  EXPECT_EQ(DeleteFile("RO.DAT"), kDeleteRefused);
  EXPECT_TRUE(Exists(t / "RO.DAT"));
  EXPECT_EQ(DeleteFile("DIR"), kDeleteNoFile);
  EXPECT_TRUE(Exists(t / "DIR"));
  EXPECT_EQ(DeleteFile("*.DAT"), kDeleteNoFile);  // no wildcards here
  EXPECT_EQ(DeleteFile("a.dat"), kDeleted);
  EXPECT_FALSE(Exists(t / "A.DAT"));
}

TEST(Files, BadPathsGiveClearResults) {
  InTempDir t;
  WriteFile(t / "A.DAT", "a");
  std::string deep;
  // Thirty levels of four characters and a name of five make 125 characters. No DIR is created in
  // this test, so the first level is already missing.
  for (int i = 0; i < 30; ++i) deep += "DIR\\";
  deep += "A.DAT";  // cut to 79 characters: a directory path that does not exist
  std::vector<std::string> bad = {deep, "", "NOPE\\DEEPER\\A.DAT", "C:\\NOPE\\A.DAT",
                                  "Q:\\A.DAT", "1:A.DAT"};
  // Each bad path is tried as source and as destination, because CopyFile refuses them at
  // different points: on opening the source, or on beginning the replacement.
  for (const std::string& path : bad) {
    EXPECT_FALSE(FileExists(path)) << path;
    EXPECT_EQ(CopyFile(path, "X.DAT"), kCopyNoSource) << path;
    EXPECT_EQ(CopyFile("A.DAT", path), kCopyNoDestination) << path;
    EXPECT_EQ(DeleteFile(path), kDeleteNoFile) << path;
    // The exact code differs by path, for example kNameEmpty for the empty one and kNameBadDrive
    // for "1:A.DAT", so only the one wrong answer is excluded.
    EXPECT_NE(CheckFileName(path), kNameValidExists) << path;
  }
  // Wildcards name no single file.
  EXPECT_FALSE(FileExists("A?.DAT"));
  EXPECT_EQ(CopyFile("*.DAT", "X.DAT"), kCopyNoSource);
  EXPECT_EQ(CopyFile("A.DAT", "*.DAT"), kCopyNoDestination);
  EXPECT_EQ(DeleteFile("*.DAT"), kDeleteNoFile);
  EXPECT_EQ(CheckFileName(deep), kNameNoDirectory);
  // There is no directory part, so the directory check is skipped and the length of 200 decides.
  EXPECT_EQ(CheckFileName(std::string(200, 'L') + ".DAT"), kNameTooLong);
  EXPECT_EQ(ReadFile(t / "A.DAT"), "a");
  // After all the failed calls the source is the only entry: no X.DAT and no temporary file.
  EXPECT_EQ(testkit::ListDir(t.path), std::vector<std::string>{"A.DAT"});
}

// ---- A full disk ------------------------------------------------------------------------------

// The destination of a copy on a full disk: code 5, the old destination whole, no temporary left.
void ExpectFullDiskKeepsOld(const std::string& dir_dos, const std::string& dir_host) {
  // The caller must have put BIG.DAT in the current directory and WINNERS.ORB, as the only entry,
  // in the destination. Both arguments name that one directory, in DOS and in host form.
  EXPECT_EQ(CopyFile("BIG.DAT", dir_dos + "\\WINNERS.ORB"), kCopyWriteFailed);
  EXPECT_EQ(ReadFile(dir_host + "/WINNERS.ORB"), "the old list");
  EXPECT_EQ(testkit::ListDir(dir_host), std::vector<std::string>{"WINNERS.ORB"});
}

TEST(Files, CopyFileOntoFullFileSystem) {
  InTempDir t;
  testkit::MakeDirs(t / "SMALL");
  // Mounting needs privileges that a test run often lacks, so a failure skips the test instead of
  // failing it.
  if (mount("tmpfs", (t / "SMALL").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here; the file size limit test covers a short write";
  }
  // Declared after t and so destroyed before it: the file system is unmounted before the temporary
  // directory goes, also when a check fails.
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{t / "SMALL"};
  WriteFile(t / "SMALL/WINNERS.ORB", "the old list");
  // At 256 KiB the source is four times the size of the file system, so the copy cannot fit
  // whatever the overhead.
  WriteFile(t / "BIG.DAT", std::string(256 * 1024, 'x'));
  ExpectFullDiskKeepsOld("SMALL", t / "SMALL");
}

TEST(Files, CopyFileWithShortWrite) {
  // A file size limit makes the write stop part way, as a full disk does.
  InTempDir t;
  testkit::MakeDirs(t / "DEST");
  WriteFile(t / "DEST/WINNERS.ORB", "the old list");
  // Both files are written before the limit is set, because it holds for every file this process
  // writes.
  WriteFile(t / "BIG.DAT", std::string(5000, 'x'));
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // SIGXFSZ ends the process by default. With the signal ignored, a write beyond the limit fails
  // with an error that CopyFile can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // The limit lies inside the 5000 bytes of the source, so part of the data can be written before
  // the failure.
  limited.rlim_cur = 3000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The result is kept and checked only after the limit and the handler are restored, so that the
  // test's own output is not subject to them.
  CopyCode code = CopyFile("BIG.DAT", "DEST\\WINNERS.ORB");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(code, kCopyWriteFailed);
  EXPECT_EQ(ReadFile(t / "DEST/WINNERS.ORB"), "the old list");
  EXPECT_EQ(testkit::ListDir(t / "DEST"), std::vector<std::string>{"WINNERS.ORB"});
}

}  // namespace
}  // namespace dosutil
