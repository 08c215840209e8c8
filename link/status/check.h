// lynter CHECK: everything a run needs, looked at without changing anything. One line per check:
//
//   ok      IBBS.CFG line 3 (Inbound directory): "C:\SRV\FTN\IN\"
//   error   PKZIP.EXE: not found in the game directory or on the PATH; fix: install pkzip ...
//
// The exit code is 0 when a run would work (warnings allowed), 1 when any check gave an error.
#pragma once

#include <string>
#include <vector>

#include "link/status/setup.h"

namespace status {

enum class Level { Ok, Warning, Error };

struct CheckLine {
  Level level = Level::Ok;
  std::string subject;  // "IBBS.CFG line 3 (Inbound directory)", "PKZIP.EXE", "OUTZIP\"
  std::string text;     // what was found
  std::string fix;      // what to do (empty for ok)
};

// Every check, in the order a run meets what it checks.
std::vector<CheckLine> CheckSetup(const Setup& setup);

// "ok      subject: text" / "error   subject: text; fix: ...".
std::string FormatCheckLine(const CheckLine& line);

// The whole command: checks, prints, gives the exit code.
int RunCheck(const std::vector<std::string>& args);

}  // namespace status
