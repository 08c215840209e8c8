// The installer's main program: start-up, the command loop and its commands.
#pragma once

#include <string>
#include <vector>

#include "install/main/commands.h"

namespace installer {

constexpr int kCommandLineLength = 45;
constexpr size_t kCommandWordLength = 32;

// The INI file's name from the program's arguments (without the program name): with exactly one
// argument that argument, ".INI" appended when it holds no '.'; otherwise INSTALL.INI.
std::string IniPathFromArguments(const std::vector<std::string>& arguments);

// The first word of a line (at most 32 characters of it kept); the line becomes the rest, without
// the white space around it. Both empty when the line holds nothing but white space.
std::string SplitFirstWord(std::string& line);

// Carries out one command line; false for quit.
bool RunCommand(InstallRun& run, const std::string& command_line);

// Prompts for commands until the user quits.
void CommandLoop(InstallRun& run);

// The end of the run: the scroll area cleared, the Goodbye section. Done once.
void SayGoodbye(InstallRun& run);

// 1 when a command could not do its work during the run, else 0.
int ExitCode(const InstallRun& run);

// The whole program; gives the exit code.
int Main(const std::vector<std::string>& arguments);

}  // namespace installer
