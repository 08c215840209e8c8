// Start-up and command dispatch.
#include "dos/ascii.h"
#include "link/core/startup.h"

#include "dos/dos.h"
#include "link/core/runs.h"
#include "link/dosutil/files.h"
#include "link/gamecfg/gamecfg.h"
#include "link/scores/scores.h"
#include "link/transport/log.h"
#include "link/transport/settings.h"

namespace core {

const char* const kBannerLine = "Lynter 0.5 beta - the inter-BBS link for Orbalon";

const std::vector<std::string>& UsageLines() {
  static const std::vector<std::string> lines = {
      "",
      "Node Usage:",
      "  Lynter In File.Zip    (Process incoming ZIP file from hub)",
      "  Lynter Out            (Process outgoing games and send to hub)",
      "",
      "Hub Usage:",
      "  Lynter InHub File.Zip (Process incoming ZIP file on hub)",
      "  Lynter OutHub         (Process outgoing games on hub)",
      "",
      "Sysop Usage:",
      "  Lynter Check          (Check the set-up, change nothing)",
      "  Lynter Status         (What waits and what happened; --json, --html DIR)",
      "  Lynter KeyGen         (Make this BBS's signing key, show its public key)",
      "  Lynter Trust Addr Key (Take packets from Addr only when signed with Key)",
      "",
  };
  return lines;
}

void ShowUsage() {
  for (const std::string& line : UsageLines()) dos::ErrorWriteLine(line);
  transport::Beep();
}

std::string HelpText() {
  std::string text = std::string(kBannerLine) + "\n";
  for (const std::string& line : UsageLines()) text += line + "\n";
  text +=
      "Anywhere on the command line:\n"
      "  /N File.Cfg           (Game configuration file, ORB.CFG unless given)\n"
      "  /A Directory          (Kept for the game, not used by the link)\n"
      "  -h, --help            (This text)\n"
      "  --version             (The version of the program)\n"
      "\n"
      "Run in the game directory. See man lynter.\n";
  return text;
}

namespace {

// A bad game configuration ends the program before IBBS.CFG is read; its reports (on the screen) also go
// into the activity log when IBBS.CFG names one, one error line each, where the sysop looks.
void LogGameConfigErrors(gamecfg::GameConfig config) {
  const std::string log = transport::LogFileOfLine5();
  if (log.empty()) return;
  std::vector<gamecfg::ConfigProblem> problems;
  gamecfg::ReadGameConfig(config, &problems);
  transport::LinkConfigRecord settings;
  settings.LogFile = log;
  transport::ActivityLog to_log_file(settings);
  const std::string name = config.ConfigFileName;
  if (problems.empty()) {
    std::string why = config.OpenError != 0 ? std::string(" (") + dos::ErrorMeaning(config.OpenError) + ")" : "";
    transport::LogLine("Error reading " + name + why);
  }
  for (const gamecfg::ConfigProblem& p : problems) {
    transport::LogLine("Error in " + name + " on line " + std::to_string(p.line) + ": expected " + p.expected +
                       ", read " + p.read);
  }
}

}  // namespace

Command CommandFromWord(const std::string& word) {
  std::string upper = dos::UpperCase(word);
  if (upper == "IN") return Command::NodeIn;
  if (upper == "OUT") return Command::NodeOut;
  if (upper == "INHUB") return Command::HubIn;
  if (upper == "OUTHUB") return Command::HubOut;
  return Command::None;
}

int LynterMain(int argc, const char* const* argv) {
  dos::SetProgramName("lynter");
  dos::TakeStandardOptions(argc, argv, HelpText());
  // One run: every directory it looks names up in is listed once and kept up to date.
  dos::LookupScope lookups;

  // 1. Work directory names; console output is plain standard output on this host.
  transport::LinkContext link;
  transport::SetWorkDirNames(link);
  // The activity log of the run: the screen until IBBS.CFG names a log file.
  transport::ActivityLog log(link.Config);

  // 2. The game configuration: a missing or bad ORB.CFG ends the program before the banner.
  gamecfg::GameConfig config;
  if (int code = gamecfg::LoadGameConfig(argc, argv, config)) {
    LogGameConfigErrors(config);
    dos::Exit(code);
  }

  // 3. Score files and floor.
  const scores::ScoreSettings score_settings = scores::GameScoreSettings(config.ScoreFloor, config.WinningScore);

  // 4. The banner.
  dos::ConsoleWriteLine("");
  dos::ConsoleWriteLine(kBannerLine);
  dos::ConsoleFlush();

  // 5. IBBS.CFG, directory names, work directories.
  transport::LoadLinkSettings(link);

  // 6. Dispatch on the first argument. The packet file argument may be written in host form.
  std::string word = argc > 1 ? argv[1] : "";
  std::string packet_spec;
  if (argc > 2) {
    std::string arg = argv[2];
    bool is_switch = arg == "/N" || arg == "/n" || arg == "/A" || arg == "/a";
    packet_spec = is_switch ? arg : dos::ArgumentToDosPath(arg);
  }
  switch (CommandFromWord(word)) {
    case Command::NodeIn: RunNodeIn(link, score_settings, packet_spec); break;
    case Command::NodeOut: RunNodeOut(link); break;
    case Command::HubIn: RunHubIn(link, score_settings, packet_spec); break;
    case Command::HubOut: RunHubOut(link, score_settings); break;
    case Command::None: ShowUsage(); break;
  }

  // 7. Done.
  return 0;
}

}  // namespace core
