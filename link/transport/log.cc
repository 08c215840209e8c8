// The activity log.
#include "link/transport/log.h"

#include "dos/dos.h"

namespace transport {
namespace {

std::string& LogFileName() {
  static std::string name;
  return name;
}

// While an error report is being written (its first line and the detail lines, which begin with two
// blanks, that follow it), its lines also go to standard error, so that cron mails them to the sysop.
bool& InErrorReport() {
  static bool in_report = false;
  return in_report;
}

void ToStandardError(const std::string& text) { dos::ErrorWriteLine("lynter: " + text); }

// A DOS end-of-file mark (Ctrl-Z) among the last 128 bytes: the file is cut at the first one there, so the
// next line takes its place. Leaves the file position at the end.
void CutEndOfFileMark(dos::File& file, const std::string& name) {
  int64_t size = 0;
  int64_t pos = 0;
  int rc = dos::Size(file, size);
  if (rc != dos::kOk) dos::RunTimeError(rc, "reading", name);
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
  rc = dos::Seek(file, 0, dos::SeekFrom::End, pos);
  if (rc != dos::kOk) dos::RunTimeError(rc, "writing", name);
}

}  // namespace

void SetLogFile(const std::string& dos_path) { LogFileName() = dos_path; }

void LogLine(const std::string& text) {
  if (InErrorReport()) {
    if (text.rfind("  ", 0) == 0) ToStandardError(text);
    else InErrorReport() = false;
  }
  const std::string& line = text;
  const std::string& log_file = LogFileName();
  if (log_file.empty()) {
    dos::ConsoleWriteLine(line);
    return;
  }
  const std::string& name = log_file;
  dos::File file;
  int rc = dos::Open(name, dos::Access::ReadWrite, file);
  if (rc == dos::kFileNotFound) {
    // Only a log that is not there yet is created; one that exists but cannot be opened is never emptied.
    rc = dos::Create(name, file);
    if (rc != dos::kOk) dos::RunTimeError(rc, "creating", name);
  } else if (rc != dos::kOk) {
    dos::RunTimeError(rc, "opening", name);
  } else {
    CutEndOfFileMark(file, name);
  }
  const std::string bytes = line + "\r\n";
  size_t put = 0;
  rc = dos::Write(file, bytes.data(), bytes.size(), put);
  if (rc == dos::kOk && put != bytes.size()) rc = dos::kDiskWriteError;
  if (rc != dos::kOk) dos::RunTimeError(rc, "writing", name);
  rc = dos::Close(file);
  if (rc != dos::kOk) dos::RunTimeError(rc, "closing", name);
}

void LogError(const std::string& text) {
  InErrorReport() = false;
  LogLine(text);
  ToStandardError(text);
  InErrorReport() = true;
  Beep();
}

void Beep() { dos::Beep(); }

}  // namespace transport
