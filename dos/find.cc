// Directory search: find first / find next over the entries with valid 8.3 names.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {

namespace {

bool MaskAdmits(uint8_t attributes, uint8_t mask) {
  uint8_t special = attributes & (kAttrHidden | kAttrSystem | kAttrDirectory);
  return (special & ~mask) == 0;
}

// Reports the next pending entry that still exists and passes the mask.
int Advance(FindData& data) {
  while (!data.pending.empty()) {
    std::string host_name = data.pending.back();
    data.pending.pop_back();
    std::string path = detail::JoinHost(data.host_dir, host_name);
    struct stat st;
    if (!detail::HostStat(path, st)) continue;  // gone since the search began
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    uint8_t attributes = detail::AttributesOf(host_name, st);
    if (!MaskAdmits(attributes, data.mask)) continue;
    data.name = UpperCase(host_name);
    data.attributes = attributes;
    data.size = S_ISDIR(st.st_mode) ? 0
                : st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX
                                                             : static_cast<uint32_t>(st.st_size);
    data.time = detail::FromHostTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return kOk;
  }
  return kNoMoreFiles;
}

}  // namespace

int FindFirst(const std::string& dos_pattern, uint8_t attribute_mask, FindData& data) {
  data = FindData();
  std::string dir_part, pattern;
  detail::SplitLast(dos_pattern, dir_part, pattern);
  std::string host_dir;
  int rc = ToHostPath(dir_part.empty() ? std::string(".") : dir_part, host_dir);
  if (rc != kOk) return rc;
  // The names come from the run's listing of the directory (read when there is none that is true now),
  // which also tells that it is a directory.
  std::vector<std::string> all;
  if (!detail::DirectoryNames(host_dir, all)) return kPathNotFound;
  if (pattern.empty()) return kNoMoreFiles;
  for (unsigned char c : pattern)
    if (detail::ForbiddenInPath(c)) return kNoMoreFiles;
  std::vector<std::string> names;
  for (const std::string& n : all)
    if (IsValid83Name(n) && WildcardMatch(pattern, n)) names.push_back(n);
  std::sort(names.begin(), names.end());
  // Two host spellings of one DOS name: only the first in byte order is seen, the one that opening the
  // reported (upper-case) name reaches.
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (const auto& n : names)
    if (seen.insert(UpperCase(n)).second) unique.push_back(n);
  data.pending.assign(unique.rbegin(), unique.rend());
  data.host_dir = host_dir;
  data.pattern = pattern;
  data.mask = attribute_mask;
  return Advance(data);
}

int FindNext(FindData& data) { return Advance(data); }

}  // namespace dos
