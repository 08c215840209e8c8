/*
 * Turns files into ZIP members and lays them out as an archive in memory, and reads the structure
 * of existing archives back. For writing, EncodeMember builds a local block and a central record,
 * then LayOut joins the blocks, patches their offsets into the records and appends the directory
 * and end record. For reading, FindEndRecord locates the directory, ReadCentralDirectory splits it
 * into entries, and ReadDirectory checks these against the local headers and marks out blocks that
 * LayOut can copy unchanged. The cipher functions share a CryptKeys state that moves on with each
 * plaintext byte, so InitKeys comes first and bytes must be processed in stream order. The
 * remaining functions handle names, paths and passwords.
 */
#include "dos/ascii.h"
#include "archivers/zipformat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "dos/dos.h"

namespace archivers {

namespace {

// Put32 writes the low byte first, so 0x04034b50 appears in the archive as 50 4b 03 04.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr size_t kLocalSize = kLocalHeaderSize;
constexpr size_t kCentralSize = kCentralRecordSize;
constexpr size_t kEndSize = kEndRecordSize;
constexpr uint16_t kVersion20 = 20;  // made by DOS (0) 2.0; needed 2.0

// One table step of CRC-32 without the inversion before and after that zlib's crc32() applies,
// which is why the cipher cannot call crc32() itself.
uint32_t CrcStep(uint32_t crc, uint8_t c) {
  static const z_crc_t* table = get_crc_table();
  return static_cast<uint32_t>(table[(crc ^ c) & 0xff]) ^ (crc >> 8);
}

// The order matters: k1 takes the low byte of the new k0, and k2 takes the top byte of the new k1.
// The byte passed in must be plaintext, both when encrypting and when decrypting.
void UpdateKeys(CryptKeys& k, uint8_t c) {
  k.k0 = CrcStep(k.k0, c);
  k.k1 = (k.k1 + (k.k0 & 0xff)) * 134775813u + 1;
  k.k2 = CrcStep(k.k2, static_cast<uint8_t>(k.k1 >> 24));
}

// Reads k2 without advancing it. The product is at most 65535 * 65534, which still fits 32 bits.
// With k2 at its start value 0x34567890, t is 0x7892, and bits 8 to 15 of 0x7892 * 0x7893 give
// 0xab.
uint8_t KeyByte(const CryptKeys& k) {
  uint32_t t = (k.k2 | 2) & 0xffff;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

// Raw deflate of the whole input. False when zlib fails.
bool Deflate(const std::string& in, int level, std::string& out) {
  z_stream zs{};
  // Negative window bits select raw deflate, without the zlib header and trailer, which is the
  // form a ZIP member holds.
  if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Room for the worst case lets a single Z_FINISH call complete the stream; any result but
  // Z_STREAM_END therefore counts as failure.
  out.resize(deflateBound(&zs, static_cast<uLong>(in.size())) + 16);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// General purpose bits 1 and 2 tell the deflate option: normal, maximum, fast, super fast.
uint16_t LevelFlags(int level) {
  // Levels 3 to 7 fall through to 0, so kDeflateLevel (6) is marked as normal.
  if (level >= 8) return 0x0002;
  if (level == 2) return 0x0004;
  if (level <= 1) return 0x0006;
  return 0;
}

}  // namespace

uint16_t Get16(const std::string& b, size_t at) {
  // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended where char is
  // signed. Nothing checks the range here: callers make sure that at + 1 lies within the string.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t Get32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(Get16(b, at)) | static_cast<uint32_t>(Get16(b, at + 2)) << 16;
}

void Put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v & 0xffff));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

void InitKeys(CryptKeys& keys, const std::string& password) {
  // Back to the start values, so that keys used before carry nothing over into this stream.
  keys = CryptKeys();
  for (char c : password) UpdateKeys(keys, static_cast<uint8_t>(c));
}

void EncryptBytes(CryptKeys& keys, char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Saved before it is overwritten, because the keys advance with the plaintext and not with the
    // encrypted byte.
    uint8_t plain = static_cast<uint8_t>(data[i]);
    data[i] = static_cast<char>(plain ^ KeyByte(keys));
    UpdateKeys(keys, plain);
  }
}

void DecryptBytes(CryptKeys& keys, char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // KeyByte depends only on earlier bytes, so the plaintext is recovered first and then advances
    // the keys exactly as EncryptBytes did.
    uint8_t plain = static_cast<uint8_t>(static_cast<uint8_t>(data[i]) ^ KeyByte(keys));
    data[i] = static_cast<char>(plain);
    UpdateKeys(keys, plain);
  }
}

bool EncodeMember(const NewMember& m, const std::string& password, int level, const std::string& random_header,
                  EncodedMember& out) {
  // Taken over the original data, before packing and encryption.
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
  std::string packed;
  uint16_t method = 8;
  uint16_t flags = LevelFlags(level);
  if (!Deflate(m.data, level, packed)) return false;
  // Equal size counts as no gain. An empty member deflates to a few bytes, so it is stored with
  // size 0. This must be decided before encryption adds its header.
  if (packed.size() >= m.data.size()) {
    packed = m.data;
    method = 0;
    flags = 0;
  }
  if (!password.empty()) {
    // Exactly 11 bytes whatever the caller passed: a longer string is cut, a shorter one filled
    // with zeros. The check byte makes it 12.
    std::string header = random_header.substr(0, 11);
    header.resize(11, '\0');
    header.push_back(static_cast<char>(crc >> 24));  // check byte
    CryptKeys keys;
    InitKeys(keys, password);
    // The header goes first and the same keys run on into the data; a reader has to decrypt in
    // this order to stay in step.
    EncryptBytes(keys, header.data(), header.size());
    EncryptBytes(keys, packed.data(), packed.size());
    // The header becomes part of the compressed size, so 100 packed bytes are recorded as 112,
    // while the uncompressed size stays as it was.
    packed.insert(0, header);
    flags |= kFlagEncrypted;
  }

  // The 26 bytes that both headers have in common, in the same order. It captures by reference, so
  // it may run only once encryption has settled flags and packed. With the signature it makes the
  // 30 bytes of the local header.
  auto common = [&](std::string& b) {
    Put16(b, kVersion20);  // version needed
    Put16(b, flags);
    Put16(b, method);
    Put16(b, m.dos_time);
    Put16(b, m.dos_date);
    Put32(b, crc);
    Put32(b, static_cast<uint32_t>(packed.size()));
    Put32(b, static_cast<uint32_t>(m.data.size()));
    Put16(b, static_cast<uint16_t>(m.name.size()));
    Put16(b, 0);  // extra field length
  };
  out.name = m.name;
  out.local.clear();
  out.local.reserve(kLocalSize + m.name.size() + packed.size());
  Put32(out.local, kLocalSignature);
  common(out.local);
  out.local += m.name;
  out.local += packed;

  out.central.clear();
  Put32(out.central, kCentralSignature);
  Put16(out.central, kVersion20);  // made by: DOS, 2.0
  common(out.central);
  Put16(out.central, 0);  // comment length
  Put16(out.central, 0);  // disk number
  Put16(out.central, 0);  // internal attributes
  Put32(out.central, m.attributes);
  Put32(out.central, 0);  // local header offset, filled in by LayOut
  out.central += m.name;
  return true;
}

Layout FindEndRecord(const std::string& tail, uint64_t file_size, EndRecord& end) {
  end = EndRecord();
  if (tail.size() < kEndSize || tail.size() > file_size) return Layout::NoEndRecord;
  const uint64_t base = file_size - tail.size();
  size_t found = std::string::npos;
  // A comment has at most 65535 bytes, so a valid record cannot start further than that before the
  // last possible position.
  size_t lowest = tail.size() > kEndSize + kMaxCommentSize ? tail.size() - kEndSize - kMaxCommentSize : 0;
  // The decrement happens in the condition, so the body sees every position from tail.size() - 22
  // down to lowest, and the unsigned index never wraps inside it. A tail of 22 bytes is tried
  // once, at 0.
  for (size_t at = tail.size() - kEndSize + 1; at-- > lowest;) {
    // The comment length must account for every byte that follows, which passes over signature
    // bytes that merely occur inside a comment or member data.
    if (Get32(tail, at) == kEndSignature && at + kEndSize + Get16(tail, at + 20) == tail.size()) {
      found = at;
      break;
    }
  }
  if (found == std::string::npos) return Layout::NoEndRecord;
  end.at = base + found;
  if (Get16(tail, found + 4) != 0 || Get16(tail, found + 6) != 0) return Layout::Unsupported;  // several disks
  end.count = Get16(tail, found + 10);
  end.directory_size = Get32(tail, found + 12);
  end.directory_offset = Get32(tail, found + 16);
  // The count for this disk and the count for the whole archive must agree, as there is only one
  // disk.
  if (Get16(tail, found + 8) != end.count) return Layout::Damaged;
  if (end.count == 0xffff || end.directory_offset == 0xffffffff || end.directory_size == 0xffffffff)
    return Layout::Unsupported;  // Zip64
  // Summed in 64 bits so that large fields cannot wrap. With offset 1000 and size 200, a record at
  // 1200 is accepted, one at 1100 is Damaged, and one at 1500 is Unsupported because the offsets
  // do not account for all the bytes before it.
  if (static_cast<uint64_t>(end.directory_offset) + end.directory_size > end.at) return Layout::Damaged;
  if (static_cast<uint64_t>(end.directory_offset) + end.directory_size != end.at) return Layout::Unsupported;
  return Layout::Ok;
}

Layout ReadCentralDirectory(const std::string& directory, const EndRecord& end, std::vector<CentralEntry>& entries) {
  entries.clear();
  if (directory.size() != end.directory_size) return Layout::Damaged;
  entries.reserve(end.count);
  size_t at = 0;
  for (uint32_t i = 0; i < end.count; ++i) {
    // The subtraction cannot wrap: at only advances by records already found to fit.
    if (directory.size() - at < kCentralSize || Get32(directory, at) != kCentralSignature) return Layout::Damaged;
    // Fixed part plus name, extra field and comment; a record with an 8-byte name and nothing else
    // takes 54 bytes.
    size_t record = kCentralSize + Get16(directory, at + 28) + Get16(directory, at + 30) + Get16(directory, at + 32);
    if (directory.size() - at < record) return Layout::Damaged;
    if (Get16(directory, at + 34) != 0) return Layout::Unsupported;  // on another disk
    CentralEntry e;
    e.made_by = Get16(directory, at + 4);
    e.flags = Get16(directory, at + 8);
    e.method = Get16(directory, at + 10);
    e.dos_time = Get16(directory, at + 12);
    e.dos_date = Get16(directory, at + 14);
    e.crc = Get32(directory, at + 16);
    e.compressed_size = Get32(directory, at + 20);
    e.size = Get32(directory, at + 24);
    e.external_attributes = Get32(directory, at + 38);
    e.local_offset = Get32(directory, at + 42);
    if (e.compressed_size == 0xffffffff || e.size == 0xffffffff || e.local_offset == 0xffffffff)
      return Layout::Unsupported;  // Zip64
    // The local header and the data come before the directory.
    if (static_cast<uint64_t>(e.local_offset) + kLocalSize + e.compressed_size > end.directory_offset)
      return Layout::Damaged;
    e.name = directory.substr(at + kCentralSize, Get16(directory, at + 28));
    e.record_at = at;
    e.record_size = record;
    entries.push_back(std::move(e));
    at += record;
  }
  return at == directory.size() ? Layout::Ok : Layout::Damaged;
}

bool LocalHeaderMatches(const std::string& header, const CentralEntry& entry, size_t& name_and_extra) {
  name_and_extra = 0;
  if (header.size() < kLocalSize || Get32(header, 0) != kLocalSignature) return false;
  if (Get16(header, 8) != entry.method || (Get16(header, 6) & kFlagEncrypted) != (entry.flags & kFlagEncrypted))
    return false;
  // With the descriptor bit set, the local header need not hold the real values, so they are not
  // compared.
  if (!(Get16(header, 6) & kFlagDescriptor) &&
      (Get32(header, 14) != entry.crc || Get32(header, 18) != entry.compressed_size || Get32(header, 22) != entry.size))
    return false;
  // Taken from the local header, because its extra field may differ in length from the central
  // one.
  name_and_extra = static_cast<size_t>(Get16(header, 26)) + Get16(header, 28);
  return true;
}

uint8_t CheckByte(const CentralEntry& entry) {
  return static_cast<uint8_t>(entry.flags & kFlagDescriptor ? entry.dos_time >> 8 : entry.crc >> 24);
}

bool ReadDirectory(const std::string& bytes, std::vector<OldMember>& members) {
  members.clear();
  EndRecord end;
  // The longest comment and the record itself make 65557 bytes, so no more than that is copied for
  // the search.
  if (FindEndRecord(bytes.size() > kEndSize + kMaxCommentSize ? bytes.substr(bytes.size() - kEndSize - kMaxCommentSize)
                                                                : bytes,
                    bytes.size(), end) != Layout::Ok)
    return false;
  std::vector<CentralEntry> entries;
  if (ReadCentralDirectory(bytes.substr(end.directory_offset, end.directory_size), end, entries) != Layout::Ok)
    return false;
  const size_t cd_offset = end.directory_offset;
  for (const CentralEntry& e : entries) {
    OldMember m;
    m.name = e.name;
    m.central = bytes.substr(cd_offset + e.record_at, e.record_size);
    m.block_begin = e.local_offset;
    m.block_end = static_cast<size_t>(e.local_offset) + kLocalSize + e.compressed_size;  // checked below
    members.push_back(std::move(m));
  }

  // Each block runs from its local header to the next member's, the last one to the directory.
  std::vector<size_t> order(members.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes and leaves members in directory order, so that members[i] and entries[i] keep
  // describing the same member.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return members[a].block_begin < members[b].block_begin; });
  for (size_t k = 0; k < order.size(); ++k) {
    OldMember& m = members[order[k]];
    size_t next = k + 1 < order.size() ? members[order[k + 1]].block_begin : cd_offset;
    size_t local = m.block_begin;
    size_t name_and_extra = 0;
    // Also rejects two entries that share a local header or start within 30 bytes of each other,
    // and keeps the header read below the directory.
    if (local + kLocalSize > next ||
        !LocalHeaderMatches(bytes.substr(local, kLocalSize), entries[order[k]], name_and_extra))
      return false;
    if (m.block_end + name_and_extra > next) return false;
    // Widens the block over whatever follows the data. With a block at 0, an 8-byte name and 100
    // compressed bytes, the data ends at 138; if the next member starts at 154, the 16 bytes
    // between are kept too.
    m.block_end = next;
  }
  return true;
}

bool LayOut(const std::string& old_bytes, const std::vector<OldMember>& old,
            const std::vector<EncodedMember>& fresh, const std::vector<Slot>& order, std::string& out) {
  if (order.size() > kMaxMembers) return false;
  // Adding up the size first, in 64 bits, guarantees that the 32-bit offsets and sizes written
  // below cannot be cut.
  uint64_t total = kEndSize;
  for (const Slot& s : order) {
    if (s.is_new)
      total += fresh[s.index].local.size() + fresh[s.index].central.size();
    else
      total += old[s.index].block_end - old[s.index].block_begin + old[s.index].central.size();
  }
  if (total > 0xffffffffull) return false;
  // Cleared before old_bytes is read, so out must not be the same string as old_bytes.
  out.clear();
  out.reserve(static_cast<size_t>(total));
  std::string directory;
  for (const Slot& s : order) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    std::string central;
    if (s.is_new) {
      out += fresh[s.index].local;
      central = fresh[s.index].central;
    } else {
      const OldMember& m = old[s.index];
      out.append(old_bytes, m.block_begin, m.block_end - m.block_begin);
      central = m.central;
    }
    // Old and new records alike get the block's new position, low byte first, in bytes 42 to 45;
    // an offset of 0x1234 becomes 34 12 00 00. The rest of an old record stays as it was.
    for (int i = 0; i < 4; ++i) central[42 + i] = static_cast<char>((offset >> (8 * i)) & 0xff);
    directory += central;
  }
  // Must be taken before the directory is appended, while the size of out is still where the
  // directory starts.
  uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint16_t>(order.size()));
  Put16(out, static_cast<uint16_t>(order.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, cd_offset);
  Put16(out, 0);  // comment length
  return true;
}

bool IsDeviceName(const std::string& name) {
  // Only the part before the first dot counts, so NUL.TAR.GZ is a device name too. A directory in
  // front is not removed.
  std::string base = dos::UpperCase(name.substr(0, name.find('.')));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* d : kDevices)
    if (base == d) return true;
  // The length test lets COM10 through, and the digit range lets COM0 through.
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
      base[3] >= '1' && base[3] <= '9')
    return true;
  return false;
}

std::string Printable(const std::string& name) {
  dos::ShowRule rule;
  rule.max_length = 80;
  rule.mark_cut = true;
  rule.replace_high = true;
  return dos::Printable(name, rule);
}

// The argument must be writable and at least two characters long. "-Sabc" gives "abc" and has its
// last three characters zeroed; the copy has to be made before that.
std::string TakePassword(char* arg) {
  std::string password = arg + 2;
  std::memset(arg + 2, 0, password.size());
  return password;
}

bool TakeHandedPassword(bool bare_option, std::string& password) {
  std::string secret;
  int rc = dos::TakeInheritedSecret(secret);
  // No password having been handed over is not an error; password keeps its value.
  if (rc == dos::kFileNotFound) return true;
  if (rc != dos::kOk) return false;
  if (bare_option) password = secret;
  return true;
}

std::string DirectoryPart(const std::string& dos_path) {
  size_t cut = dos_path.find_last_of("\\/");
  // Without a separator, a drive's colon ends the directory part: "C:A.ZIP" gives "C:", and
  // "A.ZIP" gives an empty string.
  if (cut == std::string::npos) cut = dos_path.size() >= 2 && dos_path[1] == ':' ? 1 : std::string::npos;
  return cut == std::string::npos ? std::string() : dos_path.substr(0, cut + 1);
}

std::string ArchivePath(const std::string& arg) {
  std::string path = dos::ArgumentToDosPath(arg);
  // Looks for the dot in the last component only, so "C:\V1.0\GAMES" still gets its extension. A
  // path ending in a separator has no name to extend and stays as it is.
  std::string last = path.substr(DirectoryPart(path).size());
  if (!last.empty() && last.find('.') == std::string::npos) path += ".ZIP";
  return path;
}

}  // namespace archivers
