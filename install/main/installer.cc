// Start-up, the command loop and the command table of the installer.
#include "install/main/installer.h"

#include "dos/ascii.h"
#include "dos/dos.h"
#include "dos/screen/screen.h"
#include "install/console/console.h"
#include "install/ini/ini.h"

namespace installer {

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The command words are written in lower case here; a typed word matches in any case.
bool Is(const std::string& word, const char* command) { return dos::SameIgnoringCase(word, command); }

}  // namespace

std::string IniPathFromArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return ini::kDefaultIniName;
  std::string path = arguments[0];
  // The dot is looked for in the whole argument, directories included: SETUP becomes SETUP.INI,
  // while setup.cfg and ../SETUP stay as typed.
  if (path.find('.') == std::string::npos) path += ".INI";
  return path;
}

std::string SplitFirstWord(std::string& line) {
  // The cut at the first line end has to come before the blanks are skipped, because IsWhiteSpace
  // counts CR and LF too: without it "q\rjunk" would give "junk" as the rest.
  size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  size_t start = 0;
  while (start < line.size() && IsWhiteSpace(line[start])) ++start;
  if (start == line.size()) {
    line.clear();
    return "";
  }
  size_t stop = start;
  while (stop < line.size() && !IsWhiteSpace(line[stop])) ++stop;
  std::string word = line.substr(start, stop - start);
  // Shortened only after stop is found, so the surplus characters are dropped and do not slip into
  // the rest: 40 w's and " arg" give 32 w's and "arg".
  if (word.size() > kCommandWordLength) word.resize(kCommandWordLength);
  while (stop < line.size() && IsWhiteSpace(line[stop])) ++stop;
  // Trimming from the end halts at stop, so a line of one word leaves a rest of length 0 and the
  // subtraction below cannot go negative.
  size_t last = line.size();
  while (last > stop && IsWhiteSpace(line[last - 1])) --last;
  line = line.substr(stop, last - stop);
  return word;
}

bool RunCommand(InstallRun& run, const std::string& command_line) {
  std::string argument = command_line;
  std::string word = SplitFirstWord(argument);
  // A blank line just brings the prompt back. This return also guarantees that word[0] in the help
  // test below is a real character.
  if (word.empty()) return true;
  if (Is(word, "quit") || Is(word, "q")) return false;
  if (Is(word, "install")) {
    RunInstall(run, RunKind::Install);
  } else if (Is(word, "upgrade")) {
    RunInstall(run, RunKind::Upgrade);
  } else if (Is(word, "read")) {
    ini::ShowSection(run.IniPath, argument);
  } else if (Is(word, "list")) {
    ListArchive(run);
  } else if (Is(word, "about")) {
    ini::ShowSection(run.IniPath, "About");
  } else if (Is(word, "extract")) {
    // The argument is split a second time: "GAME.EXE NEW NAME.EXE" gives the member GAME.EXE and
    // the new name "NEW NAME.EXE". With one word the new name is empty.
    std::string new_name = argument;
    std::string member = SplitFirstWord(new_name);
    ExtractMember(run, member, new_name);
  } else if (Is(word, "cls")) {
    console::ClearScrollArea();
    console::MoveCursor(1, 10);
  } else if (Is(word, "help") || word[0] == '?') {
    ini::ShowSection(run.IniPath, "Help");
  } else {
    console::PipeWriteFormat("|04%s not a valid command!\n", word.c_str());
  }
  return true;
}

void CommandLoop(InstallRun& run) {
  for (;;) {
    console::PipeWrite("|14> |07");
    std::string line;
    console::EditLine(line, kCommandLineLength);
    if (!RunCommand(run, line)) return;
  }
}

int ExitCode(const InstallRun& run) { return run.CommandFailed ? 1 : 0; }

void SayGoodbye(InstallRun& run) {
  if (run.SaidGoodbye) return;
  // Set before the section is shown: input may end at a pause inside Goodbye, and the end-of-input
  // hook then calls this function again, which must return at once.
  run.SaidGoodbye = true;
  console::ClearScrollArea();
  console::MoveCursor(1, 10);
  ini::ShowSection(run.IniPath, "Goodbye");
}

int Main(const std::vector<std::string>& arguments) {
  dos::SetProgramName("install");
  std::string ini_path = IniPathFromArguments(arguments);
  dos::StartScreen();
  console::InitScreen();
  InstallRun run;
  run.IniPath = ini_path;
  run.ArchivePath = ini::ReadArchiveName(run.IniPath);
  console::ClearScreen();
  console::MoveCursor(1, 1);
  ini::ShowSection(run.IniPath, "TITLE");
  console::MoveCursor(1, 10);
  ini::ShowSection(run.IniPath, "WELCOME");
  // The end of input (a script's last line, a closed terminal) ends the run as quit does.
  dos::SetEndOfInputHook([&run] {
    SayGoodbye(run);
    dos::Exit(ExitCode(run));
  });
  CommandLoop(run);
  SayGoodbye(run);
  // The hook refers to run, a local of this function, so it is removed before run goes away. It
  // stays set through SayGoodbye so that input ending there still exits with the run's code.
  dos::SetEndOfInputHook(nullptr);
  return ExitCode(run);
}

}  // namespace installer
