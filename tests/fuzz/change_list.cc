// LYNTER.$$$, the game's list of changes, and the claim journal an outbound run keeps of it (LYNTER.CLM):
// the first half of the input is the list, the rest the journal left by an earlier run.
#include <string>

#include "harness.h"
#include "link/core/gamefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Setup();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t cut = bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0');
  fuzz::PutFile("LYNTER.$$$", bytes.substr(0, cut));
  if (cut < bytes.size()) fuzz::PutFile("LYNTER.CLM", bytes.substr(cut + 1));
  fuzz::Guarded([] {
    core::ReadChangeListFile("LYNTER.$$$");
    transport::WorkDirsRecord dirs;
    core::Claim claim;
    core::ClaimChanges(dirs, false, claim);
  });
  fuzz::Guarded([] {
    transport::WorkDirsRecord dirs;
    core::Claim claim;
    core::ClaimChanges(dirs, true, claim);
  });
  return 0;
}
