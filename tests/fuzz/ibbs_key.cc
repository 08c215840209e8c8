// IBBS.KEY, the key inside every packet.
#include <string>

#include "harness.h"
#include "link/transport/key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("IBBS.KEY", data, size);
  fuzz::Guarded([] {
    transport::LinkContext link;
    transport::SetWorkDirNames(link);
    // These settings stay fixed, so only the key file's bytes vary. DosDir needs the directory
    // that PutInput has set up.
    link.Config = {"1:100/1", "NODE01", fuzz::DosDir(), "Secret7", "", "1:100/2"};
    std::string sender;
    transport::CheckKeyFileAt(link, "IBBS.KEY", sender);
  });
  return 0;
}
