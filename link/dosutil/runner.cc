// Running outside programs through the host layer's program runner.
#include "link/dosutil/runner.h"

#include "dos/dos.h"

namespace dosutil {
namespace {

uint8_t ExitByte(int code) { return static_cast<uint8_t>(code & 0xFF); }

}  // namespace

uint16_t RunProgram(const std::string& program, const std::string& parameters, uint8_t& exit_code) {
  exit_code = 0;
  int child_code = 0;
  int error = dos::Exec(program, parameters, child_code);
  if (error == 0) exit_code = ExitByte(child_code);
  return static_cast<uint16_t>(error);
}

uint16_t RunProgramTo(const std::string& program, const std::string& parameters, const std::string& output_path,
                      uint8_t& exit_code) {
  exit_code = 0;
  int child_code = 0;
  int error = dos::ExecTo(program, parameters, output_path, child_code);
  if (error == 0) exit_code = ExitByte(child_code);
  return static_cast<uint16_t>(error);
}

uint16_t RunCommand(const std::string& command_line, uint8_t& exit_code) {
  exit_code = 0;
  int child_code = 0;
  int error = dos::ExecCommand(command_line, child_code);
  if (error == 0) exit_code = ExitByte(child_code);
  return static_cast<uint16_t>(error);
}

std::string GetEnvironment(const std::string& name) { return dos::GetEnv(name); }

}  // namespace dosutil
