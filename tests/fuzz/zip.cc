// A ZIP archive's central directory, as the archivers read it before anything else.
#include <string>
#include <vector>

#include "archivers/zipformat.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Setup();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<archivers::OldMember> members;
  archivers::ReadDirectory(bytes, members);
  return 0;
}
