// The link settings of this BBS (IBBS.CFG) and the directories through which packets pass.
//
// IBBS.CFG holds six lines, read in this order into LinkConfigRecord:
//   1 ToAddress     address of the BBS that packets go to (the hub, on a node)
//   2 SendFilename  base name of the outbound packet: a bare DOS name of 1 to 8 characters
//   3 InboundDir    an existing directory (upper-cased, ends in a backslash)
//   4 ZipPassword   password of the packets and first line of every key file (kept exactly as written)
//   5 LogFile       the activity log (upper-cased); empty: log lines go to the screen
//   6 FromAddress   address of this BBS
// The first bad or missing line stops the program with exit code 1 and a one-line message.
#pragma once

#include <string>
#include <vector>

namespace transport {

// The six link settings, each a text of at most 255 characters (the paths of lines 3 and 5 of any length
// the host allows); all empty until IBBS.CFG is read.
struct LinkConfigRecord {
  std::string ToAddress;
  std::string SendFilename;
  std::string InboundDir;
  std::string ZipPassword;
  std::string LogFile;
  std::string FromAddress;
};

// The game directory (current directory at start-up, with drive and trailing backslash) and the four work
// directories below it, each ending in a backslash.
struct WorkDirsRecord {
  std::string GameDir;
  std::string OutFilesDir;
  std::string InFilesDir;
  std::string OutZipDir;
  std::string InZipDir;
};

// A peer whose packets must carry its signature (a TRUST line of LYNTER.CFG, signing.h).
struct TrustedKey {
  std::string Address;
  std::string PublicKey;  // 32 bytes
};

// This BBS's settings beyond IBBS.CFG's six lines, from LYNTER.CFG (signing.h); all empty without it.
struct ExtraSettings {
  std::string SigningSeed;           // 32 bytes: this BBS signs what it sends; empty: it does not
  std::vector<TrustedKey> Trusted;   // whose packets must be signed, and with which key
  bool DosHub = false;               // the hub passes on the nodes' keys, as the DOS program does
};

// The settings of one run, loaded once at start-up and passed to whoever needs them; nothing changes them
// afterwards. Config.ToAddress and Config.SendFilename are the hub's on a node; a broadcast passes each
// node's address and packet name to the send instead. Config.FromAddress is always this BBS's own address.
struct LinkContext {
  LinkConfigRecord Config;
  WorkDirsRecord Dirs;
  ExtraSettings Extra;
};

// The configuration file name and the messages of its lines.
inline constexpr const char* kLinkConfigName = "IBBS.CFG";
inline constexpr const char* kLinkConfigNotFound = "IBBS.CFG not found!";
extern const char* const kLinkConfigLineMessages[7];  // [1] .. [6]; [0] unused
// The report of a bad line: the line's message, then what is wrong with the value as the line holds it
// ("Error: Bad Inbound directory in IBBS.CFG line 3: /x/y does not exist").
std::string LinkConfigLineMessage(int line, bool missing, const std::string& raw, const std::string& value);

// Sets OutFilesDir "OUTFILES\", InFilesDir "INFILES\", OutZipDir "OUTZIP\", InZipDir "INZIP\". Called at
// the very start of the program. (Both screen output modes write to standard output on this host.)
void SetWorkDirNames(LinkContext& link);

// GameDir from the current directory; ReadLinkConfig; the run lock (LockGameDirectory); LYNTER.CFG
// (LoadExtraSettings); NormaliseDirNames; CreateWorkDirs; RemoveStaleTemporaries. Ends the program with
// exit code 1 after a bad line of IBBS.CFG or of LYNTER.CFG.
void LoadLinkSettings(LinkContext& link);

// Reads and checks IBBS.CFG into config. Returns with all six fields set, or with none set when the file
// does not exist ("IBBS.CFG not found!" reported), or ends the program with exit code 1 after the message
// of the first bad line.
void ReadLinkConfig(LinkConfigRecord& config);

// The checking part of ReadLinkConfig without the ending: reports as ReadLinkConfig does and gives 0 when
// all six lines passed, the number (1 to 6) of the first bad or missing line, or -1 when there is no
// IBBS.CFG. Once line 5 has passed, config.LogFile is set, and a run's log that reads this config
// (ActivityLog) writes to that file.
int ReadLinkConfigLines(LinkConfigRecord& config);

// One line of IBBS.CFG checked as the reading checks it: the value in the form it is kept in (upper-cased,
// a backslash added, as the line's rule says), and when it fails, why, in words ("the directory does
// not exist"). missing: the file ended before the line.
struct LinkLineCheck {
  std::string value;
  bool good = false;
  std::string reason;
};
LinkLineCheck CheckLinkConfigLine(int line, const std::string& text, bool missing);

// How much of a line is read.
size_t LinkConfigLineLength(int line);

// What a line holds, as its message names it ("Inbound directory" for line 3).
const char* LinkConfigLineName(int line);

// Line n of IBBS.CFG (from 1), as much of it as the reading of the file takes; empty when the file or
// the line cannot be read.
std::string LinkConfigLine(int n);

// The activity log that line 5 of IBBS.CFG names, when the file and that line can be read and the name is
// usable; empty otherwise. A configuration error found before the log is set (a bad ORB.CFG, a bad early
// line of IBBS.CFG) is written there too, where the sysop looks.
std::string LogFileOfLine5();

// Upper-cases OutFilesDir, InFilesDir, OutZipDir, InZipDir, InboundDir and GameDir and gives each a
// trailing backslash (at most 67 characters).
void NormaliseDirNames(LinkContext& link);

// Creates InboundDir, InFilesDir, OutFilesDir, OutZipDir and InZipDir where they are missing. Failures are
// not reported here.
void CreateWorkDirs(const LinkContext& link);

}  // namespace transport
