// Signed packets. The zip password and the key file keep out whoever lacks the password, but anyone who
// has it (every sysop of the network) can write a packet that names any sender. A BBS may therefore sign
// each packet it sends with its Ed25519 key, and a BBS that holds the sender's public key refuses packets
// from that sender that are unsigned or badly signed.
//
// The signature travels as one more member of the packet, IBBS.SIG (two CR LF lines: "ED25519 " and the
// signer's public key, then the signature, both in base64). It covers what the packet carries: every
// member's name and contents (ContentDigest, digest.h), IBBS.KEY included and IBBS.SIG itself left out.
// Since the key names sender and receiver, a signed packet cannot be passed off as another BBS's or be
// delivered to another node. A DOS BBS ignores the member: no pattern of its inbound runs takes *.SIG, and
// INFILES\ is emptied at the end of every run.
//
// LYNTER.CFG, in the game directory, holds what this kit adds to IBBS.CFG's six lines; DOS programs never
// read it, and the hub's IBBS.CFG merge never carries it. CR LF lines, words in any letter case; empty
// lines and lines beginning with a semicolon are skipped:
//   SIGN <secret key>        this BBS signs every packet it sends (written by "lynter KEYGEN")
//   TRUST <address> <key>    packets from this address must carry its signature (on a node: the hub's
//                            address, IBBS.CFG line 1; on the hub: a node's address of ROUTE.CFG)
//   DOSHUB YES               (node) the hub is a DOS program, which passes on each node's key: hub files
//                            are taken from a packet whose key names this BBS as receiver (line 3),
//                            whoever its line 2 names. NO, the default, takes them only from a key that
//                            names the hub as sender.
// The file holds the secret key and is kept readable and writable by its owner only.
#pragma once

#include <string>

#include "link/transport/settings.h"

namespace transport {

inline constexpr const char* kExtraSettingsName = "LYNTER.CFG";
inline constexpr const char* kSignatureFileName = "IBBS.SIG";

// Reads LYNTER.CFG into extra (all empty when there is none). 0, or the number of the first bad line with
// the reason in problem (a secret is never quoted); -1 when the file cannot be read.
int ReadExtraSettings(ExtraSettings& extra, std::string& problem);

// At start-up: ReadExtraSettings, ending the program with exit code 1 and one line after a bad line. A
// LYNTER.CFG that others may read is narrowed to its owner, with a log line (as IBBS.CFG is).
void LoadExtraSettings(ExtraSettings& extra);

// The key of a trusted peer for this address (SameAddress), or nullptr.
const TrustedKey* TrustedKeyFor(const ExtraSettings& extra, const std::string& address);

// A public key as it is shown and written: base64 of its 32 bytes. Parse gives false for anything else.
std::string PublicKeyText(const std::string& public_key);
bool ParsePublicKey(const std::string& text, std::string& public_key);

// The public key of a signing seed.
std::string PublicKeyOf(const std::string& seed);

// After the key file is written into OUTFILES\ for the packet (a full path): when this BBS signs, writes
// OUTFILES\IBBS.SIG over everything else in OUTFILES\ (one log line), and when added_to (the packet
// waits in OUTZIP\ already and the files are added to it) over what the packet will hold afterwards;
// otherwise removes an IBBS.SIG left there. False when the files could not be read or the signature not
// written (logged): the packet then goes out without a good signature.
bool SignOutFiles(const LinkContext& link, const std::string& packet, bool added_to);
// SignOutFiles in two halves, for a caller that makes the signatures first and logs them later:
// WriteSignature makes OUTFILES\IBBS.SIG (this BBS signs) without a word and gives 0 or the error (an
// IBBS.SIG that could not be made is removed); ReportSignature logs what SignOutFiles logs for that
// outcome and gives SignOutFiles's result.
int WriteSignature(const LinkContext& link, const std::string& packet, bool added_to);
bool ReportSignature(int rc);

// The signature of content (a ContentDigest) as IBBS.SIG holds it.
std::string SignatureFile(const std::string& seed, const std::string& content_digest);

// True when sig_file (the bytes of IBBS.SIG) holds a good signature of content_digest by public_key.
bool SignatureGood(const std::string& sig_file, const std::string& content_digest, const std::string& public_key);

// The sysop's commands (before any run's start-up, under the run lock):
//   lynter KEYGEN                       makes this BBS's signing key (kept when there is one) and shows
//                                       the line to run on the other side
//   lynter TRUST <address> <public key> requires packets from the address to be signed with the key
// True for the two words, in any letter case.
bool IsKeyWord(const std::string& word);
// The whole command, argv[1] being one of the words. Gives the exit code.
int KeyMain(int argc, const char* const* argv);

}  // namespace transport
