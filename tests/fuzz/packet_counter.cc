// LYNTER.DAT, the packet counter.
#include "harness.h"
#include "link/core/gamefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("LYNTER.DAT", data, size);
  fuzz::Guarded([] {
    transport::WorkDirsRecord dirs;
    uint8_t n = core::NextPacketNumber(dirs);
    if (n < 1) __builtin_trap();  // the counter hands out 1 to 255, never 0
  });
  return 0;
}
