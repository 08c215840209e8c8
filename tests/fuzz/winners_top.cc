// WINNERS.TOP, the standings of a won contest, as the Hall of Fame takes its winner.
#include "harness.h"
#include "lau/lau.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("WINNERS.TOP", data, size);
  fuzz::Guarded([] {
    lau::HallOfFame hall;
    lau::ReadWinner(hall);
    for (const auto& e : hall)
      if (e.Name.size() != lau::kFieldLength || e.Info.size() != lau::kFieldLength) __builtin_trap();
  });
  return 0;
}
