// The activity log: every progress and error line of a run.
//
// A line goes to the log file that the run's link settings name (LinkConfigRecord::LogFile, appended,
// CR LF), or to the screen while they name none. A Ctrl-Z end-of-file mark in the last 128 bytes of an
// existing log is cut off before the first line is written to it. A failure to create or write the log
// ends the program with the DOS error number as exit code.
//
// The run owns its log (an ActivityLog) from start to end, and every line of the run finds it as every
// line finds the screen, without being handed it. The file is opened once, for appending, and each line
// reaches it with one write as soon as it is logged, so a run that ends abruptly has written every line
// it logged. A line always goes to the file of the log's name: when that name no longer names the open
// file (deleted, moved away by a log rotation, replaced), the line opens it anew. After a program of the
// run that may have changed the log's directory (IBBSMOVE.BAT, LAU.EXE; not the kit's own archivers,
// which change only the directories their command lines name), which may have written to the log with an
// end-of-file mark of its own, the mark is cut again before the next line.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos.h"
#include "link/transport/settings.h"

namespace transport {

// The log of one run. While it lives, LogLine and LogError write to the log file that `config` names at
// the moment of each line (the reading of IBBS.CFG fills it in as soon as its log file line has passed).
// Without one, lines go to the screen.
struct ActivityLog {
  explicit ActivityLog(const LinkConfigRecord& config);
  ~ActivityLog();
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  const LinkConfigRecord& config;
  dos::File file;             // open for appending while lines go to a file
  uint64_t opened_after = 0;  // the programs that may have changed its directory (dos::ProgramsRun) when
                              // it was opened or its end-of-file mark last cut
  bool in_error_report = false;
  ActivityLog* outer = nullptr;  // the log that was the run's before this one
};

// Appends the text as one line to the log, or writes it to the screen.
void LogLine(const std::string& text);

// LogLine, then Beep. For the first line of each error report. The line, and the detail lines (two blanks
// in front) that follow it, also go to standard error ("lynter: " in front), whatever the log is.
void LogError(const std::string& text);

// The alarm tone (1000 Hz, 500 ms) — only where there is a terminal to hear it.
void Beep();

}  // namespace transport
