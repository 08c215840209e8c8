// Packets already taken in. A mailer may deliver a file twice after a broken session, and a node may send
// again what it sent before in a new archive; a packet taken in twice would combine its scores twice and
// number its new games twice. Every BBS therefore keeps in LYNTER.DIG in its game directory the SHA-256
// digests of the last packets it accepted (one lower-case hex digest per line, newest last): of the
// packet's bytes, and of what it carries (its files' names and contents once unpacked and decrypted),
// so that the same content is refused in whatever archive it comes again.
//
// LYNTER.DIG also remembers refused packets that could not be moved out of the inbound ("R <digest>
// <copy>" lines): while their copy lies in BAD\, the same file is passed over without a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace transport {

constexpr const char* kAcceptedPacketsFile = "LYNTER.DIG";
constexpr size_t kAcceptedPacketsKept = 8192;
constexpr size_t kRefusedPacketsKept = 1024;

// SHA-256, fed in pieces.
struct Sha256 {
  std::array<uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string pending;
  uint64_t length = 0;
  void Update(const char* data, size_t n);
  void Update(const std::string& bytes) { Update(bytes.data(), bytes.size()); }
  std::string Hex();  // 64 lower-case hex digits; the state is used up
};

// SHA-256 of a byte string, as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);

// The digest of a file's bytes ("-" when there is no such file, "!" and the error number when it cannot
// be read): tells whether a file changed.
std::string FileFingerprint(const std::string& path);

// The digest of what a packet carries: the names (sorted) and contents of its files in dir. 0, or the DOS
// error number of a file that could not be read.
int ContentDigest(const std::string& dir, std::vector<std::string> names, std::string& digest);

// The files of a packet unpacked into dir (or waiting in it to be packed), in directory order: its plain
// files, the signature IBBS.SIG left out (signing.h), since it signs the others.
std::vector<std::string> PacketFiles(const std::string& dir);

// Whether the digest is among the accepted packets of LYNTER.DIG. 0, or the DOS error number of a
// LYNTER.DIG that cannot be read (one that does not exist yet holds nothing).
int PacketAccepted(const std::string& digest, bool& accepted);

// Adds digests to LYNTER.DIG (replaced atomically), keeping the newest kAcceptedPacketsKept. 0 or the DOS
// error number of the failed read or write; a LYNTER.DIG that cannot be read is left as it is.
int RememberPacket(const std::vector<std::string>& digests);

// The copy in BAD\ of a refused packet with these bytes that stayed in the inbound (empty when none), and
// its record; both 0 or the error number as above.
int RefusedCopy(const std::string& digest, std::string& copy);
int RememberRefused(const std::string& digest, const std::string& copy);

}  // namespace transport
