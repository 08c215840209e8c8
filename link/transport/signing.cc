// Ed25519 signatures of packets (libsodium), LYNTER.CFG, and the KEYGEN and TRUST commands.
#include "link/transport/signing.h"

#include <sodium.h>

#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"
#include "link/dosutil/files.h"
#include "link/dosutil/runner.h"
#include "link/transport/digest.h"
#include "link/transport/errors.h"
#include "link/transport/inbound.h"
#include "link/transport/log.h"
#include "link/transport/runlock.h"
#include "link/transport/words.h"

namespace transport {
namespace {

// Signs outgoing packets with Ed25519, checks such signatures, and keeps the keys in LYNTER.CFG. A
// signature covers a digest of the packet's content, not the bytes of the ZIP: SignOutFiles puts
// the signature file into OUTFILES\, so that it travels with the other files, and SignatureGood
// tests one against a digest and a key from its caller. Program start and both key commands read
// LYNTER.CFG through the same parser, so a bad line stops them all. The secret is kept as a
// 32-byte seed and expanded into a key pair at each use.
constexpr size_t kSeedBytes = crypto_sign_SEEDBYTES;
constexpr size_t kPublicKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr const char* kSignatureTag = "ED25519";
// What is signed: this text, then the content digest in hex. A signature made for something else (with
// the same key) is never one of a packet.
constexpr const char* kSignedPrefix = "LYNTER IBBS.SIG 1\n";

// sodium_init gives 1 when the library is already running, so this may be called before each use;
// only a negative value is a failure.
bool SodiumReady() { return sodium_init() >= 0; }

std::string Base64(const std::string& bytes) {
  // The length macro counts the terminating zero: 32 bytes give 45, and 44 characters remain once
  // it is cut off.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// Exactly `size` bytes in base64, nothing before or after.
bool FromBase64(const std::string& text, size_t size, std::string& bytes) {
  if (!SodiumReady()) return false;
  // Three bytes of room beyond the wanted size let a slightly longer text decode, after which the
  // length test refuses it; a still longer one makes the decoder fail.
  std::string out(size + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first character that is not base64 and still
  // reports success. Comparing that pointer with the end of the text is what refuses trailing
  // characters. The caller's bytes stay untouched on failure.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size)
    return false;
  out.resize(length);
  bytes = out;
  return true;
}

// Signing and checking both build their text here; if one side differed, no signature would match.
std::string SignedMessage(const std::string& content_digest) { return kSignedPrefix + content_digest; }

// The words of a line, split at blanks and tabs.
std::vector<std::string> Words(const std::string& line) {
  // Runs of blanks give no empty words, so a caller may look at the first character of any word. A
  // blank line gives an empty list.
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// The lines of a text, as the text reader ends them (CR LF, CR or LF), without their ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Ctrl-Z ends a DOS text. What follows it is ignored, and is also gone once a command writes the
  // lines back.
  std::string body = text.substr(0, text.find('\x1a'));
  while (start < body.size()) {
    size_t end = body.find_first_of("\r\n", start);
    if (end == std::string::npos) end = body.size();
    lines.push_back(body.substr(start, end - start));
    // CR LF counts as one end, anything else as one character. "A\r\n\nB" gives A, an empty line
    // and B; empty lines are kept so that the line numbers in error messages agree with the file.
    // An end after the last line adds no further line.
    start = end + (body.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// Why one line of LYNTER.CFG is bad, or empty when it is good (and then taken into extra).
std::string TakeLine(const std::string& line, ExtraSettings& extra) {
  std::vector<std::string> words = Words(line);
  if (words.empty() || words[0][0] == ';') return "";
  const std::string word = dos::UpperCase(words[0]);
  if (word == "SIGN") {
    // Tested before decoding, which would otherwise overwrite the first seed.
    if (!extra.SigningSeed.empty()) return "a second SIGN line";
    if (words.size() != 2 || !FromBase64(words[1], kSeedBytes, extra.SigningSeed))
      return "SIGN takes this BBS's secret key as lynter KEYGEN wrote it";
    return "";
  }
  if (word == "TRUST") {
    TrustedKey key;
    if (words.size() != 3 || !ParsePublicKey(words[2], key.PublicKey))
      return "TRUST takes an address and a public key (44 characters, as lynter KEYGEN shows it)";
    key.Address = words[1];
    // Compared with SameAddress, as the later lookup is, so two lines that the lookup could not
    // tell apart are refused here.
    if (TrustedKeyFor(extra, key.Address)) return "a second TRUST line for " + key.Address;
    extra.Trusted.push_back(key);
    return "";
  }
  if (word == "DOSHUB") {
    // A wrong number of words becomes an empty value, which the next test refuses along with every
    // value but YES and NO. A repeated DOSHUB line is accepted, and the last one counts.
    const std::string value = words.size() == 2 ? dos::UpperCase(words[1]) : "";
    if (value != "YES" && value != "NO") return "DOSHUB takes YES or NO";
    extra.DosHub = value == "YES";
    return "";
  }
  return "no such setting: " + words[0];
}

// Replaces a file atomically with bytes that only its owner may read.
int WritePrivate(const std::string& path, const std::string& bytes) {
  dos::Replacement r;
  int rc = dos::BeginReplace(path, r, true);
  if (rc == dos::kOk) rc = dos::WriteReplacement(r, bytes);
  // Either failure drops the replacement before it is committed, so the old file remains in place.
  if (rc != dos::kOk) {
    dos::Abandon(r);
    return rc;
  }
  return dos::Commit(r);
}

// Each line gets CR LF, whatever ended it before, and so does the last one; a line added later
// therefore never runs into its neighbour.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// LYNTER.CFG's lines as they stand (none when there is no file). 0 or the error number.
int ReadLines(std::vector<std::string>& lines) {
  lines.clear();
  if (!dosutil::FileExists(kExtraSettingsName)) return dos::kOk;
  std::string text;
  int rc = dos::ReadWholeFile(kExtraSettingsName, text);
  if (rc == dos::kOk) lines = Lines(text);
  return rc;
}

// This BBS's own address, line 6 of IBBS.CFG; empty when there is none.
std::string OwnAddress() {
  return dosutil::StripLeadingBlanks(dosutil::StripTrailingBlanks(LinkConfigLine(6)));
}

// Returns the exit code 1, so that a command can report and leave in one statement; wrong usage
// gives 2 through KeyUsage.
int Fail(const std::string& text) {
  dos::ErrorWriteLine("lynter: " + text);
  return 1;
}

int KeyUsage(const std::string& problem) {
  dos::ErrorWriteLine("lynter: " + problem);
  dos::ErrorWriteLine("Usage: lynter KEYGEN");
  dos::ErrorWriteLine("       lynter TRUST <address> <public key>");
  return 2;
}

// Reads LYNTER.CFG for a command; false (said) when it holds a bad line.
bool ReadForCommand(ExtraSettings& extra, std::vector<std::string>& lines) {
  // The file is read twice: parsed, to refuse a bad one before it is rewritten, and as plain
  // lines, because the commands write those back and so keep the sysop's comments and empty lines.
  std::string problem;
  int bad = ReadExtraSettings(extra, problem);
  if (bad != 0) {
    Fail(problem + "; mend LYNTER.CFG first");
    return false;
  }
  if (int rc = ReadLines(lines); rc != dos::kOk) {
    Fail(std::string("cannot read LYNTER.CFG: ") + dos::ErrorMeaning(rc));
    return false;
  }
  return true;
}

int KeyGen() {
  ExtraSettings extra;
  std::vector<std::string> lines;
  if (!ReadForCommand(extra, lines)) return 1;
  if (!SodiumReady()) return Fail("the signature library cannot start");
  // An existing seed is never replaced: a new one would make the public key that the other side
  // trusts useless. Running KEYGEN again just shows the public key.
  const bool made = extra.SigningSeed.empty();
  if (made) {
    extra.SigningSeed.assign(kSeedBytes, '\0');
    randombytes_buf(extra.SigningSeed.data(), extra.SigningSeed.size());
    lines.push_back("SIGN " + Base64(extra.SigningSeed));
    int rc = WritePrivate(kExtraSettingsName, Joined(lines));
    sodium_memzero(lines.back().data(), lines.back().size());
    if (rc != dos::kOk) return Fail(std::string("cannot write LYNTER.CFG: ") + dos::ErrorMeaning(rc) + "; no key was made");
  }
  // The public key is derived from the seed, so this must come before the seed is wiped.
  const std::string key = PublicKeyText(PublicKeyOf(extra.SigningSeed));
  sodium_memzero(extra.SigningSeed.data(), extra.SigningSeed.size());
  std::string address = OwnAddress();
  if (address.empty()) address = "<this BBS's address>";
  dos::ConsoleWriteLine(made ? "Made this BBS's signing key. Its secret half is in LYNTER.CFG, readable by you only;"
                             : "This BBS has its signing key already (LYNTER.CFG); it is kept.");
  dos::ConsoleWriteLine(made ? "from now on every packet this BBS sends is signed." : "Every packet it sends is signed.");
  dos::ConsoleWriteLine("Public key: " + key);
  dos::ConsoleWriteLine("On the other side (the hub, or each node), run in the game directory:");
  dos::ConsoleWriteLine("  lynter TRUST " + address + " " + key);
  dos::ConsoleFlush();
  return 0;
}

int Trust(const std::string& address, const std::string& key_text) {
  TrustedKey key;
  key.Address = address;
  if (!ParsePublicKey(key_text, key.PublicKey))
    return Fail(key_text + " is not a public key (44 characters, as lynter KEYGEN shows it)");
  // LYNTER.CFG is split at blanks: the address "A B" would make a TRUST line of four words, and
  // TakeLine would then refuse the whole file at the next run.
  if (address.empty() || address.find_first_of(" \t") != std::string::npos)
    return Fail("the address must be one word, as IBBS.CFG or ROUTE.CFG writes it");
  ExtraSettings extra;
  std::vector<std::string> lines;
  if (!ReadForCommand(extra, lines)) return 1;
  // The address's TRUST line is replaced.
  std::vector<std::string> kept;
  // Drops the lines that TakeLine would call a second TRUST line for this address. Comments stay,
  // as their first word is not TRUST. The new line goes to the end of the file, so a replaced
  // entry changes its place.
  for (const std::string& line : lines) {
    std::vector<std::string> words = Words(line);
    if (words.size() >= 2 && dos::UpperCase(words[0]) == "TRUST" && SameAddress(words[1], address)) continue;
    kept.push_back(line);
  }
  kept.push_back("TRUST " + address + " " + PublicKeyText(key.PublicKey));
  if (int rc = WritePrivate(kExtraSettingsName, Joined(kept)); rc != dos::kOk)
    return Fail(std::string("cannot write LYNTER.CFG: ") + dos::ErrorMeaning(rc));
  dos::ConsoleWriteLine("Packets from " + address + " are taken in only when signed with " +
                        PublicKeyText(key.PublicKey) + ".");
  dos::ConsoleFlush();
  return 0;
}

// What a packet that waits in OUTZIP\ will carry once the files of OUTFILES\ are added to it: its
// members are unzipped into OUTZIP\.SIGN\, the files of OUTFILES\ copied over them, and the digest taken
// there. 0 or the error (logged).
int DigestAfterAdding(const LinkContext& link, const std::string& packet, std::string& digest) {
  const std::string scratch = link.Dirs.OutZipDir + ".SIGN\\";
  const std::string scratch_dir = scratch.substr(0, scratch.size() - 1);
  // Emptied first, so that files left by an interrupted run do not get into the digest.
  dos::EmptyDirectory(scratch_dir);
  dos::MakeDirectory(scratch_dir);
  const std::string with = "-E -O -S" + link.Config.ZipPassword + " " + packet + " " + scratch;
  // The same parameters without the password, which is the form the error line shows.
  const std::string without = "-E -O -S " + packet + " " + scratch;
  int rc = dos::kOk;
  std::string problem = WordsProblem(with, {{"-E", "-E"},
                                            {"-O", "-O"},
                                            {"-S" + link.Config.ZipPassword, "the zip password"},
                                            {packet, "the packet path"},
                                            {scratch, "the directory"}});
  uint8_t exit_code = 0;
  // If the words have a problem, the archiver is not started and the nonzero 87 leads into the
  // failure branch, where the log gives the problem's text instead of error numbers.
  uint16_t dos_error = problem.empty() ? dosutil::RunArchiver("PKUNZIP.EXE", with, without, link.Config.ZipPassword,
                                                              "", exit_code)
                                       : 87;
  if (dos_error != 0 || exit_code != 0) {
    LogError("  Error reading " + packet + ", which the new files are added to (PKUNZIP.EXE " + without +
             "): " + (problem.empty() ? DosErrorText(dos_error) + ", " + PkunzipErrorText(exit_code) : problem));
    rc = dos::kGeneralFailure;
  }
  // After a failed unzip the list is empty and nothing is copied. A copy that fails does not stop
  // the others, but rc stays an error and no digest is taken. Copying after unzipping matters: a
  // new file must win over the member of the same name.
  for (const std::string& name : rc == dos::kOk ? PacketFiles(link.Dirs.OutFilesDir) : std::vector<std::string>{}) {
    dosutil::CopyCode copied = dosutil::CopyFile(link.Dirs.OutFilesDir + name, scratch + name);
    if (copied != dosutil::kCopied) rc = dos::kGeneralFailure;
  }
  if (rc == dos::kOk) rc = ContentDigest(scratch, PacketFiles(scratch), digest);
  // Reached on success and on failure alike, since nothing above returns early; the unpacked files
  // hold what the password protects.
  dos::EmptyDirectory(scratch_dir);
  dos::RemoveDirectory(scratch_dir);
  return rc;
}

}  // namespace

int ReadExtraSettings(ExtraSettings& extra, std::string& problem) {
  extra = ExtraSettings{};
  std::vector<std::string> lines;
  if (int rc = ReadLines(lines); rc != dos::kOk) {
    problem = std::string("Error: LYNTER.CFG cannot be read: ") + dos::ErrorMeaning(rc);
    return -1;
  }
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string reason = TakeLine(lines[n], extra);
    if (!reason.empty()) {
      extra = ExtraSettings{};
      problem = "Error: Bad line " + std::to_string(n + 1) + " in LYNTER.CFG: " + reason;
      return static_cast<int>(n + 1);
    }
  }
  return 0;
}

// An unreadable file ends the program just as a bad line does; going on would mean running without
// the TRUST lines and the signing key.
void LoadExtraSettings(ExtraSettings& extra) {
  std::string problem;
  if (ReadExtraSettings(extra, problem) != 0) {
    LogError(problem);
    dos::Exit(1);
  }
  bool narrowed = false;
  if (dosutil::FileExists(kExtraSettingsName) && dos::MakeOwnerOnly(kExtraSettingsName, narrowed) == dos::kOk &&
      narrowed)
    LogLine(std::string(" ") + kExtraSettingsName + " holds the signing key and could be read by other users;" +
            " now only its owner may read it");
}

// The pointer leads into extra.Trusted and holds only until that list changes. Null means that no
// key is set for the address.
const TrustedKey* TrustedKeyFor(const ExtraSettings& extra, const std::string& address) {
  for (const TrustedKey& key : extra.Trusted) {
    if (SameAddress(key.Address, address)) return &key;
  }
  return nullptr;
}

std::string PublicKeyText(const std::string& public_key) { return Base64(public_key); }

bool ParsePublicKey(const std::string& text, std::string& public_key) {
  return FromBase64(text, kPublicKeyBytes, public_key);
}

// Gives an empty text for a seed of the wrong length or when libsodium cannot start. The expanded
// secret key is wiped, as only the public half is wanted.
std::string PublicKeyOf(const std::string& seed) {
  if (!SodiumReady() || seed.size() != kSeedBytes) return "";
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  sodium_memzero(sk, sizeof sk);
  return std::string(reinterpret_cast<const char*>(pk), sizeof pk);
}

// Two lines: the tag with the public key, then the 64-byte signature as 88 base64 characters.
// Ed25519 uses no random number when signing, so the same seed and digest give the same file.
std::string SignatureFile(const std::string& seed, const std::string& content_digest) {
  if (!SodiumReady() || seed.size() != kSeedBytes) return "";
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  const std::string message = SignedMessage(content_digest);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
  sodium_memzero(sk, sizeof sk);
  return std::string(kSignatureTag) + " " + Base64(std::string(reinterpret_cast<const char*>(pk), sizeof pk)) +
         "\r\n" + Base64(std::string(reinterpret_cast<const char*>(sig), sizeof sig)) + "\r\n";
}

// The key written in the file's first line is not consulted: the caller's key decides, or a packet
// could vouch for itself with a key of its own. Lines after the second are ignored.
bool SignatureGood(const std::string& sig_file, const std::string& content_digest, const std::string& public_key) {
  std::vector<std::string> lines = Lines(sig_file);
  // The key's length is checked here because libsodium reads 32 bytes from the pointer without
  // being told a length; the decoding below fixes the signature at 64 bytes for the same reason.
  if (lines.size() < 2 || public_key.size() != kPublicKeyBytes) return false;
  std::vector<std::string> head = Words(lines[0]);
  std::string sig;
  if (head.empty() || head[0] != kSignatureTag || !FromBase64(lines[1], crypto_sign_BYTES, sig)) return false;
  const std::string message = SignedMessage(content_digest);
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(public_key.data())) == 0;
}

int WriteSignature(const LinkContext& link, const std::string& packet, bool added_to) {
  const std::string path = link.Dirs.OutFilesDir + kSignatureFileName;
  std::string digest;
  int rc = added_to ? DigestAfterAdding(link, packet, digest)
                    : ContentDigest(link.Dirs.OutFilesDir, PacketFiles(link.Dirs.OutFilesDir), digest);
  std::string signature = rc == dos::kOk ? SignatureFile(link.Extra.SigningSeed, digest) : "";
  if (rc == dos::kOk && signature.empty()) rc = dos::kGeneralFailure;
  if (rc == dos::kOk) rc = dos::ReplaceWholeFile(path, signature);
  // After any failure the signature file is removed, so that one from an earlier packet does not
  // travel with new content.
  if (rc != dos::kOk) dos::Delete(path);
  return rc;
}

bool ReportSignature(int rc) {
  if (rc == dos::kOk) return true;
  LogError(std::string("  Error signing the packet: ") + dos::ErrorMeaning(rc) + "; it goes out unsigned.");
  return false;
}

bool SignOutFiles(const LinkContext& link, const std::string& packet, bool added_to) {
  if (link.Extra.SigningSeed.empty()) {
    const std::string path = link.Dirs.OutFilesDir + kSignatureFileName;
    if (dosutil::FileExists(path)) dos::Delete(path);
    return true;
  }
  LogLine(" Signing the packet (" + std::string(kSignatureFileName) + ")");
  return ReportSignature(WriteSignature(link, packet, added_to));
}

bool IsKeyWord(const std::string& word) {
  const std::string upper = dos::UpperCase(word);
  return upper == "KEYGEN" || upper == "TRUST";
}

// Needs a command word after the program name, as args[0] is read without a test; IsKeyWord tells
// which words belong here. Anything but KEYGEN is handled as TRUST.
int KeyMain(int argc, const char* const* argv) {
  dos::SetProgramName("lynter");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  const std::string word = dos::UpperCase(args[0]);
  // The counts include the command word: 1 for KEYGEN alone, 3 for TRUST with address and key.
  // Wrong usage is answered before the lock, which can take ten minutes to give up.
  if (word == "KEYGEN" && args.size() != 1) return KeyUsage("KEYGEN takes nothing more");
  if (word == "TRUST" && args.size() != 3) return KeyUsage("TRUST takes an address and a public key");
  LockGameDirectory();  // not beside a run, which reads LYNTER.CFG once at its start
  return word == "KEYGEN" ? KeyGen() : Trust(args[1], args[2]);
}

}  // namespace transport
