// Reading the activity log from its end.
#include "link/status/logscan.h"

#include <algorithm>
#include <cstring>

#include "link/dosutil/stamp.h"
#include "link/status/setup.h"

namespace status {

namespace {

constexpr const char kAcceptedPrefix[] = " Valid Key. Packet from ";
constexpr const char kPassedOn[] = ", passed on by the hub ";
constexpr int64_t kEndMarkWindow = 128;  // the runs cut the log at a Ctrl-Z among its last 128 bytes

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// "LYNTER <word> started <stamp>" / "... completed <stamp>": the word's index and whether it is a start.
bool RunLine(const std::string& line, int& word, bool& start, Stamp& stamp) {
  if (!StartsWith(line, "LYNTER ")) return false;
  for (int w = 0; w < 4; ++w) {
    for (bool is_start : {true, false}) {
      std::string head = std::string("LYNTER ") + kRunWords[w] + (is_start ? " started " : " completed ");
      if (line.compare(0, head.size(), head) == 0) {
        word = w;
        start = is_start;
        stamp.text = line.substr(head.size());
        stamp.known = dosutil::ParseDateTimeStamp(stamp.text, stamp.time);
        return true;
      }
    }
  }
  return false;
}

bool Indented(const std::string& line) { return line.size() > 2 && line[0] == ' ' && line[1] == ' '; }

// "  DOS error   = 5": a detail of the report above it, whatever words it holds.
bool DetailLine(const std::string& line) { return Indented(line) && line.find(" = ") != std::string::npos; }

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// What one reading keeps while it walks back through the lines.
struct Walk {
  LogSummary& summary;
  const std::vector<std::string>& want_words;
  const std::vector<std::string>& want_senders;
  int64_t horizon;
  Stamp newest;                      // the newest run start read
  std::vector<std::string> details;  // lines of a report met before (below) its first line
  std::vector<size_t> open_errors;   // errors whose run start has not been met yet
  std::vector<std::string> open_senders;

  bool Done() const {
    if (!open_senders.empty() || !open_errors.empty()) return false;
    bool known = true;
    for (const std::string& w : want_words)
      for (int i = 0; i < 4; ++i)
        if (w == kRunWords[i] && !summary.runs[i].started) known = false;
    for (const std::string& a : want_senders)
      if (!summary.accepted.count(a)) known = false;
    return known || PastHorizon();
  }

  bool PastHorizon() const {
    return newest.known && summary.oldest.known &&
           CalendarSeconds(newest.time) - CalendarSeconds(summary.oldest.time) > horizon;
  }

  void Line(const std::string& line) {
    int word = 0;
    bool start = false;
    Stamp stamp;
    if (RunLine(line, word, start, stamp)) {
      details.clear();
      RunRecord& r = summary.runs[word];
      if (start) {
        if (!r.started) {
          r.started = true;
          r.start = stamp;
        }
        if (stamp.known) {
          if (!newest.known) newest = stamp;
          summary.oldest = stamp;
        }
        for (size_t i : open_errors) {
          summary.errors[i].word = kRunWords[word];
          summary.errors[i].run = stamp;
        }
        open_errors.clear();
        for (const std::string& sender : open_senders) summary.accepted[sender] = stamp;
        open_senders.clear();
      } else if (!r.completed) {
        r.completed = true;
        r.completion = stamp;
      }
      return;
    }
    std::string sender = AcceptedSender(line);
    if (!sender.empty()) {
      if (!summary.accepted.count(sender) &&
          std::find(open_senders.begin(), open_senders.end(), sender) == open_senders.end())
        open_senders.push_back(sender);
      details.clear();
      return;
    }
    const bool error = IsErrorLine(line);
    // Lines of two blanks after a report's first line belong to it, as on standard error.
    if (Indented(line) && !error) {
      details.push_back(line);
      return;
    }
    if (error && summary.errors.size() < kMaxErrors) {
      LoggedError e;
      e.line = line;
      e.details.assign(details.rbegin(), details.rend());
      open_errors.push_back(summary.errors.size());
      summary.errors.push_back(e);
    }
    details.clear();
  }
};

}  // namespace

bool IsErrorLine(const std::string& line) {
  if (DetailLine(line)) return false;
  // What the runs write when something failed, was refused or was left undone; words of lowercase.
  static const char* const kWords[] = {
      "error", "invalid", "refused", "wrong", "damaged", "missing", "illegal", "does not exist", "failed",
      "in use", "cannot", "bad ", "not found!", "not taken in", "not combined", "out of range", "not every",
      "gave up", "not a claimed change", "replaced before", "was already accepted", "sent again"};
  std::string lower = Lower(line);
  for (const char* w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

std::string AcceptedSender(const std::string& line) {
  if (!StartsWith(line, kAcceptedPrefix)) return "";
  std::string rest = line.substr(std::strlen(kAcceptedPrefix));
  size_t hub = rest.find(kPassedOn);
  if (hub != std::string::npos) {
    rest = rest.substr(hub + std::strlen(kPassedOn));
    return rest.substr(0, rest.find(' '));
  }
  size_t end = rest.find(". Deleting ");
  if (end == std::string::npos) {
    end = rest.size();
    while (end > 0 && (rest[end - 1] == '.' || rest[end - 1] == ' ')) --end;
  }
  return rest.substr(0, end);
}

LogSummary ScanLog(const std::string& log_file, const std::vector<std::string>& want_words,
                   const std::vector<std::string>& want_senders, const LogScanLimits& limits) {
  LogSummary summary;
  if (log_file.empty()) return summary;
  dos::File file;
  if (dos::Open(log_file, dos::Access::Read, file) != dos::kOk) return summary;
  summary.exists = true;
  if (dos::Size(file, summary.size) != dos::kOk) return summary;

  Walk walk{summary, want_words, want_senders, limits.silence_horizon_seconds, {}, {}, {}, {}};
  const int64_t block_size = static_cast<int64_t>(std::max<size_t>(limits.block, 1));
  int64_t pos = summary.size;
  const int64_t floor = std::max<int64_t>(0, summary.size - limits.max_bytes);
  std::string carry;  // the start of a line whose beginning lies in an earlier block
  std::string block;
  bool last_line = true;
  auto read = [&](int64_t from, int64_t to) {
    block.resize(static_cast<size_t>(to - from));
    int64_t at = 0;
    size_t got = 0;
    if (dos::Seek(file, from, dos::SeekFrom::Start, at) != dos::kOk ||
        dos::Read(file, block.data(), block.size(), got) != dos::kOk || got != block.size())
      return false;
    summary.bytes_read += static_cast<int64_t>(got);
    return true;
  };
  // The text ends at the first Ctrl-Z among the last bytes.
  const int64_t tail = std::max<int64_t>(floor, pos - kEndMarkWindow);
  if (pos > tail && read(tail, pos)) {
    size_t mark = block.find('\x1a');
    if (mark != std::string::npos) pos = tail + static_cast<int64_t>(mark);
  }
  summary.bytes_read = 0;
  while (pos > floor) {
    int64_t start = std::max<int64_t>(floor, pos - block_size);
    if (!read(start, pos)) break;
    block += carry;
    // Lines end at CR LF, a lone CR or a lone LF; walk them from the last one back.
    size_t end = block.size();
    while (true) {
      size_t cut = end == 0 ? std::string::npos : block.find_last_of("\r\n", end - 1);
      if (cut == std::string::npos) break;
      // An LF that begins the block may end a CR of the block before: it waits for that block.
      if (cut == 0 && block[0] == '\n' && start > floor) break;
      std::string line = block.substr(cut + 1, end - cut - 1);
      end = cut;
      if (end > 0 && block[end] == '\n' && block[end - 1] == '\r') --end;
      const bool skip = last_line && line.empty();  // after the end of the last line
      last_line = false;
      if (skip) continue;
      size_t eof = line.find('\x1a');
      if (eof != std::string::npos) line.resize(eof);
      walk.Line(line);
    }
    carry = block.substr(0, end);
    pos = start;
    if (walk.Done()) return summary;
  }
  if (pos == 0) {
    summary.read_to_start = true;
    if (!carry.empty()) walk.Line(carry);
  }
  return summary;
}

}  // namespace status
