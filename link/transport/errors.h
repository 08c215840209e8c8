// Texts for the codes that outside programs report: DOS error codes of a program start, and the exit
// codes of PKZIP and PKUNZIP. A code without an entry gives "Unknown error code " + the number.
#pragma once

#include <cstdint>
#include <string>

namespace transport {

std::string DosErrorText(uint16_t code);
std::string PkzipErrorText(uint16_t code);
std::string PkunzipErrorText(uint16_t code);

}  // namespace transport
