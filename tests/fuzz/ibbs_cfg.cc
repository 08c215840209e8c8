// IBBS.CFG, the link settings.
#include "harness.h"
#include "link/transport/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader below is given no path, so the input must already lie under this name.
  fuzz::PutInput("IBBS.CFG", data, size);
  fuzz::Guarded([] {
    transport::LinkConfigRecord config;
    transport::ReadLinkConfigLines(config);
  });
  return 0;
}
