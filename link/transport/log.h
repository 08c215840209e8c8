// The activity log: every progress and error line of a run.
//
// A line goes to the log file (appended, CR LF, the file opened and closed for every line), or to the
// screen while no log file is set. A Ctrl-Z end-of-file mark in the last 128 bytes
// of an existing log is cut off before the new line is written. A failure to create or write the log ends
// the program with the DOS error number as exit code.
#pragma once

#include <string>

namespace transport {

// The log file of this run, a DOS path; empty: log lines go to the screen. Set by the reading of IBBS.CFG
// as soon as its log file line has passed. Like the screen it stands for, the log is one per process.
void SetLogFile(const std::string& dos_path);

// Appends the text as one line to the log, or writes it to the screen.
void LogLine(const std::string& text);

// LogLine, then Beep. For the first line of each error report. The line, and the detail lines (two blanks
// in front) that follow it, also go to standard error ("lynter: " in front), whatever the log is.
void LogError(const std::string& text);

// The alarm tone (1000 Hz, 500 ms) — only where there is a terminal to hear it.
void Beep();

}  // namespace transport
