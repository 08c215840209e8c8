// The activity log.
#include "link/transport/log.h"

#include "dos/dos.h"
#include "link/transport/settings.h"

namespace transport {

void LogLine(const std::string& text) {
  std::string line = text.substr(0, 255);
  const std::string& log_file = LinkConfig.LogFile;
  if (log_file.empty()) {
    dos::ConsoleWriteLine(line);
    return;
  }
  std::string name = log_file.substr(0, 79);
  dos::TextWriter writer;
  // Opens for appending, cutting a Ctrl-Z end-of-file mark first; creates the file when it is missing.
  int rc = dos::AppendText(name, writer);
  if (rc != dos::kOk) dos::RunTimeError(rc, "opening", name);
  dos::WriteLine(writer, line);
  rc = dos::CloseText(writer);
  if (rc != dos::kOk) dos::RunTimeError(rc, "writing", name);
}

void LogError(const std::string& text) {
  LogLine(text);
  Beep();
}

void Beep() { dos::Beep(); }

}  // namespace transport
