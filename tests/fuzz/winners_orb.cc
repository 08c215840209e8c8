// WINNERS.ORB, the master score list, with a plain update.
#include "scores_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CombineWith("WINNERS.ORB", data, size, "UPDSCORE.ORB", "30\r\nKim\r\nAce\r\n-20\r\nAnn\r\nBee\r\n");
  return 0;
}
