// Code-to-text tables for program starts and the archivers' exit codes.
#include "link/transport/errors.h"

#include "link/dosutil/stamp.h"

namespace transport {
namespace {

// text points at string literals, which last as long as the program, so entries own nothing.
struct Entry {
  uint16_t code;
  const char* text;
};

// The numbers have gaps: 14, 37 to 49, 64, 73 to 79 and 81 have no entry and, like codes above 88,
// get the unknown text. The search compares codes and does not use them as an index.
constexpr Entry kDosErrors[] = {
    {0, "No error"},
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files (no handles left)"},
    {5, "Access denied (file was opened Read Only)"},
    {6, "Invalid handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {10, "Invalid environment"},
    {11, "Invalid format"},
    {12, "Invalid access code"},
    {13, "Invalid data"},
    {15, "Invalid drive was specified"},
    {16, "Attempt to remove current directory"},
    {17, "Not same device"},
    {18, "No more files"},
    {19, "Attempt to write on write-protected diskette"},
    {20, "Unknown unit"},
    {21, "Drive not ready"},
    {22, "Unknown command"},
    {23, "Data error (CRC)"},
    {24, "Bad request structure length"},
    {25, "Seek error"},
    {26, "Unknown media type"},
    {27, "Sector not found"},
    {28, "Printer out of paper"},
    {29, "Write fault"},
    {30, "Read fault"},
    {31, "General failure"},
    {32, "Sharing violation"},
    {33, "Lock violation"},
    {34, "Invalid disk change"},
    {35, "FCB unavailable"},
    {36, "Sharing buffer overflow"},
    {50, "Network request not supported"},
    {51, "Remote computer not listening"},
    {52, "Duplicate name on network"},
    {53, "Network name not found"},
    {54, "Network busy"},
    {55, "Network device no longer exists"},
    {56, "Net BIOS command limit exceeded"},
    {57, "Network adapter hardware error"},
    {58, "Incorrect response from network"},
    {59, "Unexpected network error"},
    {60, "Incompatible remote adapter"},
    {61, "Print queue full"},
    {62, "Not enough space for print file"},
    {63, "Print file was deleted"},
    {65, "Access denied"},
    {66, "Network device type incorrect"},
    {67, "Network name not found"},
    {68, "Network name limit exceeded"},
    {69, "Net BIOS session limit exceeded"},
    {70, "Temporarily paused"},
    {71, "Network request not accepted"},
    {72, "Print or disk redirection is paused"},
    {80, "File exists"},
    {82, "Cannot make directory entry"},
    {83, "Fail on INT 24"},
    {84, "Too many redirections"},
    {85, "Duplicate redirection"},
    {86, "Invalid password"},
    {87, "Invalid parameter"},
    {88, "Network device fault"},
};

// Keeps the number in the text, so a code outside the tables can still be told from others in a
// report.
std::string Unknown(uint16_t code) { return "Unknown error code " + dosutil::NumberToText(code); }

}  // namespace

std::string DosErrorText(uint16_t code) {
  for (const Entry& e : kDosErrors) {
    if (e.code == code) return e.text;
  }
  return Unknown(code);
}

// These are exit codes of the archiver, not DOS error numbers: 2 is a damaged ZIP file here but a
// missing file in DosErrorText. Codes 19 to 254 fall through to the unknown text.
std::string PkzipErrorText(uint16_t code) {
  if (code == 0) return "No error";
  if (code == 1) return "Bad file name or file specification";
  if (code == 2 || code == 3) return "Error in .ZIP file";
  if (code >= 4 && code <= 11) return "Insufficient memory";
  if (code == 12) return "No files were found to add or delete from ZIP file";
  if (code == 13) return "ZIP or List file not found.";
  if (code == 14) return "Disk full";
  if (code == 15) return "ZIP file read-only and cannot be modified";
  if (code == 16) return "Bad or illegal parameters specified";
  if (code == 17) return "Too many files";
  if (code == 18) return "Could not open file";
  if (code == 255) return "User pressed ctrl-c or ctrl-break";
  return Unknown(code);
}

// The same number can mean something else than in PkzipErrorText, so the two must not be swapped:
// 9 is a missing ZIP file here and lack of memory there, and 50 for a full disk is 14 there.
std::string PkunzipErrorText(uint16_t code) {
  if (code == 0) return "No error";
  if (code == 1) return "Warning error (such as failed CRC check)";
  if (code == 2 || code == 3) return "Error in ZIP file";
  if (code >= 4 && code <= 8) return "Insufficient memory";
  if (code == 9) return "ZIP file not found";
  if (code == 10) return "Bad or illegal parameters specified";
  if (code == 11) return "No files found to extract/view etc";
  if (code == 50) return "Disk full";
  if (code == 51) return "Unexpected end of file in ZIP file";
  if (code == 255) return "User pressed ctrl-c or ctrl-break";
  return Unknown(code);
}

// Builds the indented detail lines for a program that failed. A non-empty problem means it was
// never started, so dos_error, result_label and result then do not appear as values; result_label
// still sets the column width.
std::vector<std::string> FailedProgramLines(const std::string& program, const std::string& command,
                                            const std::string& problem, uint16_t dos_error,
                                            const std::string& result_label, const std::string& result) {
  // Pads each label to the width of result_label so the equals signs line up. With Errorlevel, 10
  // characters, Command gets three spaces and DOS error one. A label longer than result_label gets
  // no padding, and the size check keeps the unsigned subtraction from wrapping round.
  auto line = [&](const std::string& label, const std::string& text) {
    const size_t pad = result_label.size() > label.size() ? result_label.size() - label.size() : 0;
    return "  " + label + std::string(pad, ' ') + " = " + text;
  };
  std::vector<std::string> lines;
  // An empty command is left out rather than shown as a label with nothing after it.
  if (!command.empty()) lines.push_back(line("Command", command));
  if (!problem.empty()) {
    // No DOS call has failed in this case, so 87, Invalid parameter, stands in as the error and
    // the Reason line tells what was wrong.
    lines.push_back(line("DOS error", DosErrorText(87)));
    lines.push_back(line("Reason", problem + "; " + program + " was not run"));
  } else {
    // Both lines are given even if one reports success: a program may start with DOS error 0 and
    // still end with a bad exit code, which only the second line shows.
    lines.push_back(line("DOS error", DosErrorText(dos_error)));
    lines.push_back(line(result_label, result));
  }
  return lines;
}

}  // namespace transport
