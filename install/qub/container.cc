// Member headers of the QUB container.
#include "install/qub/qub.h"

namespace qub {

namespace {

int32_t Int32At(const unsigned char* p) {
  const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  return static_cast<int32_t>(v);
}

uint16_t Word16At(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutInt32(std::string& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutWord16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

}  // namespace

HeaderResult ReadMemberHeader(ByteSource& archive, MemberHeader& header) {
  header = MemberHeader{};
  unsigned char field[kNameFieldSize];
  if (GetBytes(archive, field, sizeof field) < sizeof field) return kArchiveEnd;
  // The name ends at the first stored zero byte; a field without one gives all 13 characters. A stored
  // byte equal to the mask unmasks to a zero character, which ends the name text just as well.
  for (size_t i = 0; i < kNameFieldSize && field[i] != 0 && field[i] != kNameMask; ++i) {
    header.name.push_back(static_cast<char>(field[i] ^ kNameMask));
  }
  if (!header.name.empty() && header.name[0] == '/') {
    header.directory = true;
    return kHeaderOk;
  }
  unsigned char rest[kFileHeaderRest];
  if (GetBytes(archive, rest, sizeof rest) < sizeof rest) return kHeaderCutShort;
  header.unpacked_size = Int32At(rest);
  header.packed_size = Int32At(rest + 4);
  header.file_date = Word16At(rest + 8);
  header.file_time = Word16At(rest + 10);
  if (header.packed_size < 0) return kHeaderBadSize;
  return kHeaderOk;
}

void SkipStream(ByteSource& archive, const MemberHeader& header) {
  if (!header.directory) SkipBytes(archive, header.packed_size);
}

bool IsSafeMemberName(const std::string& name) {
  std::string path = name;
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  if (path.empty()) return true;  // names nothing outside; creating it simply fails
  if (path[0] == '\\' || path[0] == '/') return false;       // from the root of the drive
  if (path.find(':') != std::string::npos) return false;     // a drive, or a device
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (component == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string NameField(const std::string& name) {
  std::string field(kNameFieldSize, '\0');
  for (size_t i = 0; i < name.size() && i < kMaxStoredName; ++i) {
    field[i] = static_cast<char>(static_cast<unsigned char>(name[i]) ^ kNameMask);
  }
  return field;
}

std::string DirectoryMemberBytes(const std::string& name_with_slash) { return NameField(name_with_slash); }

std::string FileMemberBytes(const std::string& name, const std::string& stream, int32_t unpacked_size,
                            uint16_t file_date, uint16_t file_time) {
  std::string out = NameField(name);
  PutInt32(out, unpacked_size);
  PutInt32(out, static_cast<int32_t>(stream.size()));
  PutWord16(out, file_date);
  PutWord16(out, file_time);
  out += stream;
  return out;
}

}  // namespace qub
