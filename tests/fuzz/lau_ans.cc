// LAU.ANS, the bulletin's template.
#include "harness.h"
#include "lau/lau.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PutInput("LAU.ANS", data, size);
  fuzz::Guarded([] {
    lau::HallOfFame hall;
    // One entry gets a fixed name and date, so the bulletin has data to combine with the fuzzed
    // template.
    hall[0].Name = lau::Field("Kim");
    hall[0].WinDate = lau::FormatWinDate(1997, 3, 5, 9, 4);
    lau::MakeBulletin(hall);
  });
  return 0;
}
