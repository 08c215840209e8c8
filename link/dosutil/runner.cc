// Running outside programs through the host layer's program runner.
#include "link/dosutil/runner.h"

#include "dos/dos.h"

namespace dosutil {
namespace {

// The interpreter is given "/C " and the line within the parameter limit, so the line keeps at most 123.
constexpr size_t kMaxCommandLine = kMaxParameters - 3;

uint8_t ExitByte(int code) { return static_cast<uint8_t>(code & 0xFF); }

}  // namespace

uint16_t RunProgram(const std::string& program, const std::string& parameters, uint8_t& exit_code) {
  exit_code = 0;
  int child_code = 0;
  int error = dos::Exec(program, parameters.substr(0, kMaxParameters), child_code);
  if (error == 0) exit_code = ExitByte(child_code);
  return static_cast<uint16_t>(error);
}

uint16_t RunCommand(const std::string& command_line, uint8_t& exit_code) {
  exit_code = 0;
  int child_code = 0;
  int error = dos::ExecCommand(command_line.substr(0, kMaxCommandLine), child_code);
  if (error == 0) exit_code = ExitByte(child_code);
  return static_cast<uint16_t>(error);
}

std::string GetEnvironment(const std::string& name) { return dos::GetEnv(name); }

}  // namespace dosutil
