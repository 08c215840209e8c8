// Packets already taken in. A mailer may deliver a file twice after a broken session; a packet taken in
// twice would combine its scores twice and number its new games twice. Every BBS therefore keeps the
// SHA-256 digests of the last packets it accepted in LYNTER.DIG in its game directory (one lower-case
// hex digest per line, newest last), and an inbound run refuses a packet whose bytes it accepted before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace transport {

constexpr const char* kAcceptedPacketsFile = "LYNTER.DIG";
constexpr size_t kAcceptedPacketsKept = 4096;

// SHA-256 of a byte string, as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);

// The digest of a file's bytes; empty when the file cannot be read.
std::string FileDigest(const std::string& dos_path);

// True when the digest is among the accepted packets of LYNTER.DIG.
bool PacketAccepted(const std::string& digest);

// Adds a digest to LYNTER.DIG (replaced atomically), keeping the newest kAcceptedPacketsKept.
// 0 or the DOS error number of the failed write.
int RememberPacket(const std::string& digest);

}  // namespace transport
