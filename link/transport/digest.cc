/*
 * Computes SHA-256 digests of packets and files and keeps those of packets already dealt with in a
 * text file. Sha256 gathers input into 64-byte blocks, which Block mixes into the state, and the
 * string, file and content digests are built on it. The functions that look up or remember a
 * packet load the whole store on each call, so nothing is cached between calls. Those that
 * remember append to the loaded lists and write everything back, and a failed load ends them
 * before the write.
 */
#include "link/transport/digest.h"

#include <array>
#include <algorithm>
#include <deque>
#include <utility>

#include "dos/dos.h"
#include "link/transport/signing.h"

namespace transport {
namespace {

// One constant for each round, fixed by SHA-256. Changing a digit would make every new digest
// differ from those already stored.
constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31, as a shift by 32 is undefined; the calls here use 2 to 25.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Block(std::array<uint32_t, 8>& h, const unsigned char* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Words are read high byte first on any machine: 61 62 63 80 becomes 0x61626380. The casts
    // come before the shifts so that a byte of 0x80 or more does not overflow a signed int.
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
           uint32_t(p[4 * i + 3]);
  }
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from the last variable to the first, so each value is copied before it is
    // overwritten; t1 and t2 already hold what the round needs of the old ones.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

// LYNTER.DIG as it stands: the accepted digests, oldest first, and the refused records. Other lines are
// passed over.
struct Store {
  std::deque<std::string> accepted;
  std::deque<std::pair<std::string, std::string>> refused;  // digest, its copy in BAD\ (a path)
};

bool IsDigest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// LYNTER.DIG into `store`: 0 (an empty store when there is no file yet), or the DOS error number of a
// file that cannot be read, which is never taken for an empty one: that would forget every packet taken in.
int LoadStore(Store& store) {
  store = Store();
  std::string bytes;
  int rc = dos::ReadWholeFile(kAcceptedPacketsFile, bytes);
  if (rc == dos::kFileNotFound) return dos::kOk;
  if (rc != dos::kOk) return rc;
  size_t start = 0;
  while (start < bytes.size()) {
    // CR and LF each end a line, so a CRLF yields an extra empty line, which fits neither record
    // form and is dropped.
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (IsDigest(line)) {
      store.accepted.push_back(line);
    } else if (line.size() > 67 && line.compare(0, 2, "R ") == 0 && IsDigest(line.substr(2, 64)) && line[66] == ' ') {
      // The digest takes positions 2 to 65, a space stands at 66 and the path starts at 67, so a
      // record without a path is not taken.
      store.refused.emplace_back(line.substr(2, 64), line.substr(67));
    }
    start = end + 1;
  }
  return dos::kOk;
}

// Trims the caller's lists from the front, where the oldest entries are. Lines that LoadStore
// passed over are not in the lists, so a save drops them from the file.
int SaveStore(Store& store) {
  while (store.accepted.size() > kAcceptedPacketsKept) store.accepted.pop_front();
  while (store.refused.size() > kRefusedPacketsKept) store.refused.pop_front();
  std::string text;
  for (const std::string& d : store.accepted) text += d + "\r\n";
  for (const auto& [d, copy] : store.refused) text += "R " + d + " " + copy + "\r\n";
  return dos::ReplaceWholeFile(kAcceptedPacketsFile, text);
}

}  // namespace

void Sha256::Update(const char* data, size_t n) {
  // pending holds fewer than 64 bytes between calls, so each pass takes at least one. With 40
  // pending and 100 new bytes, 24 fill the first block, 64 make a second and 12 wait.
  length += n;
  while (n > 0) {
    size_t take = std::min(n, size_t(64) - pending.size());
    pending.append(data, take);
    data += take;
    n -= take;
    if (pending.size() == 64) {
      Block(state, reinterpret_cast<const unsigned char*>(pending.data()));
      pending.clear();
    }
  }
}

std::string Sha256::Hex() {
  uint64_t bits = length * 8;
  std::string tail = pending;
  // The 0x80 mark, zeros and the 8-byte bit length fill whole blocks. 55 pending bytes still fit
  // in one block of 64; 56 leave no room for the length and take two, 128 bytes.
  tail.push_back(char(0x80));
  while (tail.size() % 64 != 56) tail.push_back('\0');
  for (int i = 7; i >= 0; --i) tail.push_back(char((bits >> (8 * i)) & 0xff));
  for (size_t off = 0; off < tail.size(); off += 64) {
    Block(state, reinterpret_cast<const unsigned char*>(tail.data() + off));
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint32_t v : state) {
    for (int i = 28; i >= 0; i -= 4) out.push_back(kHex[(v >> i) & 0xf]);
  }
  return out;
}

std::string Sha256Hex(const std::string& bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return sha.Hex();
}

std::string FileFingerprint(const std::string& path) {
  std::string bytes;
  int rc = dos::ReadWholeFile(path, bytes);
  if (rc == dos::kFileNotFound || rc == dos::kPathNotFound) return "-";
  if (rc != dos::kOk) return "!" + std::to_string(rc);  // unreadable: equal to nothing
  return Sha256Hex(bytes);
}

// Sorting a copy of the names makes the digest independent of directory order. dir is put straight
// before each name, so it must end in a separator. digest is set only when every file was read.
int ContentDigest(const std::string& dir, std::vector<std::string> names, std::string& digest) {
  std::sort(names.begin(), names.end());
  Sha256 sha;
  for (const std::string& name : names) {
    std::string bytes;
    int rc = dos::ReadWholeFile(dir + name, bytes);
    if (rc != dos::kOk) return rc;
    // Name and size are marked off by NULs; without them, a file A holding BC and a file AB
    // holding C would feed the same bytes.
    std::string head = name + '\0' + std::to_string(bytes.size()) + '\0';
    sha.Update(head);
    sha.Update(bytes);
  }
  digest = sha.Hex();
  return dos::kOk;
}

std::vector<std::string> PacketFiles(const std::string& dir) {
  std::vector<std::string> names;
  dos::FindData data;
  for (int rc = dos::FindFirst(dir + "*.*", 0, data); rc == dos::kOk; rc = dos::FindNext(data)) {
    if ((data.attributes & (dos::kAttrDirectory | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrVolume)) == 0 &&
        data.name != kSignatureFileName)
      names.push_back(data.name);
  }
  return names;
}

int PacketAccepted(const std::string& digest, bool& accepted) {
  accepted = false;
  if (digest.empty()) return dos::kOk;
  Store store;
  if (int rc = LoadStore(store); rc != dos::kOk) return rc;
  for (const std::string& d : store.accepted) accepted = accepted || d == digest;
  return dos::kOk;
}

int RememberPacket(const std::vector<std::string>& digests) {
  Store store;
  if (int rc = LoadStore(store); rc != dos::kOk) return rc;
  for (const std::string& digest : digests) {
    // The search covers digests added earlier in this loop, so a repeated one goes in once. A
    // digest already known keeps its old place and does not become the newest.
    if (digest.empty() || std::find(store.accepted.begin(), store.accepted.end(), digest) != store.accepted.end())
      continue;
    store.accepted.push_back(digest);
  }
  return SaveStore(store);
}

int RefusedCopy(const std::string& digest, std::string& copy) {
  copy.clear();
  if (digest.empty()) return dos::kOk;
  Store store;
  if (int rc = LoadStore(store); rc != dos::kOk) return rc;
  // The loop runs to the end, so with several records for one digest the newest copy wins.
  for (const auto& [d, kept] : store.refused)
    if (d == digest) copy = kept;
  return dos::kOk;
}

int RememberRefused(const std::string& digest, const std::string& copy) {
  Store store;
  if (int rc = LoadStore(store); rc != dos::kOk) return rc;
  store.refused.emplace_back(digest, copy);
  return SaveStore(store);
}

}  // namespace transport
