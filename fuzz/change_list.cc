// LYNTER.$$$, the game's list of changes.
#include "harness.h"
#include "link/core/gamefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("LYNTER.$$$", data, size);
  fuzz::Guarded([] {
    transport::WorkDirsRecord dirs;
    core::ReadChangeList(dirs);
  });
  return 0;
}
