/*
 * Checks both directions of the key file IBBS.KEY. WriteKeyFile puts it into OUTFILES for a given
 * receiver; CheckKeyFileAt compares the first line of one in INFILES with the configured password
 * and hands the sender back through its last argument. Both work on the fixture's link and game
 * directory, so the tests set the password they need before the call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixture.h"
#include "link/transport/key.h"

namespace {


class KeyFile : public transport_test::GameDir {};

TEST_F(KeyFile, WrittenAsPasswordOwnAddressReceiver) {
  NodeSettings("Sec ret");
  // The old key has 42 bytes and the new one 27, so a write that did not cut the file would leave
  // a tail behind.
  testkit::WriteFile(dir / "OUTFILES/IBBS.KEY", "old key that was longer than the new one\r\n", 0644);
  ASSERT_EQ(transport::WriteKeyFile(link, link.Config.ToAddress), dos::kOk);
  EXPECT_EQ("Sec ret\r\n1:100/7\r\n1:100/1\r\n", testkit::ReadFile(dir / "OUTFILES/IBBS.KEY"));
  EXPECT_EQ(0600, Mode(dir / "OUTFILES/IBBS.KEY"));  // also when an older key was readable by others
}

TEST_F(KeyFile, SymbolicLinkInItsPlaceIsNotFollowed) {
  NodeSettings();
  testkit::WriteFile(dir / "target", "untouched");
  ASSERT_EQ(0, symlink((dir / "target").c_str(), (dir / "OUTFILES/IBBS.KEY").c_str()));
  EXPECT_EQ(transport::WriteKeyFile(link, link.Config.ToAddress), dos::kAccessDenied);
  EXPECT_EQ("untouched", testkit::ReadFile(dir / "target"));
}

TEST_F(KeyFile, CheckTable) {
  struct Case {
    const char* what;
    std::string password;
    bool present;
    std::string bytes;
    bool valid;
    const char* from_after;
  } cases[] = {
      {"exact", "SeCret7", true, "SeCret7\r\n1:100/1\r\n1:100/7\r\n", true, "1:100/1"},
      {"LF line ends", "SeCret7", true, "SeCret7\n1:100/1\n", true, "1:100/1"},
      {"letter case differs", "SeCret7", true, "SECRET7\r\n1:100/1\r\n", false, "own"},
      {"trailing blank", "SeCret7", true, "SeCret7 \r\n1:100/1\r\n", false, "own"},
      {"one line only", "SeCret7", true, "SeCret7\r\n", true, ""},
      {"no line end", "SeCret7", true, "SeCret7", true, ""},
      {"missing", "SeCret7", false, "", false, "own"},
      {"empty file, empty password", "", true, "", false, "own"},
      {"empty line, empty password", "", true, "\r\nX\r\n", false, "own"},
      {"binary", "SeCret7", true, std::string("\x00\x1A\xff", 3), false, "own"},
      {"Ctrl-Z ends the key", "SeCret7", true, "SeCret7\x1A\r\n1:100/1\r\n", true, ""},
      {"first 255 characters count", std::string(255, 'p'), true, std::string(400, 'p') + "\r\nF\r\n", true,
       "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    link.Config.ZipPassword = c.password;
    link.Config.FromAddress = "own";
    // Without this the "missing" case would find the key of the case before it.
    unlink((dir / "INFILES/IBBS.KEY").c_str());
    if (c.present) testkit::WriteFile(dir / "INFILES/IBBS.KEY", c.bytes);
    std::string sender = "own";
    EXPECT_EQ(c.valid, transport::CheckKeyFileAt(link, link.Dirs.InFilesDir + transport::kKeyFileName, sender));
    EXPECT_EQ(c.from_after, sender);
    EXPECT_EQ("own", link.Config.FromAddress);
  }
}

TEST_F(KeyFile, DirectoryInPlaceOfTheKeyIsNoKey) {
  link.Config.ZipPassword = "x";
  testkit::MakeDirs(dir / "INFILES/IBBS.KEY");
  std::string sender;
  EXPECT_FALSE(transport::CheckKeyFileAt(link, link.Dirs.InFilesDir + transport::kKeyFileName, sender));
}

}  // namespace
