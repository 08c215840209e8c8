// LAU.DAT, the Hall of Fame.
#include "harness.h"
#include "lau/lau.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("LAU.DAT", data, size);
  fuzz::Guarded([] {
    lau::HallOfFame hall;
    lau::LoadHallOfFame(hall);
    // Whatever the file held, both fields must have exactly kFieldLength characters; the trap
    // turns another length into a crash.
    for (const auto& e : hall)
      if (e.Name.size() != lau::kFieldLength || e.WinDate.size() != lau::kFieldLength) __builtin_trap();
  });
  return 0;
}
