// Reading the activity log from its end: the same findings at every block size, the line ends and end
// marks DOS files have, early stops, and which lines are errors.
#include "link/status/logscan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "link/dosutil/stamp.h"
#include "testkit.h"

namespace {

using status::LogScanLimits;
using status::LogSummary;
using status::ScanLog;

// Scan writes the log through dir but opens it by its bare name, so the fixture relies on dir
// being the current directory while a test runs.
class LogScan : public ::testing::Test {
 protected:
  testkit::CurrentTempDir dir{"logscan"};

  // Each call writes LYNTER.LOG anew, so one test can scan many contents or limits in turn. With
  // no senders given, only the two run words are left to find.
  LogSummary Scan(const std::string& bytes, const std::vector<std::string>& senders = {},
                  LogScanLimits limits = {}) {
    testkit::WriteFile(dir / "LYNTER.LOG", bytes);
    return ScanLog("LYNTER.LOG", {"INHUB", "OUTHUB"}, senders, limits);
  }
};

// Log texts and expected texts both come from DateTimeStamp, so the tests hold whatever its format
// is. Stamp(21, 13, 30) is 1:30 in the afternoon of November 21.
std::string Stamp(int day, int hour, int minute = 0) {
  dos::DateTime t;
  t.year = 2026;
  t.month = 11;
  t.day = day;
  t.day_of_week = day % 7;
  t.hour = hour;
  t.minute = minute;
  return dosutil::DateTimeStamp(t);
}

// Everything a scan found, as one text, to compare two scans.
std::string Findings(const LogSummary& s) {
  std::string out = "oldest " + s.oldest.text + "\n";
  for (int w = 0; w < 4; ++w) {
    const status::RunRecord& r = s.runs[w];
    out += std::string(status::kRunWords[w]) + " " + (r.started ? r.start.text : "-") + " / " +
           (r.completed ? r.completion.text : "-") + "\n";
  }
  for (const status::LoggedError& e : s.errors) {
    out += "error [" + e.line + "] of " + e.word + " " + e.run.text + "\n";
    for (const std::string& d : e.details) out += "  detail [" + d + "]\n";
  }
  for (const auto& [sender, stamp] : s.accepted) out += "heard " + sender + " in " + stamp.text + "\n";
  return out;
}

// Two runs, written partly with lone LFs and with a report whose detail lines follow its first line.
std::string TwoRuns() {
  // The failed batch file is one error line with three indented detail lines. A scan from the end
  // meets those details before the line they belong to and has to hold them until it turns up. The
  // second run mixes lone LFs and CRLFs, since both must end a line.
  return "LYNTER OUTHUB started " + Stamp(20, 9) + "\r\n" +
         "  Error executing IBBSMOVE.BAT\r\n"
         "  Command    = IBBSMOVE.BAT OUTZIP\\TONODE1.ZIP 1:100/2\r\n"
         "  Errorlevel = 1\r\n"
         "  TONODE1.ZIP waits in OUTZIP\\ and is handed on again by the next run that sends to 1:100/2\r\n"
         "LYNTER OUTHUB completed " + Stamp(20, 9, 1) + "\r\n\r\n" +
         "LYNTER INHUB started " + Stamp(21, 13, 30) + "\n" +
         "Getting inbound packet INBOUND\\NODE1.001\n"
         " Valid Key. Packet from 1:100/2. Deleting INBOUND\\NODE1.001\n"
         " Invalid or no key found in INBOUND\\NODE2.001 (wrong zip password); moved to BAD\\NODE2.001\r\n"
         "LYNTER INHUB completed " + Stamp(21, 13, 31) + "\r\n";
}

TEST_F(LogScan, FindsTheSameAtEveryBlockSize) {
  const std::string log = TwoRuns();
  LogScanLimits whole;
  // One byte more than the log, so a single block holds it all and no block boundary can affect
  // the reference result.
  whole.block = log.size() + 1;
  // 1:100/3 is not in the log, so the scan cannot stop on having heard every sender and goes back
  // to the first byte.
  const LogSummary all = Scan(log, {"1:100/2", "1:100/3"}, whole);
  EXPECT_TRUE(all.read_to_start);
  // The newest run's error comes first because the scan works from the end. IN and OUT stay
  // dashes, as Scan asks only for INHUB and OUTHUB. The sender is credited with the start of its
  // run, 13:30, not with the completion at 13:31.
  EXPECT_EQ(Findings(all),
            "oldest " + Stamp(20, 9) + "\n" +
            "IN - / -\nOUT - / -\n"
            "INHUB " + Stamp(21, 13, 30) + " / " + Stamp(21, 13, 31) + "\n" +
            "OUTHUB " + Stamp(20, 9) + " / " + Stamp(20, 9, 1) + "\n" +
            "error [ Invalid or no key found in INBOUND\\NODE2.001 (wrong zip password); moved to BAD\\NODE2.001] of "
            "INHUB " + Stamp(21, 13, 30) + "\n" +
            "error [  Error executing IBBSMOVE.BAT] of OUTHUB " + Stamp(20, 9) + "\n" +
            "  detail [  Command    = IBBSMOVE.BAT OUTZIP\\TONODE1.ZIP 1:100/2]\n"
            "  detail [  Errorlevel = 1]\n"
            "  detail [  TONODE1.ZIP waits in OUTZIP\\ and is handed on again by the next run that sends to 1:100/2]\n"
            "heard 1:100/2 in " + Stamp(21, 13, 30) + "\n");
  // Going through every size makes boundaries fall between a CR and its LF, inside stamps and
  // between an error and its details. ASSERT ends the loop at the first size that differs.
  for (size_t block = 1; block <= log.size(); ++block) {
    LogScanLimits limits;
    limits.block = block;
    ASSERT_EQ(Findings(Scan(log, {"1:100/2", "1:100/3"}, limits)), Findings(all)) << "block of " << block;
  }
}

// The runs cut the log at a Ctrl-Z among its last 128 bytes before they add a line; what follows one
// there is no text. An empty log and a run still at work read as what they are.
TEST_F(LogScan, EndMarksEmptyLogsAndUnfinishedRuns) {
  const std::string run = "LYNTER INHUB started " + Stamp(21, 13) + "\r\nLYNTER INHUB completed " + Stamp(21, 14) + "\r\n";
  struct Case {
    const char* name;
    std::string log;
    const char* started;    // the INHUB start found, "" none
    const char* completed;  // the INHUB completion found, "" none
    size_t errors;
  };
  // These need names because the cases keep bare c_str() pointers, which must stay valid until the
  // loop has read them.
  const std::string s13 = Stamp(21, 13), s14 = Stamp(21, 14), s15 = Stamp(21, 15);
  // After the mark, both the junk error and the 15:00 start must go unseen. For the run at work
  // the newest start is 15:00 while the newest completion is still 14:00, from the run before, and
  // its last line counts as an error although no line end closes it.
  const Case cases[] = {
      {"Ctrl-Z after the last line", run + "\x1a", s13.c_str(), s14.c_str(), 0},
      {"Ctrl-Z padding", run + std::string(40, '\x1a'), s13.c_str(), s14.c_str(), 0},
      {"Ctrl-Z ends the last line", run.substr(0, run.size() - 2) + "\x1a", s13.c_str(), s14.c_str(), 0},
      {"no text after the mark", run + "\x1a\r\n  Error: junk\r\nLYNTER INHUB started " + s15 + "\r\n", s13.c_str(),
       s14.c_str(), 0},
      {"empty log", "", "", "", 0},
      {"a run at work, its last line unfinished",
       run + "LYNTER INHUB started " + s15 + "\r\nGetting inbound packet INBOUND\\NODE1.001\r\n  Error code 5 copy",
       s15.c_str(), s14.c_str(), 1},
      {"a log that never completed a run", "LYNTER INHUB started " + s15 + "\n", s15.c_str(), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogSummary s = Scan(c.log);
    EXPECT_TRUE(s.exists);
    // No log here has an OUTHUB run, so the scan never knows all it was asked for and reads back
    // to the first byte.
    EXPECT_TRUE(s.read_to_start);
    // The slots follow kRunWords, in the order IN, OUT, INHUB, OUTHUB, so index 2 is INHUB.
    const status::RunRecord& inhub = s.runs[2];
    EXPECT_EQ(inhub.started ? inhub.start.text : "", c.started);
    EXPECT_EQ(inhub.completed ? inhub.completion.text : "", c.completed);
    EXPECT_EQ(s.errors.size(), c.errors);
  }
}

// Runs every 30 minutes over 30 days, the node 1:100/2 heard in every run, 1:100/9 never. The scan stops
// once it knows the node and the runs, and for a silent node (or a run word not in the log) once the runs
// read go back further than the horizon, not at the end of the window.
TEST_F(LogScan, StopsAsSoonAsItKnowsEnough) {
  std::string log;
  for (int day = 1; day <= 30; ++day) {
    // 30 days of 48 half hours give 1440 slots, each with an INHUB and an OUTHUB run; the last
    // one, half = 47, is stamped 23:30.
    for (int half = 0; half < 48; ++half) {
      const std::string stamp = Stamp(day, half / 2, half % 2 * 30);
      log += "LYNTER INHUB started " + stamp + "\r\n Valid Key. Packet from 1:100/2. Deleting INBOUND\\NODE1.001\r\n" +
             "LYNTER INHUB completed " + stamp + "\r\n\r\nLYNTER OUTHUB started " + stamp + "\r\n" +
             "LYNTER OUTHUB completed " + stamp + "\r\n\r\n";
    }
  }
  LogScanLimits limits;
  limits.block = 4096;
  limits.silence_horizon_seconds = 7 * 24 * 3600;
  LogSummary heard = Scan(log, {"1:100/2"}, limits);
  EXPECT_EQ(heard.bytes_read, 4096);
  EXPECT_EQ(heard.accepted.at("1:100/2").text, Stamp(30, 23, 30));

  LogSummary silent = Scan(log, {"1:100/2", "1:100/9"}, limits);
  EXPECT_FALSE(silent.read_to_start);
  EXPECT_FALSE(silent.accepted.count("1:100/9"));
  // Seven days of thirty are under a quarter of the log; a third leaves room for the block that
  // crosses the horizon.
  EXPECT_LT(silent.bytes_read, static_cast<int64_t>(log.size()) / 3);
  // A week before 23:30 on the 30th is 23:30 on the 23rd. A slot has 163 bytes besides its stamps,
  // so one more block of 4096 spans at most about 25 slots, some 12 hours, and still ends on the
  // 23rd.
  EXPECT_EQ(silent.oldest.time.day, 23) << "a week and one block back from the newest run";

  // 10000 is no multiple of 4096: after two blocks 1808 bytes are left, so the last read must be
  // cut short for the count to be exact.
  limits.max_bytes = 10000;  // the window ends the reading first
  LogSummary window = Scan(log, {"1:100/9"}, limits);
  EXPECT_EQ(window.bytes_read, 10000);
}

// No single phrase decides: a missing IBBS.CFG is an error but an inbound packet not found is
// none, and both lists have lines saying that a packet stays for the next run.
TEST(LogLines, ErrorLinesAreTheOnesThatReportAFault) {
  // Every kind of line the runs write as an error, and lines of runs that went well.
  const char* const errors[] = {
      " Invalid or no key found in INBOUND\\NODE2.001 (wrong zip password); moved to BAD\\NODE2.001",
      " Invalid or no key found in INBOUND\\NODE2.001 (not a ZIP archive); it could not be moved to BAD\\ (access "
      "denied) and stays",
      " Packet INBOUND\\NODE2.001 from 1:100/7 refused: not a node of ROUTE.CFG; moved to BAD\\NODE2.001",
      " Packet INBOUND\\TONODE1.001 from 1:100/1 refused (bad signature); moved to BAD\\TONODE1.001",
      " Packet INBOUND\\NODE1.002 carries what an accepted packet carried: sent again. Deleting it.",
      " Packet INBOUND\\NODE1.002 was already accepted. Deleting it.",
      " Inbound packet INBOUND\\NODE1.003 not taken in now; it stays for the next run.",
      " Inbound packet INBOUND\\NODE1.003 cannot be read: access denied.",
      " INBOUND\\NODE1.004 cannot be deleted (no permission in the inbound); it is remembered and not taken in again.",
      " LYNTER.JNL is damaged; the unfinished import it named is undone.",
      " Every game number is in use: new game application INFILES\\ORB00.DAT not imported, kept as HELD\\ORB00.DAT",
      " Not every node's packet was made: the files in OUTFILES\\ stay for the next broadcast",
      " ERROR - ROUTE.CFG does NOT exist!",
      " IBBS.CFG not found! Nothing is taken from LYNTER.$$$ and no packet is made.",
      "Another LYNTER run is still working in this directory: gave up after waiting 10 minutes.",
      " Skipping a line of LYNTER.CLM that is not a claimed change: junk",
      " Score total out of range, entry not combined.",
      " Score gain out of range, entry not combined.",
      " Score update not combined: a score in UPDSCORE.ORB is not a number.",
      " WINNERS.TOP of an earlier win replaced before the Hall of Fame took it in.",
      "  Error unzipping INZIP\\NODE1.ZIP",
      "   Error zipping files.",
      "  Error executing IBBSMOVE.BAT",
      "  Error running LAU",
      "  Error signing the packet: access denied; it goes out unsigned.",
      "Zip password missing in IBBS.CFG line 4: the line is empty",
      "Error: Bad line 1 in LYNTER.CFG: DOSHUB takes YES or NO",
  };
  for (const char* line : errors) EXPECT_TRUE(status::IsErrorLine(line)) << line;
  // The last two are detail lines of a failure report. Counting them besides the error line above
  // them would make several errors of one failure.
  const char* const fine[] = {
      "LYNTER INHUB started Mon Dec 21, 2026 1:30 pm",
      " Valid Key. Packet from 1:100/2. Deleting INBOUND\\NODE1.001",
      "Old game 3 not imported. 1:100/2 sent age 4, this BBS has age 9.",
      " Undoing the unfinished import of INBOUND\\NODE1.001: nothing of it was applied; it is taken in again.",
      " Finishing the interrupted import of INBOUND\\NODE1.001.",
      " Handing on TONODE1.ZIP for 1:100/2, made by an earlier run and not handed on",
      "Inbound packet INBOUND\\TONODE1.ZIP not found.",
      "Finished getting inbound packet INBOUND\\NODE1.001 (it stays for the next run)",
      " IBBS.CFG holds the zip password and could be read by other users; now only its owner may read it",
      "  DOS error     = 5 (access denied)",
      "  Errorlevel = 1",
  };
  for (const char* line : fine) EXPECT_FALSE(status::IsErrorLine(line)) << line;
}

TEST(LogLines, AcceptedSenderIsWhoDeliveredThePacket) {
  EXPECT_EQ(status::AcceptedSender(" Valid Key. Packet from 1:100/2. Deleting INBOUND\\NODE1.001"), "1:100/2");
  // 1:100/3 made this packet but the hub 1:100/1 delivered it, so the hub is the answer although
  // its address comes second in the line.
  EXPECT_EQ(status::AcceptedSender(" Valid Key. Packet from 1:100/3, passed on by the hub 1:100/1 (the key names "
                                   "1:100/3 as sender and 1:100/2 as receiver). Deleting INBOUND\\TONODE1.001"),
            "1:100/1");
  EXPECT_EQ(status::AcceptedSender("Getting inbound packet INBOUND\\NODE1.001"), "");
}

}  // namespace
