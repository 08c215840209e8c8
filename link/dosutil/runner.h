// Running outside programs (archivers, the sysop's batch file, the Hall of Fame utility) and reading
// the environment.
//
// Both runners block until the child has ended and report through two numbers: the DOS error code of
// the start (0 when the program was started) and the child's exit code. A step has failed when either
// is not 0. Neither writes to the log or the screen. No shell ever parses a parameter text or command
// line: it is split into plain words, so nothing in it can start another command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dosutil {

// Finds the program (as given, then on the PATH; "PKZIP.EXE" also finds an executable "pkzip") and runs
// it with the parameter text. Gives the DOS error code of the start (0 started, 2 not found, 5 no
// permission, 8 no memory, 11 not an executable); exit_code gets the child's exit code (128 + s when it
// was killed by signal s), 0 when it did not start. The current directory is the same afterwards.
uint16_t RunProgram(const std::string& program, const std::string& parameters, uint8_t& exit_code);

// Runs one of the archivers with the zip password, its standard output to output_path when that is not
// empty (created or emptied, readable by its owner only). The kit's own archivers (installed beside this program) get the parameter
// text without the password and the password through an inherited descriptor, so no process list shows
// it; any other program of that name gets the text with the password, as a DOS archiver takes it.
// The kit's own archivers change only what ArchiverChanges says, and the host layer is told so: after
// them only what the run learnt of those directories is checked again. Results as RunProgram.
// True when the program of that name (found as RunProgram finds it) is one of the kit's own, installed
// beside this program: it takes the password through a descriptor, and the options of the kit's
// archivers beyond the DOS ones.
bool IsOwnArchiver(const std::string& program);

// The directories (DOS paths) that one of the kit's own archivers changes when run with this parameter
// text, as its command line names them: pkunzip its target directory (written with its separator);
// pkzip its archive's directory, the directories of the archives an --each=LIST names, and with -M the
// directories of the files it moves. Empty when the text leaves that open (the program then counts as
// one that may change anything). `program` is the archiver's name or host path (pkzip, PKUNZIP.EXE).
std::vector<std::string> ArchiverChanges(const std::string& program, const std::string& parameters);

uint16_t RunArchiver(const std::string& program, const std::string& with_password,
                     const std::string& without_password, const std::string& password,
                     const std::string& output_path, uint8_t& exit_code);

// Runs a command line as the command interpreter would: the first word is the command (a .BAT file is
// run by the interpreter named by COMSPEC, else SHELL; with neither the start fails with 2), the other
// words are its arguments. Results as RunProgram. The current directory is the same afterwards.
uint16_t RunCommand(const std::string& command_line, uint8_t& exit_code);

}  // namespace dosutil
