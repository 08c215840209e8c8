// ORB.CFG, the game's configuration, as every run reads it first.
#include "harness.h"
#include "link/gamecfg/gamecfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("ORB.CFG", data, size);
  fuzz::Guarded([] {
    gamecfg::GameConfig config;
    gamecfg::LoadGameConfig(std::vector<std::string>{}, config);
  });
  return 0;
}
