// build/bin/lau in temporary game directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "testkit.h"

namespace {

// The beginning of the banner alone; FirstRunMakesTheListAndTheBulletin checks separately how its
// line ends.
const std::string kBanner = "Hall Of Fame utility for Orbalon 3.0";

// Repeats the cut and padding of lau::Field without calling it, so the expected bytes do not
// depend on the code under test.
std::string F(const std::string& s) {  // a 17-character field
  std::string f = s.substr(0, 17);
  f.resize(17, ' ');
  return f;
}
const std::string kBlank(17, ' ');

// Every placeholder once, between ANSI codes and text.
std::string FullTemplate() {
  std::string t = "\x1b[2J\x1b[1;33mHall of Fame\r\n";
  // The same order as kMarks in FillPlaceholders: six marks for names, six for win dates, six for
  // infos.
  const std::string marks = "123456ABCDEFUVWXYZ";
  for (int i = 0; i < 6; ++i) {
    // Row i takes marks i, 6 + i and 12 + i. Row 0 therefore holds runs of '1', 'A' and 'U', which
    // stand for the newest winner's name, date and info.
    t += "\x1b[0m" + std::to_string(i + 1) + ". " + std::string(17, marks[i]) + " " + std::string(17, marks[6 + i]) +
         " " + std::string(17, marks[12 + i]) + "\r\n";
  }
  return t + "\x1b[0m";
}

// The members follow the line order of LAU.DAT: name, info, date. The bulletin rows put the date
// before the info, so the two orders must not be mixed up.
struct Entry {
  std::string name, info, date;
};

// Must keep the same fixed text and column order as FullTemplate. The vector needs at least six
// entries, because it is indexed without a check.
std::string FilledTemplate(const std::vector<Entry>& e) {
  std::string t = "\x1b[2J\x1b[1;33mHall of Fame\r\n";
  for (int i = 0; i < 6; ++i) {
    t += "\x1b[0m" + std::to_string(i + 1) + ". " + F(e[i].name) + " " + F(e[i].date) + " " + F(e[i].info) + "\r\n";
  }
  return t + "\x1b[0m";
}

// Builds the 18 lines of a saved list. Entries the vector lacks become blank fields, so a test
// names only the winners it cares about; entries past the sixth are ignored.
std::string LauDat(const std::vector<Entry>& e) {
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) {
    const Entry blank{"", "", ""};
    const Entry& x = i < static_cast<int>(e.size()) ? e[i] : blank;
    lines.push_back(F(x.name));
    lines.push_back(F(x.info));
    lines.push_back(F(x.date));
  }
  return testkit::CrLf(lines);
}

struct Lau : ::testing::Test {
  testkit::TempDir dir{"lau"};
  testkit::RunResult Run() {
    testkit::RunOptions o;
    // The program opens its files by bare name, so the working directory decides which game
    // directory it works on.
    o.cwd = dir.path;
    return testkit::Run("lau", {}, o);
  }
  void Top(const std::string& bytes, int day = 5, int hour = 9, int minute = 4) {
    testkit::WriteFile(dir / "WINNERS.TOP", bytes);
    // Set after the write, which would otherwise leave the current time on the file. The defaults
    // give the win date "03/05/1997 09:04". A failed assertion here leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(testkit::SetModTime(dir / "WINNERS.TOP", testkit::LocalTime(1997, 3, day, hour, minute)));
  }
  std::string Read(const std::string& name) { return testkit::ReadFile(dir / name); }
};

TEST_F(Lau, FirstRunMakesTheListAndTheBulletin) {
  Top(testkit::CrLf({"1000", "Ann", "Node One"}));
  testkit::WriteFile(dir / "LAU.ANS", FullTemplate());
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
  // "Version 3.0" has 11 characters, so the 12 characters from 11 before the first line feed must
  // be that text and the line feed itself, with no carriage return between.
  EXPECT_EQ(r.out.substr(r.out.find('\n') - 11, 12), "Version 3.0\n");
  EXPECT_EQ(Read("LAU.DAT"), LauDat({{"Ann", "Node One", "03/05/1997 09:04 "}}));
  std::vector<Entry> blank(6);
  blank[0] = {"Ann", "Node One", "03/05/1997 09:04"};
  EXPECT_EQ(Read("BULLETIN.ANS"), FilledTemplate(blank));
  // Each placeholder of 17 bytes gives way to a field of 17 bytes, so filling never moves the text
  // around it.
  EXPECT_EQ(Read("BULLETIN.ANS").size(), FullTemplate().size());
  EXPECT_TRUE(testkit::Exists(dir / "WINNERS.TOP"));  // lau leaves it to the link program
  for (const auto& n : testkit::ListDir(dir.path)) EXPECT_NE(n[0], '.') << "temporary file left: " << n;
}

// WinDate is the last-write time in the host's local time, not in UTC.
TEST_F(Lau, WinDateIsLocalTime) {
  // tm_year counts from 1900 and tm_mon from 0, so this is 5 March 1997, 14:04 UTC.
  struct tm utc = {};
  utc.tm_year = 97;
  utc.tm_mon = 2;
  utc.tm_mday = 5;
  utc.tm_hour = 14;
  utc.tm_min = 4;
  testkit::WriteFile(dir / "WINNERS.TOP", testkit::CrLf({"1000", "Ann", "a"}));
  ASSERT_TRUE(testkit::SetModTime(dir / "WINNERS.TOP", timegm(&utc)));
  // A template of nothing but the first date placeholder makes the whole bulletin the newest win
  // date.
  testkit::WriteFile(dir / "LAU.ANS", std::string(17, 'A'));
  testkit::RunOptions o;
  o.cwd = dir.path;
  // In a TZ value the offset is what must be added to local time to reach UTC, so EST+5 turns
  // 14:04 UTC into 09:04. No summer time is named, so none applies.
  o.env = {{"TZ", "EST+5"}};
  auto r = testkit::Run("lau", {}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("BULLETIN.ANS"), "03/05/1997 09:04 ");
  EXPECT_EQ(Read("LAU.DAT"), LauDat({{"Ann", "a", "03/05/1997 09:04 "}}));
}

// Seven winners are one more than the list holds, so the last run must push the first winner out.
TEST_F(Lau, SevenRunsInARow) {
  testkit::WriteFile(dir / "LAU.ANS", FullTemplate());
  std::vector<Entry> expected;
  for (int run = 1; run <= 7; ++run) {
    const std::string name = "Winner " + std::to_string(run);
    // Name, info and time differ in each run. With all three equal to the top entry, Run would
    // take the winner as already entered and leave the list as it was.
    Top(testkit::CrLf({"500", name, "info " + std::to_string(run)}), run, 10 + run, 30);
    auto r = Run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    char date[32];
    snprintf(date, sizeof date, "03/%02d/1997 %02d:30 ", run, 10 + run);
    expected.insert(expected.begin(), Entry{name, "info " + std::to_string(run), date});
  }
  expected.resize(6);
  EXPECT_EQ(Read("LAU.DAT"), LauDat(expected));
  // The blank after the 1 comes from the padding of the name field.
  EXPECT_EQ(Read("LAU.DAT").find("Winner 1 "), std::string::npos);
  EXPECT_EQ(Read("BULLETIN.ANS"), FilledTemplate(expected));
}

// What an existing LAU.DAT holds, and what the run makes of it (the new winner on top).
TEST_F(Lau, ExistingListsAreReadLineByLine) {
  struct Case {
    const char* what;
    std::string dat;
    std::vector<Entry> after;  // entries 2 to 6
  };
  // 26 letters, cut to A through Q; the "1" and "2" that some cases append are lost in the cut, so
  // all three fields come out equal.
  const std::string long_line = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::vector<Case> cases = {
      {"lines longer than 17 are cut", testkit::CrLf({long_line, long_line + "1", long_line + "2", "Bob", "b", "d"}),
       {{long_line, long_line, long_line}, {"Bob", "b", "d"}, {}, {}, {}}},
      {"only 5 lines", testkit::CrLf({"Cal", "c", "01/01/1990 10:00", "Dee", "d"}),
       {{"Cal", "c", "01/01/1990 10:00"}, {"Dee", "d", ""}, {}, {}, {}}},
      {"Ctrl-Z ends the list", "Eve\r\ne\r\nd1\r\n\x1a" "Fay\r\nf\r\nd2\r\n", {{"Eve", "e", "d1"}, {}, {}, {}, {}}},
      {"no line ends", "Gus gus gus gus gus gus", {{"Gus gus gus gus g", "", ""}, {}, {}, {}, {}}},
      {"lone LF line ends", "Hal\nh\nd\nIda\ni\n", {{"Hal", "h", "d"}, {"Ida", "i", ""}, {}, {}, {}}},
      {"empty file", "", {{}, {}, {}, {}, {}}},
      {"binary", std::string("\x00\x01\x02\xff\r\n\x7f", 7), {{std::string("\x00\x01\x02\xff", 4), "\x7f", ""}, {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::WriteFile(dir / "LAU.DAT", c.dat);
    Top(testkit::CrLf({"9", "Top", "t"}));
    // A template must exist for exit code 0, but it needs no placeholder since only LAU.DAT is
    // compared here.
    testkit::WriteFile(dir / "LAU.ANS", "x");
    auto r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The new winner goes in front of the case's five entries; whatever was sixth in the list read
    // is dropped by ShiftDown.
    std::vector<Entry> all = {{"Top", "t", "03/05/1997 09:04"}};
    all.insert(all.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(Read("LAU.DAT"), LauDat(all));
  }
}

TEST_F(Lau, TheWinnerFromWinnersTop) {
  struct Case {
    const char* what;
    std::string top;
    std::string name, info;
  };
  const std::vector<Case> cases = {
      {"score above 32767", testkit::CrLf({"65535", "Ann", "a"}), "Ann", "a"},
      {"score that is not a number", testkit::CrLf({"lots", "Bob", "b"}), "Bob", "b"},
      {"blanks and empty lines before the score", "\r\n  \r\n  1000 and more\r\nCal\r\nc\r\n", "Cal", "c"},
      {"long name and info cut", testkit::CrLf({"1", "A name of twenty-two", "An info of twenty-two"}),
       "A name of twenty-", "An info of twenty"},
      {"control characters become blanks", testkit::CrLf({"1", "\x1b[2JEve\x07", "i\tj\x7f"}), " [2JEve ", "i j "},
      {"only the score line", "1000", "", ""},
      {"empty file", "", "", ""},
      {"binary", std::string("\xff\xfe\x00\x01 \x1b\r\n\x01\x02", 10), "  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the winner of the case before would still be in the list, as entry 2, and
    // LauDat with a single entry would not match.
    std::remove((dir / "LAU.DAT").c_str());
    Top(c.top);
    // One name and one info placeholder; the bar between them shows where each field ends.
    testkit::WriteFile(dir / "LAU.ANS", "11111111111111111|UUUUUUUUUUUUUUUUU");
    auto r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Read("LAU.DAT"), LauDat({{c.name, c.info, "03/05/1997 09:04"}}));
    EXPECT_EQ(Read("BULLETIN.ANS"), F(c.name) + "|" + F(c.info));
  }
}

// The list is loaded before WINNERS.TOP is looked for, which is why a blank LAU.DAT appears even
// though the run fails.
TEST_F(Lau, MissingWinnersTop) {
  // No list yet: a blank one is made, nothing else.
  testkit::WriteFile(dir / "LAU.ANS", FullTemplate());
  auto r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("WINNERS.TOP not found!\n"), std::string::npos) << r.out;
  EXPECT_EQ(Read("LAU.DAT"), LauDat({}));
  EXPECT_FALSE(testkit::Exists(dir / "BULLETIN.ANS"));
  // An existing list keeps its bytes.
  const std::string old = "Ann\r\nx\r\n";
  // This list has only two lines. Had the run saved it, it would have grown to 18 padded lines, so
  // equal bytes prove it was not written.
  testkit::WriteFile(dir / "LAU.DAT", old);
  r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Read("LAU.DAT"), old);
}

// Run saves the list before it makes the bulletin. A missing template therefore costs only the
// bulletin, and the winner is kept.
TEST_F(Lau, MissingTemplate) {
  Top(testkit::CrLf({"1000", "Ann", "a"}));
  testkit::WriteFile(dir / "BULLETIN.ANS", "old bulletin");
  auto r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("LAU.ANS not found!\n"), std::string::npos) << r.out;
  EXPECT_EQ(Read("LAU.DAT"), LauDat({{"Ann", "a", "03/05/1997 09:04"}}));  // already saved
  EXPECT_EQ(Read("BULLETIN.ANS"), "old bulletin");
}

TEST_F(Lau, Templates) {
  struct Case {
    const char* what;
    std::string ans;
    std::string bulletin;
  };
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  std::string every_but_eof;
  // Byte 26 is Ctrl-Z, which ends the template. With it left out the other 255 values must pass
  // through unchanged; with it, only bytes 0 to 25 remain.
  for (int b = 0; b < 256; ++b) {
    if (b != 26) every_but_eof += static_cast<char>(b);
  }
  const std::string ones(17, '1');
  const std::string n = F("Ann");
  // The size limit is inclusive and counts only what stands before a Ctrl-Z: 4983 dots and 17
  // marks make exactly 5000 bytes, and 9000 bytes after a Ctrl-Z do no harm. A run of 20 marks
  // loses its first 17 to the field and keeps the last three.
  const std::vector<Case> cases = {
      {"a duplicate placeholder: the second stays", "<" + ones + "><" + ones + ">", "<" + n + "><" + ones + ">"},
      {"16 characters are not a placeholder", "<" + std::string(16, '1') + ">", "<" + std::string(16, '1') + ">"},
      {"a longer run: its first 17", std::string(20, 'A'), F("03/05/1997 09:04") + "AAA"},
      {"lower case is not a placeholder", std::string(17, 'u'), std::string(17, 'u')},
      {"blank entries give blanks", std::string(17, '2') + std::string(17, 'F'), kBlank + kBlank},
      {"Ctrl-Z with a trailer", "head " + ones + "\x1a" "trailer " + ones, "head " + n},
      {"a Ctrl-Z first", "\x1a" + ones, ""},
      {"an empty template", "", ""},
      {"every byte value: Ctrl-Z ends it", every, every.substr(0, 26)},
      {"every byte value but Ctrl-Z", every_but_eof, every_but_eof},
      {"5000 bytes", std::string(4983, '.') + ones, std::string(4983, '.') + n},
      {"a long trailer after Ctrl-Z", "x\x1a" + std::string(9000, '.'), "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no list, so entry 1 is Ann and entries 2 to 6 are blank, as the
    // expected bulletins assume.
    std::remove((dir / "LAU.DAT").c_str());
    Top(testkit::CrLf({"1000", "Ann", "a"}));
    testkit::WriteFile(dir / "LAU.ANS", c.ans);
    auto r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Read("BULLETIN.ANS"), c.bulletin);
  }
}

// FillPlaceholders works through the marks in order on the same text. The '1' run becomes 17
// letters U, then the search for the 'U' run finds those first and puts the info there, so the
// template's own 'U' run stays. A shorter name would be padded with blanks and not match.
TEST_F(Lau, ANameMadeOfALaterPlaceholderIsTakenForIt) {
  Top(testkit::CrLf({"1", std::string(17, 'U'), "inf"}));
  testkit::WriteFile(dir / "LAU.ANS", std::string(17, '1') + "|" + std::string(17, 'U'));
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(Read("BULLETIN.ANS"), F("inf") + "|" + std::string(17, 'U'));
}

// A LAU.DAT that exists but cannot be opened is never replaced by a blank list.
TEST_F(Lau, UnopenableListIsLeftAlone) {
  // A directory in place of the file makes the open fail with an error other than "not found", for
  // root as well, whom permission bits would not stop.
  testkit::MakeDirs(dir / "LAU.DAT");
  testkit::WriteFile(dir / "LAU.DAT/KEEP", "x");
  Top(testkit::CrLf({"1000", "Ann", "a"}));
  testkit::WriteFile(dir / "LAU.ANS", FullTemplate());
  auto r = Run();
  // The number of the run-time error is also the exit code.
  EXPECT_EQ(r.exit_code, 5) << r.out << r.err;
  EXPECT_NE(r.err.find("lau: run-time error 5"), std::string::npos) << r.err;
  EXPECT_EQ(testkit::ReadFile(dir / "LAU.DAT/KEEP"), "x");
  EXPECT_FALSE(testkit::Exists(dir / "BULLETIN.ANS"));
}

// 5001 bytes is one past the limit. The length is checked before BULLETIN.ANS is replaced, so the
// old bulletin survives, while the list has already been saved.
TEST_F(Lau, TemplateLongerThan5000IsRefused) {
  Top(testkit::CrLf({"1000", "Ann", "a"}));
  testkit::WriteFile(dir / "LAU.ANS", std::string(5001, '.'));
  testkit::WriteFile(dir / "BULLETIN.ANS", "old bulletin");
  auto r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("LAU.ANS is longer than 5000 bytes!\n"), std::string::npos) << r.out;
  EXPECT_EQ(Read("BULLETIN.ANS"), "old bulletin");
  EXPECT_EQ(Read("LAU.DAT"), LauDat({{"Ann", "a", "03/05/1997 09:04"}}));
}

// A directory the program may not write in: a run-time error, the old list whole. Root may write
// anywhere, so as root the program runs as the user nobody.
TEST_F(Lau, UnwritableDirectory) {
  const std::string old = LauDat({{"Old", "o", "01/01/1990 10:00"}});
  testkit::WriteFile(dir / "LAU.DAT", old);
  Top(testkit::CrLf({"1000", "Ann", "a"}));
  testkit::WriteFile(dir / "LAU.ANS", FullTemplate());
  // Reading and searching stay allowed, so the existing files can be opened, but none can be
  // created, renamed or deleted in the directory.
  ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
  testkit::RunOptions o;
  o.cwd = dir.path;
  testkit::RunResult r;
  if (geteuid() == 0) {
    // Without setpriv a run as root would ignore the directory's mode and prove nothing, so the
    // test is skipped.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    r = testkit::Run("/usr/bin/setpriv",
                     {"--reuid=nobody", "--regid=nogroup", "--clear-groups", testkit::BinDir() + "/lau"}, o);
  } else {
    r = testkit::Run("lau", {}, o);
  }
  // Removing files from a directory needs write permission on it, so the permission is given back
  // once the run is over.
  chmod(dir.path.c_str(), 0755);
  EXPECT_EQ(r.exit_code, 5) << r.out << r.err;
  EXPECT_NE(r.err.find("lau: run-time error 5"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("LAU.DAT"), std::string::npos) << r.err;
  // Together with the check for leftover temporaries below, this shows that a failed save leaves
  // neither a partial list nor a stray file.
  EXPECT_EQ(Read("LAU.DAT"), old);
  EXPECT_FALSE(testkit::Exists(dir / "BULLETIN.ANS"));
  for (const auto& n : testkit::ListDir(dir.path)) EXPECT_NE(n[0], '.') << "temporary file left: " << n;
}

}  // namespace
