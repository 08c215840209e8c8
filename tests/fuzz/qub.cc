// A QUB archive: every member header, and every file member's coded stream decoded in memory.
#include <string>

#include "harness.h"
#include "install/qub/codec.h"
#include "install/qub/qub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Setup();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::Guarded([&bytes] {
    qub::ByteSource archive;
    qub::SourceFromMemory(archive, bytes);
    qub::MemberHeader header;
    // The archive source keeps its position, so each header is read where the previous member
    // ended. The limit of 1000 bounds the work for one input.
    for (int members = 0; members < 1000 && qub::ReadMemberHeader(archive, header) == qub::kHeaderOk; ++members) {
      qub::IsSafeMemberName(header.name);
      // A directory has no coded stream to decode, so the next header follows at once.
      if (header.directory) continue;
      // A fresh string for each member keeps output from piling up across the archive.
      std::string out;
      qub::ByteSink sink;
      qub::SinkToMemory(sink, out);
      // After a failed decode the start of the next header is not known, so the walk stops.
      if (qub::DecodeStream(archive, sink, [](const std::string&) {}) != qub::kDecoded) break;
    }
  });
  return 0;
}
