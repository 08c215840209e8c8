// The configuration line merge.
#include "link/core/merge.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/transport/log.h"

namespace core {
namespace {

LineSet MakeSet(std::initializer_list<std::pair<int, int>> ranges) {
  LineSet set;
  for (const auto& [first, last] : ranges) {
    for (int n = first; n <= last; ++n) set.set(static_cast<size_t>(n));
  }
  return set;
}

std::vector<std::string> ReadLines(const std::string& path) {
  dos::TextReader reader;
  dos::Check(dos::OpenText(path, reader), "opening", path);
  std::vector<std::string> lines;
  std::string line;
  while (!dos::Eof(reader)) {
    dos::Check(dos::ReadLine(reader, line, dosutil::kMaxText), "reading", path);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

const LineSet& OrbCfgHubLines() {
  static const LineSet set = MakeSet({{3, 4}, {7, 7}, {10, 12}, {15, 15}, {17, 30}, {33, 35}, {39, 39},
                                      {53, 61}, {63, 63}});
  return set;
}

const LineSet& IbbsCfgHubLines() {
  static const LineSet set = MakeSet({{1, 1}, {4, 4}});
  return set;
}

bool MergeConfigFile(const LineSet& hub_lines, const std::string& incoming, const std::string& local,
                     const std::string& output_path) {
  if (!dosutil::FileExists(incoming) || !dosutil::FileExists(local)) return false;
  transport::LogLine("Updating " + local);

  // Both files are in memory before anything is written, because the output may be the local file
  // itself.
  std::vector<std::string> own = ReadLines(local);
  std::vector<std::string> hub = ReadLines(incoming);
  std::string merged;
  for (size_t i = 0; i < own.size(); ++i) {
    // The size check comes before test(), which throws for a position outside the set.
    size_t n = i + 1;
    // Lines after 255 are in no set: they keep the node's own text.
    bool from_hub = n < hub_lines.size() && hub_lines.test(n);
    merged += from_hub ? (i < hub.size() ? hub[i] : std::string()) : own[i];
    // The last line gets its CR LF too, even if the local file ended without one.
    merged += "\r\n";
  }
  const std::string output = output_path.empty() ? local : output_path;
  dos::Check(dos::ReplaceWholeFile(output, merged), "writing", output);
  transport::LogLine("Finished updating " + local);
  return true;
}

}  // namespace core
