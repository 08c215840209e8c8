// IBBS.KEY: written into OUTFILES\ before a packet is zipped, checked in INFILES\ after it was unzipped.
#include "link/transport/key.h"

#include "dos/dos.h"

namespace transport {

int WriteKeyFile(const LinkContext& link, const std::string& to_address) {
  const std::string path = link.Dirs.OutFilesDir + kKeyFileName;
  std::string bytes;
  for (const std::string* line : {&link.Config.ZipPassword, &link.Config.FromAddress, &to_address}) {
    bytes += line->substr(0, 255);
    bytes += "\r\n";
  }
  // The key holds the password in the clear: nobody but the owner may read it while it waits.
  dos::File file;
  int rc = dos::CreatePrivate(path, file);
  if (rc != dos::kOk) return rc;
  size_t put = 0;
  rc = dos::Write(file, bytes.data(), bytes.size(), put);
  if (rc == dos::kOk && put != bytes.size()) rc = dos::kDiskWriteError;
  int closed = dos::Close(file);
  if (rc == dos::kOk) rc = closed;
  if (rc != dos::kOk) dos::Delete(path);  // a torn key would only get the packet refused
  return rc;
}

bool CheckKeyFileAt(const LinkContext& link, const std::string& key_path, std::string& sender,
                    std::string* receiver, int* error) {
  std::string key;
  std::string from;
  std::string to;
  dos::TextReader reader;
  int opened = dos::OpenText(key_path, reader);
  if (error) *error = dos::kOk;
  if (opened != dos::kOk && opened != dos::kFileNotFound && opened != dos::kPathNotFound) {
    if (error) *error = opened;
    return false;
  }
  if (opened == dos::kOk) {
    int rc = dos::ReadLine(reader, key, 255);
    if (rc == dos::kOk) rc = dos::ReadLine(reader, from, 255);
    if (rc == dos::kOk) rc = dos::ReadLine(reader, to, 255);
    if (rc != dos::kOk) dos::RunTimeError(rc, "reading", key_path);
  }
  bool valid = !link.Config.ZipPassword.empty() && key == link.Config.ZipPassword;
  if (valid) sender = from;
  if (valid && receiver) *receiver = to;
  return valid;
}

}  // namespace transport
