// The sysop's command words of lynter, beside the four runs:
//
//   lynter CHECK                              checks the set-up; exit 0 when a run would work, else 1
//   lynter STATUS [--json] [--html DIR] [--inbound PATTERN]
//                                             what waits and what happened; --html also writes the
//                                             league's web pages into DIR
//
// Both only read: they create no work directory, write no log line and do not wait for a run in
// progress (every file they read is replaced in one step or only appended to).
#pragma once

#include <string>

namespace status {

// True for CHECK and STATUS, in any letter case.
bool IsSysopWord(const std::string& word);

// The whole command, argv[1] being one of the words. Gives the exit code.
int SysopMain(int argc, const char* const* argv);

}  // namespace status
