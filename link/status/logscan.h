// What the activity log tells about the latest runs, read from its end: the last start and completion of
// each run word, the last error reports, and when each sender's packet was last accepted.
//
// The log is read backwards in blocks and the reading stops as soon as everything asked for is known,
// or after max_bytes from the end: a log of years is never read whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace status {

// A run's stamp as the log holds it, and the time it names (known false when the text is no stamp).
struct Stamp {
  std::string text;
  bool known = false;
  dos::DateTime time;
};

// The run words whose start and completion lines the log holds.
inline constexpr const char* kRunWords[4] = {"IN", "OUT", "INHUB", "OUTHUB"};

struct RunRecord {
  bool started = false;    // a start line was read
  Stamp start;             // the last start
  bool completed = false;  // a completion line was read
  Stamp completion;        // the last completion
};

// One error report: its first line, the detail lines after it, and the run it belongs to.
struct LoggedError {
  std::string line;
  std::vector<std::string> details;
  std::string word;  // the run word, empty when its start line was not reached
  Stamp run;
};

struct LogSummary {
  bool exists = false;
  int64_t size = 0;
  int64_t bytes_read = 0;
  bool read_to_start = false;  // the whole log was read
  Stamp oldest;                // the oldest run stamp read
  RunRecord runs[4];           // by kRunWords
  std::vector<LoggedError> errors;         // newest first
  std::map<std::string, Stamp> accepted;   // sender address -> start of the run that took its last packet
};

inline constexpr size_t kMaxErrors = 10;
inline constexpr int64_t kDefaultLogWindow = 16 * 1024 * 1024;

// Reads the log backwards until the runs of want_words have both lines (or a start line newer than any
// completion), every address of want_senders has been heard, or max_bytes have been read.
LogSummary ScanLog(const std::string& log_file, const std::vector<std::string>& want_words,
                   const std::vector<std::string>& want_senders, int64_t max_bytes = kDefaultLogWindow);

// Whether a log line opens an error report: the runs word every failure with one of a few words
// ("Error", "Invalid", "refused" ...); detail lines ("  DOS error   = 5") do not open one.
bool IsErrorLine(const std::string& line);

// The sender of an accepted packet, from " Valid Key. Packet from <address>. Deleting <packet>"; empty for
// any other line.
std::string AcceptedSender(const std::string& line);

}  // namespace status
