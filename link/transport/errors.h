// Texts for the codes that outside programs report: DOS error codes of a program start, and the exit
// codes of PKZIP and PKUNZIP. A code without an entry gives "Unknown error code " + the number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace transport {

std::string DosErrorText(uint16_t code);
std::string PkzipErrorText(uint16_t code);
std::string PkunzipErrorText(uint16_t code);

// The lines under the error line of an outside program that failed: the command as shown (none when
// empty); then, when it was not run because of problem, DOS error 87 and the reason; otherwise the DOS
// error of its start and its own result under result_label ("PKZIP error", "Errorlevel"). The labels
// are as wide as result_label.
std::vector<std::string> FailedProgramLines(const std::string& program, const std::string& command,
                                            const std::string& problem, uint16_t dos_error,
                                            const std::string& result_label, const std::string& result);

}  // namespace transport
