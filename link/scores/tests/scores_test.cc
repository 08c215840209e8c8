/*
 * Checks how a score update is combined into a game's master list, comparing the outcome byte for
 * byte with texts written out by hand or with a separate reference combining. UPDSCORE.ORB goes
 * in, WINNERS.ORB is changed, and WINNERS.TOP appears when a total reaches the winning score. The
 * hand-written table runs through both combinings, so the reference that judges the random tests
 * is itself held to known results. The combining opens its files by bare name, so a test must make
 * its directory the current one first. Tests of run-time errors let a child process do the
 * combining and then look at what is left on the disk.
 */
#include "link/scores/scores.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <random>

#include "link/scores/tests/per_entry.h"
#include "testkit.h"

namespace {

using scores::CombineResult;

// A game directory that is the current directory while the test runs.
struct ScoreDir : ::testing::Test {
  testkit::CurrentTempDir dir{"scores"};
  std::vector<std::string> log;
  // Floor 0 and winning score 1000 hold for tests that do not set their own: a total must be above
  // 0 to stay and must reach 1000 to win.
  scores::ScoreSettings settings = scores::GameScoreSettings(0, 1000);
  // Both callbacks append to the one log, so a test sees the order of the lines across them; what
  // comes through the second is marked with a leading "!". The lambdas hold this, so the sink must
  // not outlive the fixture.
  scores::ScoreLog sink{[this](const std::string& s) { log.push_back(s); },
                        [this](const std::string& s) { log.push_back("!" + s); }};

  // UnwritableStandingsKeepTheMasterList takes write permission off the directory. It is given
  // back here too, since files cannot be removed from a directory without it.
  void TearDown() override { chmod(dir.path.c_str(), 0755); }
  // With nullopt nothing is written, and a file already there stays as it is: Put cannot be used
  // to delete one.
  void Put(const std::string& name, const std::optional<std::string>& bytes) {
    if (bytes) testkit::WriteFile(dir / name, *bytes);
  }
  // Keeps a missing file (nullopt) apart from an empty one (""). The combining treats the two
  // differently, so a test must be able to tell them apart.
  std::optional<std::string> Get(const std::string& name) {
    if (!testkit::Exists(dir / name)) return std::nullopt;
    return testkit::ReadFile(dir / name);
  }
  std::string Log() const {
    std::string all;
    for (const auto& l : log) all += l + "\n";
    return all;
  }
};

// Ends each line with CR LF, the last one too. A list entry takes three lines: score, name, info.
// Adding "\r\n" to the result therefore gives one more empty line, which one of the cases relies
// on.
std::string L(const std::vector<std::string>& lines) { return testkit::CrLf(lines); }

// One hand-worked combining: the settings, the two files before it and the two files expected
// after it. In the expected files nullopt means that the file must not exist, while "" means that
// it must exist and be empty.
struct Case {
  const char* what;
  // A total has to be above this to stay in the list; one equal to it is dropped.
  int floor;
  // A total equal to this already wins. What lies above it is carried into a new master list.
  unsigned winning;
  std::optional<std::string> master;  // WINNERS.ORB before (nullopt: none)
  std::string update;
  std::optional<std::string> orb;  // WINNERS.ORB after
  std::optional<std::string> top;  // WINNERS.TOP after
};

// Static, so the table is built once, at the first call. To add a rule, add a row:
// EdgeCasesByteForByte runs it through both combinings without further changes.
const std::vector<Case>& Cases() {
  // For a win with carry, Ann's 990 and a gain of 25 make 1015: WINNERS.TOP shows her at 1000, and
  // the new list starts with her 15. Low, at the floor of 0, is in neither file. A new entry goes
  // in behind the leading run of scores not below its own: in 10, 50, 5 a 7 lands before the 5,
  // then a 20 lands in front of the 10, though 50 stands further back. The literal "\x1a" "99" is
  // split because the hex escape would otherwise take in the digits.
  static const std::vector<Case> cases = {
      {"empty master list, gain above the floor", 0, 1000, "", L({"10", "Ann", "x"}), L({"10", "Ann", "x"}),
       std::nullopt},
      {"empty master list, gain at the floor", 10, 1000, "", L({"10", "Ann", "x"}), "", std::nullopt},
      {"no master list: created without floor test", 0, 1000, std::nullopt, L({"-5", "Ann", "x"}),
       L({"-5", "Ann", "x"}), std::nullopt},
      {"no master list: created without winning test, the next entry wins", 0, 1000, std::nullopt,
       L({"5000", "Ann", "x", "1", "ann", "y"}), L({"4001", "ann", "y"}), L({"1000", "ann", "y"})},
      {"case-blind name, update's Name and Info win", 0, 1000,
       L({"50", "BOB", "b", "30", "ANN", "old", "20", "CAL", "c"}), L({"30", "ann", "new"}),
       L({"60", "ann", "new", "50", "BOB", "b", "20", "CAL", "c"}), std::nullopt},
      {"ties keep older entries in front", 0, 1000, L({"50", "BOB", "", "25", "EVE", "", "10", "CAL", ""}),
       L({"25", "Dee", ""}), L({"50", "BOB", "", "25", "EVE", "", "25", "Dee", "", "10", "CAL", ""}),
       std::nullopt},
      {"total below the floor drops the player", 0, 1000, L({"30", "Ann", "", "20", "Bob", ""}),
       L({"-40", "Ann", ""}), L({"20", "Bob", ""}), std::nullopt},
      {"win with carry", 0, 1000, L({"990", "Ann", "a", "500", "Bob", "b", "0", "Low", "l"}),
       L({"25", "ann", "A2"}), L({"15", "ann", "A2"}), L({"1000", "ann", "A2", "500", "Bob", "b"})},
      {"total equal to the winning score: no new list", 0, 1000, L({"990", "Ann", "", "500", "Bob", ""}),
       L({"10", "Ann", ""}), std::nullopt, L({"1000", "Ann", "", "500", "Bob", ""})},
      {"older entries at the winning score stand first", 0, 1000, L({"1200", "Old", "", "990", "Ann", ""}),
       L({"20", "Ann", ""}), L({"10", "Ann", ""}), L({"1200", "Old", "", "1000", "Ann", ""})},
      {"two entries of one name are summed", 0, 1000, L({"50", "Ann", "", "40", "Bob", "", "30", "ANN", ""}),
       L({"1", "aNN", "i"}), L({"81", "aNN", "i", "40", "Bob", ""}), std::nullopt},
      {"an extra empty line is one more entry of 0", -100, 1000, L({"5", "Bob", ""}),
       L({"10", "Ann", ""}) + "\r\n", L({"10", "Ann", "", "5", "Bob", "", "0", "", ""}), std::nullopt},
      {"carry above 32767 is carried whole", 0, 1000, L({"70000", "Ann", ""}), L({"5", "Ann", ""}),
       L({"69005", "Ann", ""}), L({"1000", "Ann", ""})},
      {"win without carry, then a new list from the next entry", 0, 100, L({"90", "Ann", "", "50", "Bob", ""}),
       L({"10", "Ann", "", "7", "Cal", "", "3", "Bob", ""}), L({"7", "Cal", "", "3", "Bob", ""}),
       L({"100", "Ann", "", "50", "Bob", ""})},
      {"the carry entry is not tested against the winning score", 0, 100, L({"95", "Ann", ""}),
       L({"300", "Ann", ""}), L({"295", "Ann", ""}), L({"100", "Ann", ""})},
      {"an unsorted list keeps its order", 0, 1000, L({"10", "A", "", "50", "B", "", "5", "C", ""}),
       L({"7", "D", "", "20", "E", ""}), L({"20", "E", "", "10", "A", "", "50", "B", "", "7", "D", "", "5", "C", ""}),
       std::nullopt},
      {"entries at or below the floor are dropped, but end the run in front", 5, 1000,
       L({"50", "A", "", "5", "B", "", "3", "C", "", "9", "D", ""}), L({"6", "E", ""}),
       L({"50", "A", "", "6", "E", "", "9", "D", ""}), std::nullopt},
      {"free-format numbers: blanks, empty lines, sign, rest of line", 0, 1000,
       "  +40 points\r\nAnn\r\ni\r\n\r\n\r\n 20\r\nBob\r\nb\r\n", L({"-0", "Cal", ""}),
       L({"40", "Ann", "i", "20", "Bob", "b"}), std::nullopt},
      {"lone LF and lone CR end lines; Ctrl-Z ends the file", 0, 1000, std::string("30\nAnn\rx\n\x1a" "99\nZed\n"),
       L({"1", "Bob", ""}), L({"30", "Ann", "x", "1", "Bob", ""}), std::nullopt},
      {"names and infos cut to 17", 0, 1000, L({"30", "ABCDEFGHIJKLMNOPQRS", "0123456789abcdefghij"}),
       L({"5", "abcdefghijklmnopqZZZ", "info"}), L({"35", "abcdefghijklmnopq", "info"}), std::nullopt},
      {"truncated update: missing Name and Info read as empty", 0, 1000, L({"50", "Ann", ""}), "12",
       L({"50", "Ann", "", "12", "", ""}), std::nullopt},
      {"a gain outside 16 bits is passed over", 0, 65535, L({"50", "Ann", ""}),
       L({"40000", "Ann", "", "-32769", "Bob", "", "32767", "Cal", ""}), L({"32767", "Cal", "", "50", "Ann", ""}),
       std::nullopt},
  };
  return cases;
}

TEST_F(ScoreDir, EdgeCasesByteForByte) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // Both combinings must give the same hand-written result. If only one of them fails a row,
    // that one has changed; if both fail, look at the row first.
    for (bool reference : {false, true}) {
      SCOPED_TRACE(reference ? "reference" : "fast");
      // A new directory for each pass, made the current one, so the second pass does not start
      // from files the first has already changed.
      testkit::CurrentTempDir sub("case");
      settings = scores::GameScoreSettings(c.floor, c.winning);
      if (c.master) testkit::WriteFile(sub / "WINNERS.ORB", *c.master);
      testkit::WriteFile(sub / "UPDSCORE.ORB", c.update);
      if (reference) {
        scores::reference::DosDisk disk;
        // The null pointer means that the single standings lists are not collected; this test
        // looks only at the files left at the end.
        scores::reference::CombineScores(disk, settings, nullptr);
      } else {
        EXPECT_EQ(scores::CombineScores(settings, sink).result, CombineResult::Combined);
      }
      // Reads from the directory of this pass. The fixture's Get would look in the fixture's own
      // directory, where this test writes nothing.
      auto get = [&](const char* n) -> std::optional<std::string> {
        if (!testkit::Exists(sub / n)) return std::nullopt;
        return testkit::ReadFile(sub / n);
      };
      EXPECT_EQ(get("WINNERS.ORB"), c.orb);
      EXPECT_EQ(get("WINNERS.TOP"), c.top);
      EXPECT_TRUE(testkit::Exists(sub / "UPDSCORE.ORB"));  // the caller deletes it
      // Nothing else is left behind (no temporary files).
      for (const auto& n : testkit::ListDir(sub.path)) {
        // Three names are allowed, but none is demanded here; whether the two lists should exist
        // was settled by the comparisons above.
        EXPECT_TRUE(n == "WINNERS.ORB" || n == "WINNERS.TOP" || n == "UPDSCORE.ORB") << n;
      }
    }
  }
}

TEST_F(ScoreDir, NoUpdateAndEmptyUpdateLeaveTheListAlone) {
  // The plus sign and the leading blank would be gone if the list were read and written again, as
  // " +5" would come back as "5". Finding the same bytes at the end shows that the file was not
  // rewritten.
  const std::string master = " +5\r\nAnn\r\n\r\n";  // not as it would be written
  Put("WINNERS.ORB", master);
  EXPECT_EQ(scores::CombineScores(settings, sink).result, CombineResult::NoUpdate);
  // An empty update file still counts as an update: the result is Combined, and only a missing
  // file gives NoUpdate.
  Put("UPDSCORE.ORB", "");
  EXPECT_EQ(scores::CombineScores(settings, sink).result, CombineResult::Combined);
  // The Ctrl-Z is the first byte, so the text ends before Bob's entry and the update holds no
  // entries, although the file is not empty.
  Put("UPDSCORE.ORB", "\x1a\r\n10\r\nBob\r\n\r\n");
  EXPECT_EQ(scores::CombineScores(settings, sink).result, CombineResult::Combined);
  EXPECT_EQ(Get("WINNERS.ORB"), master);
  EXPECT_EQ(log.size(), 0u);
}

// Files edited on this host: a tab around a score counts as a blank.
TEST_F(ScoreDir, ATabAroundAScoreIsABlank) {
  // The tab stands before the number and also ends it: "50" is the score and "points" is ignored.
  Put("WINNERS.ORB", "\t50\tpoints\r\nAnn\r\na\r\n");
  // The first line holds nothing but a tab, so it is skipped as an empty line while the score is
  // looked for, and the 7 below it is read.
  Put("UPDSCORE.ORB", "\t\r\n7\tmore\r\nBob\r\nb\r\n");
  EXPECT_EQ(scores::CombineScores(settings, sink).result, CombineResult::Combined);
  EXPECT_EQ(Get("WINNERS.ORB"), L({"50", "Ann", "a", "7", "Bob", "b"}));
}

TEST_F(ScoreDir, UpdatesOfOneEntryEach) {
  // After two updates the list is Bob 20, Ann 10. The third brings Ann to 10 + 995 = 1005, so the
  // standings show 1000 and the new list begins with 5. Put overwrites the update each time,
  // because CombineScores leaves a combined one in place.
  for (const std::string& update : {L({"10", "Ann", "a"}), L({"20", "Bob", "b"}), L({"995", "ANN", "c"})}) {
    Put("UPDSCORE.ORB", update);
    EXPECT_EQ(scores::CombineScores(settings, sink).result, CombineResult::Combined);
  }
  EXPECT_EQ(Get("WINNERS.TOP"), L({"1000", "ANN", "c", "20", "Bob", "b"}));
  EXPECT_EQ(Get("WINNERS.ORB"), L({"5", "ANN", "c"}));
}

// Score lines that are not numbers: nothing is combined, WINNERS.ORB stays as it was, and the update
// is kept under a name of its own that a later update does not overwrite.
TEST_F(ScoreDir, BadScoreLinesKeepTheUpdate) {
  // One unreadable score and where the log must say it is: the file, and the entry in it counted
  // from 1.
  struct Bad {
    const char* what;
    std::string master;
    std::string update;
    const char* file;
    const char* entry;
  };
  // A sound master list for the rows whose fault lies in the update. It must come through
  // unchanged even when an earlier entry of the update could be read, as in the first row.
  const std::string good = L({"50", "Ann", "a", "20", "Bob", "b"});
  // A letter right behind the digits, as in "12x", spoils a number, while a blank in between would
  // only end it. 3000000000 is above 2147483647, the largest signed 32-bit value. The binary texts
  // give their length because they contain zero bytes, at which a plain C string would stop;
  // "\x7f" stands apart from "ELF" because E is a hex digit and would be read into the escape.
  const std::vector<Bad> bad = {
      {"letters in the update", good, L({"10", "Cal", "", "12x", "Dee", ""}), "UPDSCORE.ORB", "2"},
      {"a fraction", good, L({"2.5", "Cal", ""}), "UPDSCORE.ORB", "1"},
      {"a double sign", good, L({"--5", "Cal", ""}), "UPDSCORE.ORB", "1"},
      {"a sign alone", good, L({"-", "Cal", ""}), "UPDSCORE.ORB", "1"},
      {"binary update", good, std::string("\x01\x02\xff\xfe\x00\x10zz", 8), "UPDSCORE.ORB", "1"},
      {"master list with letters", L({"50", "Ann", "", "abc", "Bob", ""}), L({"5", "Cal", ""}), "WINNERS.ORB",
       "2"},
      {"master total beyond 32 bits", L({"3000000000", "Ann", ""}), L({"5", "Cal", ""}), "WINNERS.ORB", "1"},
      {"binary master list", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00", 10), L({"5", "Cal", ""}),
       "WINNERS.ORB", "1"},
  };
  int n = 0;
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    log.clear();
    // The directory is the same for the whole table, so the kept files pile up and the number goes
    // on: the first row expects BADSC001.ORB, the eighth BADSC008.ORB. A name used twice would
    // show up here as a wrong kept_as.
    ++n;
    Put("WINNERS.ORB", b.master);
    Put("UPDSCORE.ORB", b.update);
    scores::CombineReport r = scores::CombineScores(settings, sink);
    char kept[32];
    snprintf(kept, sizeof kept, "BADSC%03d.ORB", n);
    EXPECT_EQ(r.result, CombineResult::UpdateKept);
    EXPECT_EQ(r.kept_as, kept);
    EXPECT_EQ(Get("WINNERS.ORB"), b.master);
    EXPECT_FALSE(Get("WINNERS.TOP"));
    // The update was moved rather than copied, so the next run does not meet the same bad file
    // again.
    EXPECT_FALSE(Get("UPDSCORE.ORB"));
    EXPECT_EQ(Get(kept), b.update);
    // Stops the test when the log is too short, since the checks below index up to log[4].
    ASSERT_GE(log.size(), 5u) << Log();
    EXPECT_EQ(log[0], std::string("! Score update not combined: a score in ") + b.file + " is not a number.");
    EXPECT_EQ(log[1], std::string("  File        = ") + b.file);
    EXPECT_EQ(log[2], std::string("  Entry       = ") + b.entry);
    EXPECT_EQ(log[4], std::string("  Kept as     = ") + kept);
    // The text of this line is left open; it is only required to have no byte below 32, even when
    // the score came out of a binary file.
    for (unsigned char ch : log[3]) EXPECT_GE(ch, 32) << "control character in the log";
  }
}

TEST_F(ScoreDir, OutOfRangeAreLoggedAndPassedOver) {
  // The gain of 5 for "big" matches both spellings, so the total is 2147483647 + 2147483647 + 5 =
  // 4294967299, beyond 32 bits. Both entries then stay as they were, not merged. The sum has to be
  // taken in a wider type for the log to show it correctly.
  Put("WINNERS.ORB", L({"2147483647", "Big", "", "2147483647", "BIG", "", "10", "Ann", ""}));
  // 70000 is above 32767, the largest gain taken. Cal's 3 comes after both refused entries and
  // still gets in, so a refusal does not end the run.
  Put("UPDSCORE.ORB", L({"5", "big", "", "70000", "Ann", "", "3", "Cal", ""}));
  // The highest winning score the tests use. Big is far above it without winning, because a win is
  // only tested for the entry just combined.
  settings = scores::GameScoreSettings(0, 65535);
  EXPECT_EQ(scores::CombineScores(settings, sink).result, CombineResult::Combined);
  EXPECT_EQ(Get("WINNERS.ORB"), L({"2147483647", "Big", "", "2147483647", "BIG", "", "10", "Ann", "", "3", "Cal", ""}));
  EXPECT_EQ(Log(),
            "! Score total out of range, entry not combined.\n"
            "  File        = UPDSCORE.ORB\n  Entry       = 1\n  Name        = big\n  Total       = 4294967299\n"
            "! Score gain out of range, entry not combined.\n"
            "  File        = UPDSCORE.ORB\n  Entry       = 2\n  Name        = Ann\n  Gain        = 70000\n");
}

TEST_F(ScoreDir, ReplacingAnEarlierWinIsLogged) {
  settings = scores::GameScoreSettings(0, 100);
  Put("WINNERS.ORB", L({"90", "Ann", ""}));
  // Ann reaches 90 + 20 = 110 and wins, leaving her 10 in a new list. Bob enters with 95 and then
  // reaches 105, a second win within the same update. Its standings take the place of Ann's, and
  // Bob's 5 is carried.
  Put("UPDSCORE.ORB", L({"20", "Ann", "", "95", "Bob", "", "10", "Bob", ""}));
  scores::CombineReport r = scores::CombineScores(settings, sink);
  // Counts both wins, although only the standings of the second are still on the disk.
  EXPECT_EQ(r.contests_won, 2);
  EXPECT_EQ(Get("WINNERS.TOP"), L({"100", "Bob", "", "10", "Ann", ""}));
  EXPECT_EQ(Get("WINNERS.ORB"), L({"5", "Bob", ""}));
  EXPECT_EQ(Log(), "! WINNERS.TOP of an earlier win replaced before the Hall of Fame took it in.\n"
                   "  Replaced    = Ann\n  Now stands  = Bob\n");
}

// A WINNERS.TOP that cannot be written ends the program with a run-time error before WINNERS.ORB is
// touched.
TEST_F(ScoreDir, UnwritableStandingsKeepTheMasterList) {
  const std::string master = L({"990", "Ann", "", "20", "Bob", ""});
  Put("WINNERS.ORB", master);
  Put("UPDSCORE.ORB", L({"20", "Ann", ""}));
  testkit::MakeDirs(dir / "WINNERS.TOP");  // a directory of that name cannot be replaced
  // EXPECT_EXIT runs the statement in a child process, so the exit does not end the tests. The
  // parent's objects, its log among them, see nothing of it; only the files can be checked
  // afterwards.
  EXPECT_EXIT(scores::CombineScores(settings, sink), ::testing::ExitedWithCode(5), "run-time error 5 .*WINNERS.TOP");
  EXPECT_EQ(Get("WINNERS.ORB"), master);
  // Takes the obstacle away, so that the read-only step further down fails because of the
  // directory's permissions and not because of this.
  rmdir((dir / "WINNERS.TOP").c_str());
  // A master list that exists but cannot be read is not taken for a missing one.
  testkit::MakeDirs(dir / "D/WINNERS.ORB");
  Put("D/UPDSCORE.ORB", L({"20", "Ann", ""}));
  {
    // The directory change lasts to the end of the block, so the steps after it find the files of
    // the outer directory again.
    testkit::CurrentDir in_d(dir / "D");
    EXPECT_EXIT(scores::CombineScores(settings, sink), ::testing::ExitedWithCode(5), "run-time error 5 .*WINNERS.ORB");
  }
  // Nor is an update that exists but cannot be read taken for a missing one.
  testkit::MakeDirs(dir / "E/UPDSCORE.ORB");
  {
    testkit::CurrentDir in_e(dir / "E");
    EXPECT_EXIT(scores::CombineScores(settings, sink), ::testing::ExitedWithCode(5), "run-time error 5 .*UPDSCORE.ORB");
  }
  // A read-only directory. Root may write anyway, so as root the combining runs as the user nobody.
  chmod(dir.path.c_str(), 0555);
  // The group is given up before the user, as a process that is no longer root may not change its
  // group. If either call fails, the child leaves with 99, which does not match the expected 5,
  // rather than going on as root and writing anyway. The files in place are still the 990 and the
  // gain of 20 from the start, which make a win and so need WINNERS.TOP written.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        scores::CombineScores(settings, sink);
      },
      ::testing::ExitedWithCode(5), "run-time error 5 .*WINNERS.TOP");
  chmod(dir.path.c_str(), 0755);
  EXPECT_EQ(Get("WINNERS.ORB"), master);
  // A name with a leading dot would be a half-finished file that the failed write did not clear
  // away.
  for (const auto& n : testkit::ListDir(dir.path)) EXPECT_NE(n[0], '.') << "temporary file left: " << n;
}

// A score file beyond what a DOS file can hold (4 GiB) is refused with a run-time error before it is
// read, not combined with its entries' places lost. The file is sparse: it takes no room on the disk.
TEST_F(ScoreDir, ListsBeyondFourGigabytesAreRefused) {
  Put("UPDSCORE.ORB", L({"20", "Ann", ""}));
  Put("WINNERS.ORB", "");
  // One byte more than 4294967296. The 1 has to be an off_t before the shift, since shifting a
  // 32-bit int by 32 is undefined.
  ASSERT_EQ(truncate((dir / "WINNERS.ORB").c_str(), (off_t{1} << 32) + 1), 0);
  EXPECT_EXIT(scores::CombineScores(settings, sink), ::testing::ExitedWithCode(8), "run-time error 8 .*WINNERS.ORB");
  // The update is still there under its own name, not renamed as it is for a score that is no
  // number.
  EXPECT_EQ(Get("UPDSCORE.ORB"), L({"20", "Ann", ""}));
}

// ---------------------------------------------------------------------------------------------
// The fast combining against the reference on random cases.

std::string RandomName(std::mt19937& rng) {
  // Few base names, so that entries often meet the same player. The empty name and one with a byte
  // above 127 are among them, and the last, with 22 letters, is longer than the 17 characters that
  // count.
  static const std::vector<std::string> base = {"Ann", "Bob", "Cal", "de la Rue", "", "Zed 9",
                                                "\xe9va", "ABCDEFGHIJKLMNOPQRSTUV"};
  std::string name = base[rng() % base.size()];
  for (char& c : name) {
    // Each ASCII letter changes case with even chance, so one player turns up in many spellings.
    // The byte above 127 is left as it is.
    if (rng() % 2) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 32);
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c + 32);
      }
    }
  }
  // Adds letters only behind the 17th, so the name must still be taken for the same player after
  // the cut.
  if (name.size() > 17 && rng() % 2) name += "tail";
  return name;
}

// Builds a list in file form with scores from lo to hi, both included. With sorted false the
// entries stay in drawn order, which the combining must cope with too.
std::string RandomFile(std::mt19937& rng, int count, int lo, int hi, bool sorted) {
  std::vector<scores::ScoreEntry> entries;
  std::uniform_int_distribution<int> score(lo, hi);
  for (int i = 0; i < count; ++i) {
    int64_t value = score(rng);
    if (rng() % 60 == 0) value = rng() % 2 ? 40000 : -32769;  // passed over in an update
    entries.push_back({value, RandomName(rng), "i" + std::to_string(rng() % 100)});
  }
  // A stable sort leaves equal scores in the order they were drawn, so ties with different names
  // are kept for the combining to place.
  if (sorted) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.Score > b.Score; });
  }
  std::string text = scores::FormatEntries(entries);
  // In about one file of ten an extra empty line follows, which reads as one more entry with score
  // 0 and an empty name.
  if (rng() % 10 == 0) text += "\r\n";
  return text;
}

// The bulk of the cases compares the combining itself (in memory, every WINNERS.TOP it makes); every
// 20th case also runs the whole CombineScores on files (which are flushed to disk, and so slower).
TEST_F(ScoreDir, FastMatchesReferenceOnRandomCases) {
  // The fixed seed brings the same cases back on the next run of the same build, so a case number
  // from a failure can be found again.
  std::mt19937 rng(20240601);
  const int kCases = 3000;
  for (int n = 0; n < kCases; ++n) {
    // The floor runs from -50 to 50 and the winning score from 6 to 305. Such low winning scores
    // make wins, and several in one update, frequent; the floor can even lie above the winning
    // score.
    const int floor = static_cast<int>(rng() % 101) - 50;
    const unsigned winning = 6 + rng() % 300;
    std::optional<std::string> master;
    // One case in eight has no master list at all. Otherwise it has 0 to 29 entries, so an empty
    // list occurs as well, and about a quarter of the lists are unsorted.
    if (rng() % 8 != 0) master = RandomFile(rng, static_cast<int>(rng() % 30), -60, 350, rng() % 4 != 0);
    const std::string update = RandomFile(rng, 1 + static_cast<int>(rng() % 15), -120, 320, false);
    const bool old_top = rng() % 5 == 0;
    settings = scores::GameScoreSettings(floor, winning);
    const scores::ScoreSettings& s = settings;
    const std::string trace = "case " + std::to_string(n) + "\nmaster:\n" + master.value_or("(none)") +
                              "\nupdate:\n" + update + "floor " + std::to_string(floor) + " win " +
                              std::to_string(winning);

    // The reference.
    scores::reference::MemoryDisk disk;
    if (master) disk.Store("WINNERS.ORB", *master);
    // Standings left over from an earlier win. Without a new win they must still be there
    // afterwards, and want_top then holds exactly this text.
    if (old_top) disk.Store("WINNERS.TOP", "1\r\nold\r\n\r\n");
    disk.Store("UPDSCORE.ORB", update);
    // Collects the standings of each win. On the disk a later win replaces an earlier one, so
    // comparing files alone would miss an error in the earlier.
    std::vector<std::string> tops;
    scores::reference::CombineScores(disk, s, &tops);
    std::optional<std::string> want_orb, want_top;
    if (disk.files.count("WINNERS.ORB")) want_orb = disk.files["WINNERS.ORB"];
    if (disk.files.count("WINNERS.TOP")) want_top = disk.files["WINNERS.TOP"];

    // The combining in memory.
    scores::MasterList list;
    // An empty list and a missing one have the same empty entries; this flag alone keeps them
    // apart, and the floor and winning tests depend on it.
    list.exists = master.has_value();
    // The reference's own parser reads the text for the fast combining too, so a difference found
    // here comes from the combining and not from reading.
    if (master) list.entries = scores::reference::ParseEntries(*master);
    scores::CombineOutcome outcome;
    scores::CombineInMemory(list, scores::reference::ParseEntries(update), s, {}, outcome);
    // When no list is left, want_orb is empty and must not be dereferenced, so existence is
    // settled before the texts are compared.
    ASSERT_EQ(list.exists, want_orb.has_value()) << trace;
    if (list.exists) {
      ASSERT_EQ(scores::FormatEntries(list.entries), *want_orb) << trace;
    }
    ASSERT_EQ(outcome.standings.size(), tops.size()) << trace;
    for (size_t i = 0; i < tops.size(); ++i) ASSERT_EQ(scores::FormatEntries(outcome.standings[i]), tops[i]) << trace;

    // The whole operation on files.
    if (n % 20 == 0) {
      testkit::TempDir fast("rnd");
      if (master) testkit::WriteFile(fast / "WINNERS.ORB", *master);
      if (old_top) testkit::WriteFile(fast / "WINNERS.TOP", "1\r\nold\r\n\r\n");
      testkit::WriteFile(fast / "UPDSCORE.ORB", update);
      {
        // The directory is the current one only for this block; the results are read through its
        // path afterwards.
        testkit::CurrentDir in_fast(fast.path);
        scores::CombineScores(settings, {});
      }
      std::optional<std::string> orb, top;
      if (testkit::Exists(fast / "WINNERS.ORB")) orb = testkit::ReadFile(fast / "WINNERS.ORB");
      if (testkit::Exists(fast / "WINNERS.TOP")) top = testkit::ReadFile(fast / "WINNERS.TOP");
      EXPECT_EQ(orb, want_orb) << trace;
      EXPECT_EQ(top, want_top) << trace;
    }
  }
}

// Longer lists than above. Rows: most of an update's new players landing in one stretch of the list:
// that stretch grows far beyond the short lists above while other players' entries are taken out and
// put back elsewhere; a list of many blocks that the update's names barely touch, with a floor that
// drops the entries of players the update never names; a list edited out of order; a list of many
// blocks whose middle stretch takes in enough new players to be split again and again.
TEST_F(ScoreDir, FastMatchesReferenceOnLongLists) {
  // The sizes and settings of one long case. A players value well below the number of entries
  // makes names repeat in the list, so one gain has to gather several entries.
  struct Row {
    int floor;
    unsigned winning;
    int master;   // entries of the list
    int players;  // names of the list drawn from this many
    int update;   // entries of the update
    int new_percent;
    bool sorted;
  };
  const Row rows[] = {
      {0, 65535, 300, 150, 380, 85, true},
      {-50, 1500, 300, 150, 380, 85, true},
      {100, 65535, 3000, 20000, 150, 20, true},
      {0, 1200, 3000, 3000, 300, 50, false},
      {0, 65535, 3000, 3000, 1400, 85, true},
  };
  std::mt19937 rng(777);
  for (const Row& row : rows) {
    std::vector<scores::ScoreEntry> master;
    for (int i = 0; i < row.master; ++i) {
      // Scores run from -60 to 999, so a floor of 0 or 100 finds entries to drop that the update
      // may never name.
      master.push_back({static_cast<int64_t>(rng() % 1060) - 60, "P" + std::to_string(rng() % row.players), "m"});
    }
    if (row.sorted) {
      std::stable_sort(master.begin(), master.end(), [](const auto& a, const auto& b) { return a.Score > b.Score; });
    }
    std::vector<scores::ScoreEntry> update;
    for (int i = 0; i < row.update; ++i) {
      if (static_cast<int>(rng() % 100) < row.new_percent) {
        // A new player's score lies between 700 and 720, which crowds these entries into one
        // stretch of the list. The loop number makes each of the names unique.
        update.push_back({700 + static_cast<int64_t>(rng() % 21), "N" + std::to_string(i), "u"});
      } else {
        // The small p against the list's capital P makes the match depend on ignoring case. Gains
        // run from -300 to 899, so players move both ways or drop out.
        update.push_back({static_cast<int64_t>(rng() % 1200) - 300, "p" + std::to_string(rng() % row.players), "u"});
      }
    }
    settings = scores::GameScoreSettings(row.floor, row.winning);
    const scores::ScoreSettings& s = settings;
    scores::reference::MemoryDisk disk;
    disk.Store("WINNERS.ORB", scores::FormatEntries(master));
    disk.Store("UPDSCORE.ORB", scores::FormatEntries(update));
    std::vector<std::string> tops;
    scores::reference::CombineScores(disk, s, &tops);

    scores::MasterList list;
    list.exists = true;
    list.entries = master;
    scores::CombineOutcome outcome;
    scores::CombineInMemory(list, update, s, {}, outcome);
    SCOPED_TRACE("row " + std::to_string(&row - rows));
    ASSERT_EQ(list.exists, disk.files.count("WINNERS.ORB") == 1);
    if (list.exists) {
      // Compared with == inside EXPECT_TRUE, so that a failure does not print two texts of
      // thousands of lines.
      EXPECT_TRUE(scores::FormatEntries(list.entries) == disk.files["WINNERS.ORB"]);
    }
    ASSERT_EQ(outcome.standings.size(), tops.size());
    for (size_t i = 0; i < tops.size(); ++i) EXPECT_TRUE(scores::FormatEntries(outcome.standings[i]) == tops[i]);
  }
}

}  // namespace
