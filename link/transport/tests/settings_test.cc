#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "dos/ascii.h"
#include "fixture.h"
#include "link/transport/settings.h"

namespace {


class LinkSettings : public transport_test::GameDir {
 protected:
  // Reads IBBS.CFG; gives the result and what reached the screen.
  int Read(std::string& screen) {
    testing::internal::CaptureStdout();
    int rc = transport::ReadLinkConfigLines(link.Config);
    // The console holds output back, so it must be flushed before the capture ends or the message
    // would be missing from it.
    dos::ConsoleFlush();
    screen = testing::internal::GetCapturedStdout();
    return rc;
  }
};

struct CfgCase {
  const char* what;
  std::string bytes;
  // 0 when the file is good, otherwise the number of the bad line; reading stops there, so one
  // message is expected at most.
  int result;
  const char* screen;    // what the screen shows
  const char* log_file;  // what LOGS\NODE.LOG holds afterwards ("" when it is not there)
};

const std::string kGood2to4 = "NODE1\r\nIN\r\nSeCret7\r\n";

TEST_F(LinkSettings, EachLineMessageAndWhereItGoes) {
  testkit::MakeDirs(dir / "IN");
  testkit::MakeDirs(dir / "LOGS");
  const std::vector<CfgCase> cases = {
      {"six lines and a seventh", "1:100/1\r\n" + kGood2to4 + "LOGS\\NODE.LOG\r\n1:100/7\r\nextra\r\n", 0, "", ""},
      {"lines ended by LF alone", "1:100/1\nNODE1\nIN\nSeCret7\n\n1:100/7\n", 0, "", ""},
      {"empty file", "", 1, "Error: Bad To Address in IBBS.CFG line 1: the file ends before this line\n", ""},
      {"empty line 1", "\r\n" + kGood2to4, 1, "Error: Bad To Address in IBBS.CFG line 1: the line is empty\n", ""},
      {"Ctrl-Z first", "\x1A" "1:100/1\r\n", 1, "Error: Bad To Address in IBBS.CFG line 1: the file ends before this line\n", ""},
      {"five lines, log file named", "1:100/1\r\n" + kGood2to4 + "LOGS\\NODE.LOG\r\n", 6, "",
       "Error: Bad From Address in IBBS.CFG line 6: the file ends before this line\r\n"},
      {"five lines, empty line 5", "1:100/1\r\n" + kGood2to4 + "\r\n", 6,
       "Error: Bad From Address in IBBS.CFG line 6: the file ends before this line\n", ""},
      {"empty line 6", "1:100/1\r\n" + kGood2to4 + "\r\n\r\n", 6, "Error: Bad From Address in IBBS.CFG line 6: the line is empty\n", ""},
      {"line 2 with extension", "A\r\nNODE1.ZIP\r\n", 2, "Error: Bad Send Filename in IBBS.CFG line 2: NODE1.ZIP: a bare name, without an extension (.ZIP is added)\n", ""},
      {"line 2 with directory", "A\r\nOUTZIP\\NODE1\r\n", 2, "Error: Bad Send Filename in IBBS.CFG line 2: OUTZIP\\NODE1: a bare name, without a directory\n", ""},
      {"line 2 of nine letters", "A\r\nnodenode1\r\n", 2, "Error: Bad Send Filename in IBBS.CFG line 2: nodenode1: names are 8.3 (8 characters, a dot and 3 more)\n", ""},
      {"line 2 with a trailing blank", "A\r\nNODE1 \r\n", 2, "Error: Bad Send Filename in IBBS.CFG line 2: NODE1 : a character that DOS names cannot hold\n", ""},
      {"line 2 empty", "A\r\n\r\n", 2, "Error: Bad Send Filename in IBBS.CFG line 2: the line is empty\n", ""},
      {"line 2 missing", "A\r\n", 2, "Error: Bad Send Filename in IBBS.CFG line 2: the file ends before this line\n", ""},
      {"line 3 missing directory", "A\r\nNODE1\r\n/no/such\r\n", 3,
       "Error: Bad Inbound directory in IBBS.CFG line 3: /no/such does not exist\n", ""},
      {"line 3 naming a file", "A\r\nNODE1\r\nIBBS.CFG\r\n", 3,
       "Error: Bad Inbound directory in IBBS.CFG line 3: IBBS.CFG is not a directory\n", ""},
      {"line 3 empty", "A\r\nNODE1\r\n\r\n", 3, "Error: Bad Inbound directory in IBBS.CFG line 3: the line is empty\n", ""},
      {"line 4 empty", "A\r\nNODE1\r\nIN\r\n\r\n", 4, "Zip password missing in IBBS.CFG line 4: the line is empty\n", ""},
      {"line 5 in a missing directory", "A\r\n" + kGood2to4 + "NODIR\\NODE.LOG\r\nB\r\n", 5,
       "Error: Illegal Log File in IBBS.CFG line 5: NODIR\\NODE.LOG: its directory does not exist\n", ""},
      {"line 5 with a bad name", "A\r\n" + kGood2to4 + "LOGS\\A+B.LOG\r\nB\r\n", 5,
       "Error: Illegal Log File in IBBS.CFG line 5: LOGS\\A+B.LOG: a character that DOS names cannot hold\n", ""},
      {"line 5 not 8.3", "A\r\n" + kGood2to4 + "lynter.logfile\r\nB\r\n", 5,
       "Error: Illegal Log File in IBBS.CFG line 5: lynter.logfile: names are 8.3 (8 characters, a dot and 3 more)\n", ""},
      {"line 5 with a bad drive", "A\r\n" + kGood2to4 + "D:\\NODE.LOG\r\nB\r\n", 5,
       "Error: Illegal Log File in IBBS.CFG line 5: D:\\NODE.LOG: its directory does not exist\n", ""},
      {"binary after line 4", "A\r\n" + kGood2to4 + std::string("\x01\x02\x00\xff", 4) + "\r\nB\r\n", 0, "", ""},
  };
  for (const CfgCase& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::WriteFile(dir / "IBBS.CFG", c.bytes);
    // A log from an earlier case would otherwise be read as the output of this one.
    unlink((dir / "LOGS/NODE.LOG").c_str());
    std::string screen;
    EXPECT_EQ(c.result, Read(screen));
    EXPECT_EQ(c.screen, screen);
    EXPECT_EQ(c.log_file, testkit::ReadFile(dir / "LOGS/NODE.LOG"));
    // Reading only tests the log's directory; it must not create it.
    EXPECT_FALSE(testkit::Exists(dir / "NODIR"));
  }
}

TEST_F(LinkSettings, FieldsAfterReading) {
  testkit::MakeDirs(dir / "in");
  // File and directory names are put in upper case and the directory gets its backslash: "in"
  // becomes "IN\". The address keeps its case and its inner blank, and the seventh line is
  // ignored.
  testkit::WriteFile(dir / "IBBS.CFG",
                     testkit::CrLf({"1:100/1 Hub", "node1", "in", " ", "lynter.log", "1:100/7", "seventh"}));
  std::string screen;
  ASSERT_EQ(0, Read(screen));
  EXPECT_EQ("1:100/1 Hub", link.Config.ToAddress);
  EXPECT_EQ("NODE1", link.Config.SendFilename);
  EXPECT_EQ("IN\\", link.Config.InboundDir);
  EXPECT_EQ(" ", link.Config.ZipPassword);  // one blank is a password of one blank
  EXPECT_EQ("LYNTER.LOG", link.Config.LogFile);
  EXPECT_EQ("1:100/7", link.Config.FromAddress);
}

TEST_F(LinkSettings, LongLinesAreCutAt255) {
  testkit::MakeDirs(dir / "IN");
  std::string long_address(300, 'A');
  // Of the 300 characters 255 are kept, and the other 45 are dropped up to the line end.
  testkit::WriteFile(dir / "IBBS.CFG", testkit::CrLf({long_address, "NODE1", "IN\\", "pw", "", "B"}));
  std::string screen;
  ASSERT_EQ(0, Read(screen));
  EXPECT_EQ(std::string(255, 'A'), link.Config.ToAddress);
  EXPECT_EQ("NODE1", link.Config.SendFilename);  // the rest of line 1 did not become line 2
}

TEST_F(LinkSettings, MissingFileLeavesEverythingEmpty) {
  // Shows that the fields are cleared even when there is no file to read, so that nothing from
  // before is taken for a setting.
  link.Config.ToAddress = "stale";
  std::string screen;
  // -1 sets a missing file apart from a bad line, which gives 1 to 6.
  EXPECT_EQ(-1, Read(screen));
  EXPECT_EQ("IBBS.CFG not found!\n", screen);
  EXPECT_EQ("", link.Config.ToAddress);
  EXPECT_EQ("", link.Config.ZipPassword);
}

TEST_F(LinkSettings, BadLineEndsTheProgramWithCode1) {
  testkit::WriteFile(dir / "IBBS.CFG", "");
  EXPECT_EXIT(transport::ReadLinkConfig(link.Config), testing::ExitedWithCode(1), "");
}

// LoadLinkSettings from a game directory without work directories.
class LoadSettings : public transport_test::GameDir {
 protected:
  // Optional because the directory can be entered only after SetUp has made it, which is later
  // than the fixture's construction.
  std::optional<testkit::CurrentDir> in_game;
  void SetUp() override {
    GameDir::SetUp();
    testkit::MakeDirs(dir / "game");
    in_game.emplace(dir / "game");
    // Drops what the base class put into link, so that the values tested come from loading alone.
    link = transport::LinkContext{};
    transport::SetWorkDirNames(link);
  }
};

TEST_F(LoadSettings, CreatesWorkDirsAndNormalisesNames) {
  testkit::MakeDirs(dir / "inbound");
  // Mode 0600 matters: with a file others can read, loading would print a notice and the empty
  // screen expected below would fail.
  testkit::WriteFile(dir / "game/IBBS.CFG",
                     testkit::CrLf({"1:100/1", "NODE1", "C:" + dir.path + "/inbound", "pw", "", "1:100/7"}), 0600);
  testing::internal::CaptureStdout();
  transport::LoadLinkSettings(link);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  for (const char* d : {"OUTFILES", "INFILES", "OUTZIP", "INZIP"}) EXPECT_TRUE(testkit::Exists(dir / "game/" + d)) << d;
  // The game directory is absolute, in upper case and ends in a backslash, while the work
  // directories stay relative names.
  EXPECT_EQ(dos::UpperCase(dir.Dos("game") + "\\"), link.Dirs.GameDir);
  EXPECT_EQ("OUTFILES\\", link.Dirs.OutFilesDir);
  EXPECT_EQ("INZIP\\", link.Dirs.InZipDir);
  EXPECT_EQ('\\', link.Config.InboundDir.back());
}

// Unlike a bad line, a missing file does not end the program. The inbound directory stays empty
// and is not turned into a lone backslash.
TEST_F(LoadSettings, WithoutIbbsCfgTheWorkDirsAreStillMade) {
  testing::internal::CaptureStdout();
  transport::LoadLinkSettings(link);
  EXPECT_EQ("IBBS.CFG not found!\n", testing::internal::GetCapturedStdout());
  for (const char* d : {"OUTFILES", "INFILES", "OUTZIP", "INZIP"}) EXPECT_TRUE(testkit::Exists(dir / "game/" + d)) << d;
  EXPECT_EQ("", link.Config.InboundDir);
}

TEST_F(LoadSettings, BadLineStopsBeforeAnyDirectoryIsMade) {
  testkit::WriteFile(dir / "game/IBBS.CFG", testkit::CrLf({"1:100/1", "NODE1.ZIP"}));
  EXPECT_EXIT(transport::LoadLinkSettings(link), testing::ExitedWithCode(1), "");
  // The child process works in the same directory, so a work directory made before the exit would
  // show up here.
  EXPECT_EQ(std::vector<std::string>{"IBBS.CFG"}, testkit::ListDir(dir / "game"));
}

// A backslash is added only where none ends the name: "C:\" stays as it is, "C:\bbs\game" becomes
// "C:\BBS\GAME\".
TEST(DirNames, RootGameDirKeepsOneBackslash) {
  transport::LinkContext link;
  transport::SetWorkDirNames(link);
  link.Dirs.GameDir = "C:\\";
  link.Config.InboundDir = "c:\\ftn\\in";
  transport::NormaliseDirNames(link);
  EXPECT_EQ("C:\\", link.Dirs.GameDir);
  EXPECT_EQ("C:\\FTN\\IN\\", link.Config.InboundDir);
  link.Dirs.GameDir = "C:\\bbs\\game";
  transport::NormaliseDirNames(link);
  EXPECT_EQ("C:\\BBS\\GAME\\", link.Dirs.GameDir);
}

}  // namespace

namespace {

TEST_F(LoadSettings, PasswordHoldersAreNarrowedToTheOwner) {
  testkit::MakeDirs(dir / "inbound");
  // Made beforehand, so that both an existing work directory and a new one, INZIP, are covered.
  testkit::MakeDirs(dir / "game/INFILES");
  testkit::WriteFile(dir / "game/IBBS.CFG",
                     testkit::CrLf({"1:100/1", "NODE1", "C:" + dir.path + "/inbound", "pw", "", "1:100/7"}), 0644);
  // Gives the permission bits alone, or -1 when the file is not there, which matches no expected
  // mode.
  auto mode = [&](const std::string& name) {
    struct stat st;
    return stat((dir / ("game/" + name)).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  testing::internal::CaptureStdout();
  transport::LoadLinkSettings(link);
  EXPECT_EQ(" IBBS.CFG holds the zip password and could be read by other users; now only its owner may read it\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(0600, mode("IBBS.CFG"));
  EXPECT_EQ(0700, mode("INFILES")) << "an existing one is narrowed";
  EXPECT_EQ(0700, mode("INZIP")) << "a new one is made so";
}

}  // namespace
