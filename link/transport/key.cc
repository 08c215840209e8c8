// IBBS.KEY: written into OUTFILES\ before a packet is zipped, checked in INFILES\ after it was unzipped.
#include "link/transport/key.h"

#include "dos/dos.h"
#include "link/transport/settings.h"

namespace transport {

void WriteKeyFile() {
  const std::string path = WorkDirs.OutFilesDir + kKeyFileName;
  std::string bytes;
  for (const std::string* line : {&LinkConfig.ZipPassword, &LinkConfig.FromAddress, &LinkConfig.ToAddress}) {
    bytes += line->substr(0, 255);
    bytes += "\r\n";
  }
  // The key holds the password in the clear: nobody but the owner may read it while it waits.
  dos::File file;
  int rc = dos::CreatePrivate(path, file);
  if (rc != dos::kOk) dos::RunTimeError(rc, "creating", path);
  size_t put = 0;
  rc = dos::Write(file, bytes.data(), bytes.size(), put);
  if (rc == dos::kOk && put != bytes.size()) rc = dos::kDiskWriteError;
  if (rc != dos::kOk) dos::RunTimeError(rc, "writing", path);
  rc = dos::Close(file);
  if (rc != dos::kOk) dos::RunTimeError(rc, "closing", path);
}

bool CheckKeyFileAt(const std::string& key_path, std::string& sender) {
  std::string key;
  std::string from;
  dos::TextReader reader;
  if (dos::OpenText(key_path, reader) == dos::kOk) {
    int rc = dos::ReadLine(reader, key, 255);
    if (rc == dos::kOk) rc = dos::ReadLine(reader, from, 255);
    if (rc != dos::kOk) dos::RunTimeError(rc, "reading", key_path);
  }
  bool valid = !LinkConfig.ZipPassword.empty() && key == LinkConfig.ZipPassword;
  if (valid) sender = from;
  return valid;
}

bool CheckKeyFile(std::string& sender) { return CheckKeyFileAt(WorkDirs.InFilesDir + kKeyFileName, sender); }

}  // namespace transport
