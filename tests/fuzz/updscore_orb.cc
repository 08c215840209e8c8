// UPDSCORE.ORB, a score update, into a plain master list.
#include "scores_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CombineWith("UPDSCORE.ORB", data, size, "WINNERS.ORB", "950\r\nKim\r\nAce\r\n500\r\nAnn\r\nBee\r\n");
  return 0;
}
