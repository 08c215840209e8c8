// File services, attributes, times, the error table and the run-time error report.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "dos/dos.h"
#include "fixture.h"
#include "testkit.h"

namespace {

using Files = dostest::InTempDir;

// One file goes through its whole life here. Results are error numbers with 0 for success, and
// byte counts and positions come back through the last argument.
TEST_F(Files, OpenReadWriteSeekSize) {
  dos::File f;
  ASSERT_EQ(dos::Create("DATA.BIN", f), 0);
  size_t put = 0;
  ASSERT_EQ(dos::Write(f, "hello world", 11, put), 0);
  EXPECT_EQ(put, 11u);
  int64_t pos = 0, size = 0;
  ASSERT_EQ(dos::Seek(f, 6, dos::SeekFrom::Start, pos), 0);
  char buf[16] = {};
  size_t got = 0;
  // From offset 6 only 5 of the 11 bytes remain, so asking for 16 succeeds with a short count. The
  // end of the file is likewise no error: the next read gives 0 with got at 0.
  ASSERT_EQ(dos::Read(f, buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, got), "world");
  ASSERT_EQ(dos::Read(f, buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(dos::Size(f, size), 0);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(dos::Close(f), 0);
  // The first Close leaves f marked as closed, so closing or reading it again gives 6, invalid
  // handle.
  EXPECT_EQ(dos::Close(f), 6);
  EXPECT_EQ(dos::Read(f, buf, 1, got), 6);

  struct stat st;
  ASSERT_EQ(::stat((dir / "DATA.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);  // never executable
}

// The host alone would not give all these refusals: it lets root write to a 0444 file, lets unlink
// go by the directory's permissions instead of the file's, and opens a directory for reading. The
// DOS rules have to hold in those cases too.
TEST_F(Files, ReadOnlyFilesAndDirectoriesRefuseWrites) {
  testkit::WriteFile(dir / "RO.DAT", "keep", 0444);
  testkit::MakeDirs(dir / "SUB");
  dos::File f;
  EXPECT_EQ(dos::Open("RO.DAT", dos::Access::Read, f), 0);
  EXPECT_EQ(dos::Open("RO.DAT", dos::Access::Write, f), 5);
  EXPECT_EQ(dos::Open("RO.DAT", dos::Access::ReadWrite, f), 5);
  EXPECT_EQ(dos::Create("RO.DAT", f), 5);
  EXPECT_EQ(dos::Delete("RO.DAT"), 5);
  EXPECT_EQ(testkit::ReadFile(dir / "RO.DAT"), "keep");
  EXPECT_EQ(dos::Open("SUB", dos::Access::Read, f), 5);
  EXPECT_EQ(dos::Create("SUB", f), 5);
  EXPECT_EQ(dos::Delete("SUB"), 5);
  // A missing name in a directory that exists is 2, while a missing directory on the way to it is
  // 3. Callers can tell the two apart.
  EXPECT_EQ(dos::Delete("NONE.DAT"), 2);
  EXPECT_EQ(dos::Delete("NODIR\\NONE.DAT"), 3);
}

// Attributes are derived from the host file: a regular file has the archive bit, one without write
// permission adds read-only, and a leading dot adds hidden. A directory carries the directory bit
// alone, also when written with a trailing backslash or as the root.
TEST_F(Files, Attributes) {
  testkit::WriteFile(dir / "plain", "x", 0644);
  testkit::WriteFile(dir / "ro", "x", 0444);
  testkit::WriteFile(dir / ".dot", "x", 0644);
  testkit::MakeDirs(dir / "sub");
  struct Case {
    std::string path;
    int rc;
    uint8_t attributes;
  } cases[] = {
      {"PLAIN", 0, dos::kAttrArchive},
      {"RO", 0, dos::kAttrArchive | dos::kAttrReadOnly},
      {".DOT", 0, dos::kAttrArchive | dos::kAttrHidden},
      {"SUB", 0, dos::kAttrDirectory},
      {"SUB\\", 0, dos::kAttrDirectory},
      {"C:\\", 0, dos::kAttrDirectory},
      {"NONE", 2, 0},
      {"NODIR\\NONE", 3, 0},
  };
  for (const auto& c : cases) {
    // Starting from 0xff makes a call that reports success without storing anything fail the
    // comparison.
    uint8_t a = 0xff;
    EXPECT_EQ(dos::GetAttributes(c.path, a), c.rc) << c.path;
    if (c.rc == 0) {
      EXPECT_EQ(a, c.attributes) << c.path;
    }
  }
}

TEST_F(Files, RenameNeverReplacesAnotherFile) {
  testkit::WriteFile(dir / "a.dat", "a");
  testkit::WriteFile(dir / "B.DAT", "b");
  testkit::MakeDirs(dir / "sub");
  // The host's rename would silently replace B.DAT, so the refusal has to be made before or
  // instead of it. The second call shows that the target is matched without regard to letter case.
  EXPECT_EQ(dos::Rename("A.DAT", "B.DAT"), 5);
  EXPECT_EQ(dos::Rename("A.DAT", "b.dat"), 5);
  EXPECT_EQ(testkit::ReadFile(dir / "B.DAT"), "b");
  EXPECT_EQ(dos::Rename("NONE.DAT", "C.DAT"), 2);
  EXPECT_EQ(dos::Rename("A.DAT", "NODIR\\C.DAT"), 3);
  EXPECT_EQ(dos::Rename("A.DAT", "SUB\\C.DAT"), 0);
  EXPECT_EQ(testkit::ReadFile(dir / "sub/C.DAT"), "a");
  // Here the new name already matches a file, but it is the very file being renamed, so it must
  // not count as another one in the way.
  EXPECT_EQ(dos::Rename("SUB\\C.DAT", "SUB\\c.dat"), 0);  // letter case only
  EXPECT_EQ(testkit::ListDir(dir / "sub"), (std::vector<std::string>{"c.dat"}));
}

TEST_F(Files, SameFileByDeviceAndInode) {
  testkit::MakeDirs(dir / "sub");
  testkit::WriteFile(dir / "sub/x.dat", "x");
  // The contents equal those of sub/x.dat on purpose: a comparison by contents would wrongly call
  // the two the same file.
  testkit::WriteFile(dir / "y.dat", "x");
  EXPECT_TRUE(dos::SameFile("SUB\\X.DAT", Dos("sub\\..\\SUB\\x.dat")));
  EXPECT_FALSE(dos::SameFile("SUB\\X.DAT", "Y.DAT"));
  EXPECT_FALSE(dos::SameFile("SUB\\X.DAT", "NONE.DAT"));
}

TEST_F(Files, FileTimesAndPackedWords) {
  testkit::WriteFile(dir / "T.DAT", "x");
  dos::DateTime t;
  t.year = 2023;
  t.month = 7;
  t.day = 14;
  t.hour = 13;
  t.minute = 45;
  // A packed time counts seconds in steps of two, so an even number survives the round trip
  // exactly: 30 is stored as 15. An odd one would lose a second.
  t.second = 30;
  ASSERT_EQ(dos::SetFileTime("T.DAT", t), 0);
  dos::DateTime back;
  ASSERT_EQ(dos::GetFileTime("t.dat", back), 0);
  EXPECT_EQ(dos::PackDate(back), dos::PackDate(t));
  EXPECT_EQ(dos::PackTime(back), dos::PackTime(t));
  EXPECT_EQ(back.day_of_week, 5);  // a Friday
  EXPECT_EQ(dos::GetFileTime("NONE.DAT", back), 2);
  EXPECT_EQ(dos::SetFileTime("NONE.DAT", t), 2);

  // The packed words have no room for the weekday, so the 5 expected below must be worked out from
  // the date.
  dos::DateTime u = dos::UnpackDateTime(dos::PackDate(t), dos::PackTime(t));
  EXPECT_EQ(u.year, 2023);
  EXPECT_EQ(u.month, 7);
  EXPECT_EQ(u.day, 14);
  EXPECT_EQ(u.day_of_week, 5);
  EXPECT_EQ(u.hour, 13);
  EXPECT_EQ(u.minute, 45);
  EXPECT_EQ(u.second, 30);
  // The year field counts from 1980, so a default DateTime packs as 1 January 1980: 0 + 32 + 1 =
  // 33.
  EXPECT_EQ(dos::PackDate(dos::DateTime{}), (0 << 9) | (1 << 5) | 1);
}

TEST(Clock, ReplaceableAndRestored) {
  dos::DateTime fixed;
  fixed.year = 1999;
  fixed.day_of_week = 3;
  dos::SetClock([fixed] { return fixed; });
  EXPECT_EQ(dos::Now().year, 1999);
  // An empty function brings the real clock back; without this, later tests in the same process
  // would still read 1999. The check on the year below needs a host clock that is set correctly.
  dos::SetClock({});
  dos::DateTime now = dos::Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.day_of_week, 0);
  EXPECT_LE(now.day_of_week, 6);
}

// The same host error can map to different numbers: EIO is 29 for a write and 30 for a read, and
// ENOENT is 2 or 3 depending on whether the parent directory exists. Codes without a closer match,
// such as ELOOP, come out as 31.
TEST(Errors, OneTableForHostErrors) {
  using dos::Operation;
  struct Case {
    int host;
    Operation op;
    // Whether the directory that should hold the file exists.
    bool parent;
    int dos;
  } cases[] = {
      {ENOENT, Operation::Open, true, 2},     {ENOENT, Operation::Open, false, 3},
      {ENOTDIR, Operation::Open, true, 3},    {EMFILE, Operation::Open, true, 4},
      {ENFILE, Operation::Create, true, 4},   {EACCES, Operation::Open, true, 5},
      {EPERM, Operation::Delete, true, 5},    {EROFS, Operation::Create, true, 5},
      {EISDIR, Operation::Open, true, 5},     {EEXIST, Operation::MakeDir, true, 5},
      {EBUSY, Operation::RemoveDir, true, 5}, {EBADF, Operation::Read, true, 6},
      {ENOMEM, Operation::Other, true, 8},    {E2BIG, Operation::Other, true, 10},
      {ENOEXEC, Operation::Other, true, 11},  {EXDEV, Operation::Rename, true, 17},
      {EIO, Operation::Write, true, 29},      {EIO, Operation::Read, true, 30},
      {ENOSPC, Operation::Write, true, 101},  {EDQUOT, Operation::Write, true, 101},
      {ELOOP, Operation::Open, true, 31},     {EINVAL, Operation::Seek, true, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::ErrorFromErrno(c.host, c.op, c.parent), c.dos) << c.host;
  EXPECT_STREQ(dos::ErrorMeaning(101), "disk write error");
  EXPECT_STREQ(dos::ErrorMeaning(2), "file not found");
}

TEST(ErrorsDeathTest, RunTimeErrorReportsOneLineAndExitsWithTheNumber) {
  testkit::TempDir dir("dos");
  std::string target = dir / "WINNERS.ORB";
  testkit::WriteFile(target, "old");
  // The statement runs in a child process, and the pattern is matched against its standard error
  // only, so "partial " on standard output does not disturb it. Leaving through exit does not
  // destroy the local Replacement, so the temporary must be removed on the way out by something
  // other than its destructor.
  EXPECT_EXIT(
      {
        dos::SetProgramName("lynter");
        dos::Replacement r;
        if (dos::BeginReplace("C:" + target, r) == 0) dos::WriteReplacement(r, std::string("new"));
        dos::ConsoleWrite("partial ");
        dos::RunTimeError(101, "writing", "WINNERS.ORB");
      },
      ::testing::ExitedWithCode(101), "^lynter: run-time error 101 \\(disk write error\\) writing WINNERS.ORB\n$");
  // The unfinished replacement left nothing behind and the old file is whole.
  EXPECT_EQ(testkit::ListDir(dir.path), (std::vector<std::string>{"WINNERS.ORB"}));
  EXPECT_EQ(testkit::ReadFile(target), "old");
  EXPECT_EXIT(dos::Check(2, "opening", "ORB.CFG"), ::testing::ExitedWithCode(2), "file not found\\) opening ORB.CFG");
  dos::Check(0, "opening", "ORB.CFG");  // 0 goes on
}

// Where the host gave a reason, the report names it after the file (a full disk); where the host layer
// itself found the fault (a directory of the path that is not there), there is none to name.
TEST(ErrorsDeathTest, RunTimeErrorNamesTheHostsReason) {
  // On Linux /dev/full opens normally but fails each write with "no space left". Write may report
  // this as success with a short count, so the block turns put below 7 into the disk write error,
  // as a caller has to.
  EXPECT_EXIT(
      {
        dos::SetProgramName("lynter");
        dos::File file;
        dos::Check(dos::Open("C:\\dev\\full", dos::Access::Write, file), "opening", "FULL");
        size_t put = 0;
        int rc = dos::Write(file, "score\r\n", 7, put);
        if (rc == dos::kOk && put < 7) rc = dos::kDiskWriteError;
        dos::Check(rc, "writing", "WINNERS.ORB");
      },
      ::testing::ExitedWithCode(101),
      "^lynter: run-time error 101 \\(disk write error\\) writing WINNERS.ORB \\(no space left on device\\)\n$");
  testkit::TempDir dir("dos");
  // The pattern ends right after the file name, so a reason in brackets would make it fail.
  EXPECT_EXIT(
      {
        dos::SetProgramName("lau");
        dos::File file;
        dos::Check(dos::Create("C:" + dir / "GONE/LAU.DAT", file), "creating", "LAU.DAT");
      },
      ::testing::ExitedWithCode(3),
      "^lau: run-time error 3 \\(path not found\\) creating LAU.DAT\n$");
}

// ---------------------------------------------------------------------------------------------
// Atomic replacement.

TEST_F(Files, ReplacementSwapsInTheNewFileWhole) {
  testkit::WriteFile(dir / "winners.orb", "old contents", 0640);
  dos::Replacement r;
  ASSERT_EQ(dos::BeginReplace("WINNERS.ORB", r), 0);
  ASSERT_EQ(dos::WriteReplacement(r, std::string("new ")), 0);
  // Until the commit readers see the old file; the temporary is a dot-file no search sees.
  EXPECT_EQ(testkit::ReadFile(dir / "winners.orb"), "old contents");
  // The check on names[0] relies on the order of the list: '.' sorts before 'w', so the temporary
  // comes first.
  auto names = testkit::ListDir(dir.path);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0][0], '.');
  dos::FindData d;
  // Asking for hidden files matters here: a dot-file counts as hidden, so a plain search would
  // miss the temporary anyway. Even this one finds a single entry, and 18 means no more files.
  ASSERT_EQ(dos::FindFirst("*.*", dos::kAttrHidden, d), 0);
  EXPECT_EQ(d.name, "WINNERS.ORB");
  EXPECT_EQ(dos::FindNext(d), 18);
  ASSERT_EQ(dos::WriteReplacement(r, std::string("contents")), 0);
  ASSERT_EQ(dos::Commit(r), 0);
  EXPECT_EQ(testkit::ReadFile(dir / "winners.orb"), "new contents");
  EXPECT_EQ(testkit::ListDir(dir.path), (std::vector<std::string>{"winners.orb"}));
  struct stat st;
  ASSERT_EQ(::stat((dir / "winners.orb").c_str(), &st), 0);
  // The old file was made with 0640, and the new one is a different file on the host, so its mode
  // has to be carried over explicitly.
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions are kept
}

TEST_F(Files, AbandonedReplacementLeavesTheOldFile) {
  testkit::WriteFile(dir / "LAU.DAT", "old");
  {
    // Leaving the block without Commit destroys r, and that alone must remove the temporary.
    dos::Replacement r;
    ASSERT_EQ(dos::BeginReplace("LAU.DAT", r), 0);
    ASSERT_EQ(dos::WriteReplacement(r, std::string("half")), 0);
  }
  EXPECT_EQ(testkit::ListDir(dir.path), (std::vector<std::string>{"LAU.DAT"}));
  EXPECT_EQ(testkit::ReadFile(dir / "LAU.DAT"), "old");
  // Replacing also works when there is no old file yet.
  EXPECT_EQ(dos::ReplaceWholeFile("NEW.DAT", "fresh"), 0);
  EXPECT_EQ(testkit::ReadFile(dir / "NEW.DAT"), "fresh");
  dos::Replacement r;
  EXPECT_EQ(dos::BeginReplace("NODIR\\X.DAT", r), 3);
  testkit::WriteFile(dir / "RO.DAT", "ro", 0444);
  // A read-only target is refused at the start, before anything is written. The host would allow
  // the swap, since a rename over a file does not ask for write permission on it.
  EXPECT_EQ(dos::BeginReplace("RO.DAT", r), 5);
  EXPECT_EQ(dos::ReplaceWholeFile("RO.DAT", "x"), 5);
  EXPECT_EQ(testkit::ReadFile(dir / "RO.DAT"), "ro");
}

// A new file is made without a name: nothing at all shows in the directory until it is complete, it
// takes its name with its time set, an abandoned one leaves nothing, and what took the name meanwhile
// (or had it already, such as a link) is replaced as by BeginReplace.
TEST_F(Files, ANewFileShowsNothingUntilItTakesItsName) {
  // 0x5a21 splits into year 45 (1980 + 45 = 2025), month 1 and day 1; 0x6000 is hour 12 with no
  // minutes or seconds.
  dos::DateTime when = dos::UnpackDateTime(0x5a21, 0x6000);  // 2025-01-01 12:00
  {
    dos::Replacement r;
    // The third argument goes with the mode 0600 expected below: only the owner may read or write
    // the file.
    ASSERT_EQ(dos::BeginCreate("IBBS.KEY", r, true), 0);
    ASSERT_EQ(dos::WriteReplacement(r, std::string("Secret\r\n")), 0);
    EXPECT_TRUE(testkit::ListDir(dir.path).empty());
    // The time is set through the open file because there is no name to use yet, and after the
    // last write, since a later write would move it on.
    ASSERT_EQ(dos::SetFileTime(r.file, when), 0);
    dos::File kept;
    // With a second argument Commit hands the file over still open, so the caller can sync it and
    // must close it.
    ASSERT_EQ(dos::Commit(r, &kept), 0);
    EXPECT_TRUE(kept.IsOpen());
    EXPECT_EQ(dos::SyncFile(kept), 0);
    EXPECT_EQ(dos::Close(kept), 0);
  }
  EXPECT_EQ(testkit::ListDir(dir.path), (std::vector<std::string>{"IBBS.KEY"}));
  EXPECT_EQ(testkit::ReadFile(dir / "IBBS.KEY"), "Secret\r\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "IBBS.KEY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  dos::DateTime got;
  ASSERT_EQ(dos::GetFileTime("IBBS.KEY", got), 0);
  EXPECT_EQ(std::vector<int>({got.year, got.month, got.day, got.hour, got.minute}),
            std::vector<int>({2025, 1, 1, 12, 0}));

  {
    dos::Replacement r;
    ASSERT_EQ(dos::BeginCreate("HALF.DAT", r), 0);
    ASSERT_EQ(dos::WriteReplacement(r, std::string("half")), 0);
  }
  EXPECT_EQ(testkit::ListDir(dir.path), (std::vector<std::string>{"IBBS.KEY"}));

  // Taken meanwhile by another program, or there already as a link that leads nowhere: replaced.
  ASSERT_EQ(::symlink((dir / "GONE.TXT").c_str(), (dir / "LINK.DAT").c_str()), 0);
  for (const char* name : {"RACE.DAT", "LINK.DAT"}) {
    SCOPED_TRACE(name);
    dos::Replacement r;
    ASSERT_EQ(dos::BeginCreate(name, r), 0);
    // RACE.DAT appears between BeginCreate and Commit, whereas LINK.DAT was there from the
    // beginning. Both must end up holding "ours".
    if (std::string(name) == "RACE.DAT") testkit::WriteFile(dir / name, "theirs");
    ASSERT_EQ(dos::WriteReplacement(r, std::string("ours")), 0);
    ASSERT_EQ(dos::Commit(r), 0);
    EXPECT_EQ(testkit::ReadFile(dir / name), "ours");
  }
  struct stat link;
  // lstat looks at the link itself, so a regular file here proves that the link was replaced.
  // GONE.TXT is absent from the list below, so nothing was written through it either.
  ASSERT_EQ(::lstat((dir / "LINK.DAT").c_str(), &link), 0);
  EXPECT_TRUE(S_ISREG(link.st_mode));
  EXPECT_EQ(testkit::ListDir(dir.path), (std::vector<std::string>{"IBBS.KEY", "LINK.DAT", "RACE.DAT"}));
  dos::Replacement r;
  EXPECT_EQ(dos::BeginCreate("NODIR\\X.DAT", r), 3);
}

// Unlike BeginCreate above, replacing follows the link: the swap happens in web, beside the real
// file. A rename onto the link's own name would turn it into a plain file and leave
// web/winners.orb old.
TEST_F(Files, ReplacingThroughASymbolicLinkKeepsTheLink) {
  testkit::MakeDirs(dir / "web");
  testkit::WriteFile(dir / "web/winners.orb", "old");
  ASSERT_EQ(::symlink("web/winners.orb", (dir / "WINNERS.ORB").c_str()), 0);
  ASSERT_EQ(dos::ReplaceWholeFile("WINNERS.ORB", "new"), 0);
  char target[256] = {};
  ASSERT_GT(::readlink((dir / "WINNERS.ORB").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "web/winners.orb");
  EXPECT_EQ(testkit::ReadFile(dir / "web/winners.orb"), "new");
  EXPECT_EQ(testkit::ListDir(dir / "web"), (std::vector<std::string>{"winners.orb"}));
}

// A full disk: a small tmpfs where this machine lets us mount one, otherwise a file size limit in a
// child process, which makes writes short the same way.
TEST(FullDiskTest, ShortWriteLeavesTheOldFileWhole) {
  testkit::TempDir base("full");
  std::string mnt = base / "disk";
  testkit::MakeDirs(mnt);
  // Mounting needs privileges. If it fails, mnt stays an ordinary directory and the child sets a
  // size limit instead.
  bool mounted = ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") == 0;
  std::string old(1000, 'o');
  testkit::WriteFile(mnt + "/WINNERS.ORB", old);
  // 512 KB exceeds both the 64 KB disk and the 16 KB limit, while the old 1000 bytes fit in
  // either.
  std::string big(512 * 1024, 'n');

  // The size limit and the signal setting last as long as the process, so they are confined to a
  // child and the other tests keep writing freely.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!mounted) {
      // Going over the limit raises SIGXFSZ, which kills the process by default. When it is
      // ignored, write returns an error instead.
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim = {16384, 16384};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    dos::Replacement r;
    if (dos::BeginReplace("C:" + mnt + "/WINNERS.ORB", r) != 0) ::_exit(90);
    int w = dos::WriteReplacement(r, big);
    // Commit must fail as well once a write has failed; otherwise a caller that overlooked the
    // first error would swap in a truncated file.
    int c = dos::Commit(r);
    // Plain writes are short, not failed, as DOS reports a full disk.
    dos::File f;
    size_t put = 0;
    // 91 stands for a failed Create, so p is 0 only if the file was made and the short write was
    // reported as success.
    int p = dos::Create("C:" + mnt + "/OTHER.DAT", f) == 0 ? dos::Write(f, big.data(), big.size(), put) : 91;
    ::_exit(w == 101 && c == 101 && p == 0 && put < big.size() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "mounted=" << mounted;
  EXPECT_EQ(testkit::ReadFile(mnt + "/WINNERS.ORB"), old);
  auto names = testkit::ListDir(mnt);
  // The child leaves through _exit, which runs no destructors, so the failed write or Commit must
  // itself have removed the temporary.
  EXPECT_EQ(names, (std::vector<std::string>{"OTHER.DAT", "WINNERS.ORB"}));  // no temporary left
  // This has to come before base is destroyed, because a directory that is still a mount point
  // cannot be removed.
  if (mounted) ::umount(mnt.c_str());
}

}  // namespace
