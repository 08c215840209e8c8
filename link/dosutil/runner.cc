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

bool IsOwnArchiver(const std::string& program) {
  std::string host;
  return dos::FindProgram(program, host) == dos::kOk && dos::IsBesideThisProgram(host);
}

uint16_t RunArchiver(const std::string& program, const std::string& with_password,
                     const std::string& without_password, const std::string& password,
                     const std::string& output_path, uint8_t& exit_code) {
  dos::ExecOptions options;
  options.output_file = output_path;
  std::string parameters = with_password;
  exit_code = 0;
  // The program found once: the one that was checked is the one that runs.
  std::string host;
  int error = dos::FindProgram(program, host);
  if (error != dos::kOk) return static_cast<uint16_t>(error);
  if (!password.empty() && dos::IsBesideThisProgram(host)) {
    options.secret = password;
    parameters = without_password;
  }
  int child_code = 0;
  error = dos::ExecFound(host, parameters, child_code, options);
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

}  // namespace dosutil
