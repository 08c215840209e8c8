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

struct LogScanLimits {
  int64_t max_bytes = 16 * 1024 * 1024;  // never more than this from the end
  // A sender not heard in the runs of this span before the newest run read is silent; reading further
  // back would only find an older last packet.
  int64_t silence_horizon_seconds = 31 * 24 * 60 * 60;
  size_t block = 256 * 1024;  // read at a time
};

// Reads the log backwards until the runs of want_words have a start line and every address of
// want_senders has been heard (or the runs read go back further than the silence horizon), each error
// report found has its run, or max_bytes have been read. The text ends at a Ctrl-Z among the last 128
// bytes, where the runs cut the log before their next line.
LogSummary ScanLog(const std::string& log_file, const std::vector<std::string>& want_words,
                   const std::vector<std::string>& want_senders, const LogScanLimits& limits = {});

// Whether a log line opens an error report: a failure, a refused or repeated packet, or something not
// done ("Error", "Invalid", "refused", "not taken in" ...). Detail lines ("  DOS error   = 5") open none.
bool IsErrorLine(const std::string& line);

// The BBS an accepted packet came from, from " Valid Key. Packet from <address>. Deleting <packet>", or
// the hub that passed a node's packet on (" Valid Key. Packet from <node>, passed on by the hub <hub> ...");
// empty for any other line.
std::string AcceptedSender(const std::string& line);

}  // namespace status
