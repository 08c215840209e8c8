// Dispatch of the sysop's command words.
#include "dos/ascii.h"
#include "link/status/sysop.h"

#include <vector>

#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/status/check.h"
#include "link/status/page.h"
#include "link/status/report.h"

namespace status {

namespace {

// Recognises the sysop's words and carries them out: CHECK is handed to RunCheck, STATUS is parsed
// and run here. STATUS loads the setup, gathers one report, writes the web pages if asked and then
// prints that same report as text or JSON. Its exit code is 0 for success, 1 when a page could not
// be written and 2 for a command line it does not accept.
void Usage(const std::string& problem) {
  dos::ErrorWriteLine("lynter STATUS: " + problem);
  dos::ErrorWriteLine("Usage: lynter STATUS [--json] [--html DIR] [--inbound PATTERN]");
  dos::ErrorWriteLine("       lynter CHECK");
}

int RunStatus(const std::vector<std::string>& args) {
  bool json = false;
  std::string html_dir;
  StatusOptions options;
  std::vector<std::string> config_args;  // what the game configuration reader sees: /N and /A
  // Starts at 1 because args[0] is the word STATUS itself.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last fails this test and ends in the usage message,
    // for example "what is --html?".
    bool has_value = i + 1 < args.size();
    if (a == "--json") {
      json = true;
    } else if ((a == "--html" || a == "--inbound") && has_value) {
      (a == "--html" ? html_dir : options.inbound_pattern) = dos::ArgumentToDosPath(args[++i]);
    } else if ((a == "/N" || a == "/n" || a == "/A" || a == "/a") && has_value) {
      config_args.push_back(a);
      config_args.push_back(args[++i]);
    } else {
      Usage("what is " + a + "?");
      return 2;
    }
  }
  Setup setup;
  LoadSetup(config_args, setup);
  // The inbound pattern is a file pattern inside the inbound directory.
  if (options.inbound_pattern.find('\\') != std::string::npos) {
    Usage("--inbound takes a file pattern such as NODE*.*, without a directory");
    return 2;
  }
  Report report = GatherReport(setup, options);
  std::vector<std::string> written;
  // The pages are written before anything is printed, so the text output can list them. A failure
  // does not suppress the report; it only adds a message and exit code 1.
  int rc = html_dir.empty() ? 0 : WritePages(setup, report, html_dir, written);
  if (json) {
    dos::ConsoleWrite(FormatReportJson(report));
  } else {
    dos::ConsoleWrite(FormatReportText(report));
    // The page list appears only in text mode, which keeps the JSON output a single document.
    for (const std::string& page : written) {
      std::string host;
      dos::ToHostPath(page, host);
      dos::ConsoleWriteLine("Wrote " + host);
    }
  }
  // Sends the report out before the error line, so the two appear in that order on a terminal.
  dos::ConsoleFlush();
  if (rc != 0) {
    dos::ErrorWriteLine("lynter STATUS: cannot write the pages into " + html_dir + ": " + dos::ErrorMeaning(rc));
    return 1;
  }
  return 0;
}

}  // namespace

bool IsSysopWord(const std::string& word) {
  std::string upper = dos::UpperCase(word);
  return upper == "CHECK" || upper == "STATUS";
}

// Expects at least one argument, since args[0] is read without a check; IsSysopWord is the test to
// make before calling. A null argument becomes an empty text.
int SysopMain(int argc, const char* const* argv) {
  dos::SetProgramName("lynter");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (dos::UpperCase(args[0]) == "CHECK") {
    // RunCheck gets the arguments after the word, while RunStatus gets the word as well and skips
    // it itself.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    return RunCheck(rest);
  }
  return RunStatus(args);
}

}  // namespace status
