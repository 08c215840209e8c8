// The ZIP archive layout as the DOS archivers of the link kit write it, and what both host archivers
// share: limits, member names, exit codes, the password argument.
//
// Members written here: local header without data descriptor (sizes and CRC in place), deflated or
// stored, traditional PKWARE encryption with the CRC's high byte as check byte, DOS date and time,
// "made by" DOS 2.0, version needed 2.0, no extra fields, no Zip64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace archivers {

// Limits for what pkunzip extracts and pkzip adds.
constexpr uint64_t kMemberLimit = 64ull << 20;    // bytes per member
constexpr uint64_t kArchiveLimit = 256ull << 20;  // bytes extracted from one archive
constexpr size_t kMaxMembers = 65535;             // without Zip64

// The deflate level pkzip uses (zlib's scale, 1 fastest to 9 smallest).
constexpr int kDeflateLevel = 6;

// PKZIP exit codes.
enum : int {
  kZipOk = 0,
  kZipBadName = 1,
  kZipDamaged = 3,
  kZipNothingToAdd = 12,
  kZipArchiveNotFound = 13,
  kZipDiskFull = 14,
  kZipReadOnly = 15,
  kZipBadParameters = 16,
  kZipTooManyFiles = 17,
  kZipCannotOpen = 18,
};

// PKUNZIP exit codes.
enum : int {
  kUnzipOk = 0,
  kUnzipWarning = 1,
  kUnzipDamaged = 3,
  kUnzipArchiveNotFound = 9,
  kUnzipBadParameters = 10,
  kUnzipBeyondLimits = 4,  // one of the table's "insufficient memory" codes: more than the limits allow
  kUnzipNothingToExtract = 11,
  kUnzipDiskFull = 50,
  kUnzipUnexpectedEnd = 51,
};

// Little-endian fields.
uint16_t Get16(const std::string& b, size_t at);
uint32_t Get32(const std::string& b, size_t at);
void Put16(std::string& b, uint16_t v);
void Put32(std::string& b, uint32_t v);

// Traditional PKWARE encryption ("ZipCrypto").
struct CryptKeys {
  uint32_t k0 = 0x12345678;
  uint32_t k1 = 0x23456789;
  uint32_t k2 = 0x34567890;
};
void InitKeys(CryptKeys& keys, const std::string& password);
// Encrypts in place.
void EncryptBytes(CryptKeys& keys, char* data, size_t n);

// A file to be stored as a member.
struct NewMember {
  std::string name;  // upper-case 8.3
  uint16_t dos_date = 0x21;  // 1980-01-01
  uint16_t dos_time = 0;
  uint8_t attributes = 0x20;  // DOS attribute byte
  std::string data;
};

// A member ready to be laid out: its local header and data, and its central directory record with the
// local header offset still to be filled in (at byte 42).
struct EncodedMember {
  std::string name;
  std::string local;    // local header + (encryption header +) data
  std::string central;  // central directory record
};

// Deflates (or stores, when deflating does not make it smaller) and encrypts when the password is not
// empty. `random_header` gives the 11 random bytes of the encryption header. Returns false when zlib
// fails.
bool EncodeMember(const NewMember& m, const std::string& password, int level, const std::string& random_header,
                  EncodedMember& out);

// Decrypts in place.
void DecryptBytes(CryptKeys& keys, char* data, size_t n);

// Sizes of the fixed parts of the layout.
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xffff;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;  // sizes and CRC follow the data
constexpr uint16_t kFlagStrongEncryption = 0x0040;

// The end record of an archive.
struct EndRecord {
  uint64_t at = 0;  // its offset in the file
  uint16_t count = 0;
  uint32_t directory_size = 0;
  uint32_t directory_offset = 0;
};

enum class Layout {
  Ok,
  NoEndRecord,  // not an archive, or one cut short
  Damaged,      // the records contradict each other or point outside the file
  Unsupported,  // several disks, Zip64, or data before the first member
};

// Finds the end record in `tail`, the last bytes of a file of `file_size` bytes: the last signature
// whose comment reaches exactly to the end of the file. The directory it names must end where the
// record begins.
Layout FindEndRecord(const std::string& tail, uint64_t file_size, EndRecord& end);

// One member as the central directory gives it.
struct CentralEntry {
  std::string name;  // as stored
  uint16_t made_by = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t size = 0;
  uint32_t external_attributes = 0;
  uint32_t local_offset = 0;
  size_t record_at = 0;  // its record within the directory's bytes
  size_t record_size = 0;
};

// Reads the central directory: `directory` holds exactly the bytes the end record gives it. Every
// record, with its name, extra field and comment, lies within the directory, the records fill it, and
// each member's local header and data lie before it. A false result leaves what was read so far.
Layout ReadCentralDirectory(const std::string& directory, const EndRecord& end, std::vector<CentralEntry>& entries);

// Checks a member's local header (its first kLocalHeaderSize bytes) against its central entry and gives
// the lengths of its name and extra field. Sizes and CRC may be left to a data descriptor.
bool LocalHeaderMatches(const std::string& header, const CentralEntry& entry, size_t& name_and_extra);

// The byte an encryption header ends with: the CRC's high byte, or the time's when a data descriptor
// follows (the writer did not know the CRC yet).
uint8_t CheckByte(const CentralEntry& entry);

// A member of an existing archive, kept byte for byte when the archive is updated.
struct OldMember {
  std::string name;     // as stored
  size_t block_begin = 0;
  size_t block_end = 0;  // local header, data and data descriptor, up to the next member
  std::string central;  // its central directory record (extra fields and comment included)
};

// Reads the directory of an archive without Zip64, prefix data or multiple disks. False when the layout
// is damaged or uses such features.
bool ReadDirectory(const std::string& bytes, std::vector<OldMember>& members);

// Lays out an archive: the kept blocks and new members in order, then the central directory and its end
// record. `old_bytes` is the archive the OldMembers came from. Each element of `order` is either an old
// member (index into old) or a new member (index into fresh). False when the result would need Zip64.
struct Slot {
  bool is_new = false;
  size_t index = 0;
};
bool LayOut(const std::string& old_bytes, const std::vector<OldMember>& old,
            const std::vector<EncodedMember>& fresh, const std::vector<Slot>& order, std::string& out);

// True for the names DOS keeps for its devices (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CLOCK$), with
// or without an extension.
bool IsDeviceName(const std::string& name);

// A name shown in a report: control and non-ASCII bytes become '?', cut to 80 characters ("..." after
// a name that was cut).
std::string Printable(const std::string& name);

// "-S" options: takes the password from an option argument that starts with -S or -s, then overwrites the
// argument's characters in place so that the process list no longer shows it.
std::string TakePassword(char* arg);

// The password handed over on an inherited descriptor (the link program's way, which keeps it out of
// the process list): taken into `password` when the command line gave a bare -S. The descriptor is
// read and closed in any case. False when one was named but cannot be read.
bool TakeHandedPassword(bool bare_option, std::string& password);

// The archive argument as a DOS path: host form converted, ".ZIP" added when the name has no extension.
std::string ArchivePath(const std::string& arg);

// Directory part of a DOS path, up to and including the last separator or the drive's colon.
std::string DirectoryPart(const std::string& dos_path);

}  // namespace archivers
