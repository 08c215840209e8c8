// The activity log.
#include "link/transport/log.h"

namespace transport {
namespace {

// The log of the run now going on; null outside a run.
ActivityLog*& RunLog() {
  static ActivityLog* log = nullptr;
  return log;
}

void ToStandardError(const std::string& text) { dos::ErrorWriteLine("lynter: " + text); }

void CloseLogFile(ActivityLog& log) {
  if (!log.file.IsOpen()) return;
  const std::string name = log.file.name;
  int rc = dos::Close(log.file);
  if (rc != dos::kOk) dos::RunTimeError(rc, "closing", name);
}

// A DOS end-of-file mark (Ctrl-Z) among the last 128 bytes: the file is cut at the first one there, so the
// next line takes its place.
void CutEndOfFileMark(dos::File& file, const std::string& name) {
  int64_t size = 0;
  int64_t pos = 0;
  int rc = dos::Size(file, size);
  if (rc != dos::kOk) dos::RunTimeError(rc, "reading", name);
  if (size == 0) return;
  const int64_t start = size > 128 ? size - 128 : 0;
  char tail[128];
  size_t got = 0;
  rc = dos::Seek(file, start, dos::SeekFrom::Start, pos);
  if (rc == dos::kOk) rc = dos::Read(file, tail, static_cast<size_t>(size - start), got);
  if (rc != dos::kOk) dos::RunTimeError(rc, "reading", name);
  for (size_t i = 0; i < got; ++i) {
    if (tail[i] == 26) {
      rc = dos::Truncate(file, start + static_cast<int64_t>(i));
      if (rc != dos::kOk) dos::RunTimeError(rc, "writing", name);
      break;
    }
  }
}

// The log file open for the next line. It is opened (or created) by its name when it is not open yet,
// when the settings now name another file, or when its name no longer names the open file (deleted,
// moved away by a log rotation, replaced by another program): a line always goes to the file of the
// log's name. After a program of the run that may have changed the log's directory, which may have
// written to the log with an end-of-file mark of its own, the mark is cut again.
dos::File& OpenLogFile(ActivityLog& log, const std::string& name) {
  if (log.file.IsOpen() && log.file.name == name && dos::StillNamed(log.file)) {
    const uint64_t runs = dos::ProgramsRun(name);
    if (log.opened_after != runs) {
      CutEndOfFileMark(log.file, name);
      log.opened_after = runs;
    }
    return log.file;
  }
  CloseLogFile(log);
  bool created = false;
  // Only a log that is not there yet is created; one that exists but cannot be opened is never emptied.
  int rc = dos::OpenForAppend(name, log.file, created);
  if (rc != dos::kOk) dos::RunTimeError(rc, created ? "creating" : "opening", name);
  if (!created) CutEndOfFileMark(log.file, name);
  log.opened_after = dos::ProgramsRun(name);
  return log.file;
}

}  // namespace

ActivityLog::ActivityLog(const LinkConfigRecord& settings) : config(settings), outer(RunLog()) { RunLog() = this; }

ActivityLog::~ActivityLog() {
  RunLog() = outer;
  CloseLogFile(*this);
}

void LogLine(const std::string& text) {
  ActivityLog* log = RunLog();
  if (log && log->in_error_report) {
    if (text.rfind("  ", 0) == 0) ToStandardError(text);
    else log->in_error_report = false;
  }
  const std::string name = log ? log->config.LogFile : std::string();
  if (name.empty()) {
    if (log) CloseLogFile(*log);
    dos::ConsoleWriteLine(text);
    return;
  }
  dos::File& file = OpenLogFile(*log, name);
  const std::string bytes = text + "\r\n";
  size_t put = 0;
  int rc = dos::Write(file, bytes.data(), bytes.size(), put);
  if (rc == dos::kOk && put != bytes.size()) rc = dos::kDiskWriteError;
  if (rc != dos::kOk) dos::RunTimeError(rc, "writing", name);
}

void LogError(const std::string& text) {
  ActivityLog* log = RunLog();
  if (log) log->in_error_report = false;
  LogLine(text);
  ToStandardError(text);
  if (log) log->in_error_report = true;
  Beep();
}

void Beep() { dos::Beep(); }

}  // namespace transport
