// The host layer: every DOS service the programs use, mapped onto Linux.
//
// Nothing outside dos/ talks to the host directly. Above this header the code speaks DOS: paths with
// backslashes and drive C:, 8.3 names, DOS error numbers, CR LF text files. docs/HOST.md describes the
// mapping for sysops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dos {

// ---------------------------------------------------------------------------------------------
// Error numbers. Every host failure becomes one of these through one table (ErrorFromErrno).
enum : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kBadEnvironment = 10,
  kBadFormat = 11,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kDiskReadError = 100,   // run-time error: read failed or ran short where a whole record was expected
  kDiskWriteError = 101,  // run-time error: write failed or the disk is full
};

enum class Operation { Open, Create, Read, Write, Seek, Close, Delete, Rename, MakeDir, RemoveDir, Other };

// The DOS error number for a host errno in the context of an operation.
int ErrorFromErrno(int host_errno, Operation op, bool parent_exists = true);

// Short English meaning of a DOS error / run-time error number ("file not found", "disk write error").
const char* ErrorMeaning(int code);

// The program name used in run-time error reports ("lynter", "lau"). Set once by main.
void SetProgramName(const std::string& name);
const std::string& ProgramName();

// The host's text for an errno value, in the lower case of the DOS messages ("no space left on device").
std::string HostReason(int host_errno);
// The host errno behind the last error number `code` that the layer gave, when it came from the host
// (a full disk behind the 5 of a file that cannot be made); 0 otherwise.
int HostErrorOf(int code);

// The options that every program takes anywhere on its command line: --help or -h, and --version.
enum class StandardOption { None, Help, Version };
StandardOption FindStandardOption(int argc, const char* const* argv);
// "<program> (Orbalon link kit) <version>".
std::string VersionLine();
// Called first thing by a program's main: with --help or -h writes `help` to standard output, with
// --version the version line, and ends the program with exit code 0 before anything is read or made.
// Returns when neither option is given.
void TakeStandardOptions(int argc, const char* const* argv, const std::string& help);

// A file failure that nothing handles: one line on standard error, then exit with the number.
//   lynter: run-time error 101 (disk write error) writing WINNERS.ORB
// `operation` is a verb phrase such as "reading", "writing", "opening", "closing".
[[noreturn]] void RunTimeError(int code, const std::string& operation, const std::string& file);

// Calls RunTimeError when code is not 0.
void Check(int code, const std::string& operation, const std::string& file);

// Flushes console output and ends the program.
[[noreturn]] void Exit(int code);
// A test hook: called by Exit (after the flush and the removal of temporaries) with the exit code; a fuzz
// target uses it to end one input instead of the process. It must not return normally.
void SetExitHook(void (*hook)(int code));

// ---------------------------------------------------------------------------------------------
// Paths. Drive C: is the host root; both separators; components looked up case-insensitively
// (exact name first, then the first entry in byte order that matches ignoring case).

// The longest path text the host layer takes (it keeps host paths under the host's own limit). The
// programs' DOS limits of 79 and 67 characters do not apply to host paths: no peer ever sees them.
constexpr size_t kMaxPathText = 4000;

// While a LookupScope lives, look-ups are answered from one listing per directory instead of asking the
// host each time; the listings are kept true by the program's own creates, renames and deletes, and
// checked again after a program it runs may have changed them (docs/HOST.md, "Look-ups during a run").
// The program search's findings are kept too. A run holds one from start to end, in the one current
// directory it was started in; without one every look-up asks the host.
struct LookupScope {
  LookupScope();
  ~LookupScope();
  LookupScope(const LookupScope&) = delete;
  LookupScope& operator=(const LookupScope&) = delete;
};

// How many programs this process has run (and runs of another process it waited for at the run lock)
// so far: whoever keeps something it learnt of the disk compares it to know when another program may
// have changed that.
uint64_t ProgramsRun();
// Of those, the programs that may have changed the directory of this DOS path: a program known to change
// only the directories it names (the kit's own archivers, see ExecOptions) counts for those alone.
uint64_t ProgramsRun(const std::string& dos_path);

// Maps a DOS path (absolute, drive-relative or relative to the current directory) to a host path.
// Components that exist are given their host spelling; a missing last component is kept as written.
// Results: 0; 15 for a drive other than C:; 3 when a directory in the middle does not exist or is not a
// directory; 3 for an empty path.
int ToHostPath(const std::string& dos_path, std::string& host_path);

// The current directory as DOS sees it: "C:" + host directory with '/' turned into '\' ("C:\srv\bbs").
// The root gives "C:\".
std::string CurrentDirectory();

// Creates one directory (0755, less the umask). 0, 3 parent missing, 5 exists or no permission.
int MakeDirectory(const std::string& dos_path);

// Removes everything in a directory, hidden files and subdirectories included (a work directory that
// belongs to the program alone). 0, 3 (no such directory), or the first error met.
int EmptyDirectory(const std::string& dos_path);

// Removes an empty directory. 0, 3, 5.
int RemoveDirectory(const std::string& dos_path);

// A command-line argument that names a file, in host or DOS form, as a DOS path: '/' becomes '\', and an
// absolute host path gets "C:" in front ("/srv/ftn/in/*.ZIP" -> "C:\srv\ftn\in\*.ZIP"). Case is kept.
std::string ArgumentToDosPath(const std::string& arg);

// True for a valid 8.3 name: 1..8 characters, optionally '.' and 1..3 more, no blank, no second dot, none
// of + = / [ ] " : ; , ? * < > | and no control characters or backslash.
bool IsValid83Name(const std::string& name);

// DOS wildcard match of a pattern against an 8.3 name, fields matched separately: '?' matches one
// character or the end of its field, '*' the rest of its field; "*.*" matches every name; "*" alone
// matches names without extension. Letter case is ignored.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// ---------------------------------------------------------------------------------------------
// Attributes, dates and times.
enum Attribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// Directory as on the host; read-only when the owner lacks write permission; hidden when the name
// begins with a dot; archive on every regular file; never system or volume. 0, 2, 3.
int GetAttributes(const std::string& dos_path, uint8_t& attributes);
// Whether a name exists, and whether it is a directory: what GetAttributes tells of it without the
// attribute bits, so that a run's listings answer it without asking the host. 0, 2, 3.
int GetKind(const std::string& dos_path, bool& directory);

// Local calendar time as DOS gives it. day_of_week 0 is Sunday.
struct DateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int day_of_week = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// The packed 16-bit DOS date and time words (seconds in units of two).
uint16_t PackDate(const DateTime& t);
uint16_t PackTime(const DateTime& t);
DateTime UnpackDateTime(uint16_t date, uint16_t time);

// A file's last-write time in local time. 0, 2, 3.
int GetFileTime(const std::string& dos_path, DateTime& t);
// Sets a file's last-write time (local time). 0, 2, 3, 5.
int SetFileTime(const std::string& dos_path, const DateTime& t);

// The local calendar time of a moment given in seconds since 1970 (as archives and host tools keep it).
DateTime LocalDateTime(int64_t seconds);

// The clock: host local time. Tests may replace it; an empty function restores the host clock.
DateTime Now();
void SetClock(std::function<DateTime()> clock);

// ---------------------------------------------------------------------------------------------
// Files. A File is a move-only holder of an open handle; it closes silently when destroyed.
enum class Access { Read, Write, ReadWrite };
enum class SeekFrom { Start, Current, End };

struct File {
  int handle = -1;
  std::string name;  // the DOS path it was opened by, for reports
  uint64_t device = 0, inode = 0;  // which host file it is, once StillNamed has asked
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();
  bool IsOpen() const { return handle >= 0; }
};

// Opens an existing file. Write access to a read-only file gives 5; a directory gives 5.
int Open(const std::string& dos_path, Access access, File& file);
// Creates a file or truncates an existing one, open for reading and writing. Never executable
// (0666 less the umask). 0, 3, 4, 5.
int Create(const std::string& dos_path, File& file);
// Opens a file for reading and appending: every write lands at the end of the file, also after another
// program has written to it. A file that does not exist is created (`created` is then set); one that
// exists is never emptied. 0, 3, 4, 5 (also for a directory or a read-only file).
int OpenForAppend(const std::string& dos_path, File& file, bool& created);
// True when the DOS path the file was opened by still names that file: it was not deleted, renamed away
// or replaced by another file of that name meanwhile.
bool StillNamed(File& file);
// Reads up to n bytes; got is 0 at the end of the file. 0 or an error number (30 for EIO).
int Read(File& file, void* buffer, size_t n, size_t& got);
// Writes n bytes. A full disk makes the write short (put < n) and still gives 0, as DOS does.
int Write(File& file, const void* buffer, size_t n, size_t& put);
// Moves the file position; pos receives the new position.
int Seek(File& file, int64_t offset, SeekFrom from, int64_t& pos);
// Size of an open file.
int Size(File& file, int64_t& size);
// Cuts an open file to the given size (it must be open for writing). 0 or an error number.
int Truncate(File& file, int64_t size);
// Closes the handle. 0 or an error number; the File is closed either way.
int Close(File& file);

// Deletes a file (not a directory). 0, 2, 3, 5 (read-only: the owner lacks write permission).
int Delete(const std::string& dos_path);
// Renames or moves a file within the drive. 0, 2, 3, 5, 17.
int Rename(const std::string& from, const std::string& to);
// Renames a file onto a name that may exist, replacing it in one step (the host's rename): readers see the
// old file or the new one. 0, 2, 3, 5 (the target is a directory or no permission), 17.
int RenameOver(const std::string& from, const std::string& to);
// True when both paths name the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// Atomic replacement: the new contents go to a temporary file (its name begins with a dot) in the
// target's directory; Commit flushes it to disk and renames it over the target, so readers see the old
// file or the new one, never half of one. Abandon (or destruction without Commit) removes the temporary.
struct Replacement {
  File file;
  std::string temp_host;
  std::string target_host;
  bool failed = false;  // set by WriteReplacement when a write was short or failed
  bool unnamed = false;  // begun by BeginCreate: the file has no name until Commit gives it the target's
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();
};
// 0, 3 (directory missing), 5 (no permission to create in the directory). With owner_only the new
// file may be read and written by its owner only (for files holding secrets); otherwise it keeps the
// permissions of the file it replaces.
int BeginReplace(const std::string& dos_path, Replacement& r, bool owner_only = false);
// The same for a name that is not expected to exist: the file is made without any name in the target's
// directory (no temporary name, none left behind by a crash) and takes the target's name at Commit. What
// has that name by then is replaced as with BeginReplace (which is also what is used where the file system
// has no unnamed files, or a file of that name exists already).
int BeginCreate(const std::string& dos_path, Replacement& r, bool owner_only = false);
// Writes all of n bytes or fails: 0, or 101 for a short write (disk full) / 29 for an I/O error.
// (Unlike Write on a File, which gives 0 and a short count, and leaves the judgement to the caller.)
int WriteReplacement(Replacement& r, const void* buffer, size_t n);
int WriteReplacement(Replacement& r, const std::string& bytes);
// Flush, sync, rename. 0, or an error number; on failure the target is untouched and the temp removed.
// With `unsynced` the contents are not flushed first (nor the directory after the rename), and the file
// stays open in `unsynced`: for a program that writes many files and then makes them durable in one pass
// (SyncFile and Close of each, then SyncDirectory, or SyncFileSystem), so that the file system commits its
// journal once for many of them instead of twice for each.
int Commit(Replacement& r, File* unsynced = nullptr);
// Renames at once, and leaves the file's sync and its directory's to the group.
struct SyncGroup;
int Commit(Replacement& r, SyncGroup& later);
// Commits several replacements with one pass of syncs: every contents is handed to the disk, then all
// are synced side by side, then they are renamed in order, then each directory is synced once. Each name thus shows
// its old file or the whole new one, and the file system commits its journal about once for all of
// them instead of twice for each. 0, or the error number; `renamed` gives how many took their names,
// in order: none after a failed write or sync (all are abandoned), the ones before a failed rename
// (the rest are abandoned). For replacements begun with BeginReplace.
int CommitAll(const std::vector<Replacement*>& rs, size_t& renamed);
void Abandon(Replacement& r);
// Hands what was written to an open file to the disk without waiting for it, so that a later sync finds
// it written (the write overlaps what the program does next). Changes nothing a reader sees.
void StartWriteBack(File& file);
// Sets the last-write time of an open file, as SetFileTime does by name (a file being written, before it
// takes its name). 0 or an error number.
int SetFileTime(File& file, const DateTime& t);

// Durability of a step that other steps rely on. SyncFile makes a file's contents durable (the open
// handle, or a file by its name, such as a packet another program wrote); SyncDirectory makes the names
// created, renamed or deleted in a directory durable. A file system that cannot sync is no failure.
// 0, or 29 (I/O error) / 101 (disk full); by name also 2, 3, 5.
int SyncFile(File& file);
int SyncFile(const std::string& dos_path);
// Steps made durable together: files whose syncs were left for later (held open here) and directories
// whose names changed. SyncTogether syncs all of them side by side (one flush of the disk then serves
// several), so that a step which relies on them waits once instead of once for each. Until then a crash
// may leave any of them old, empty or half written: only for files that nothing relies on before the
// group is synced, such as the copies a run prepares in a directory of its own.
struct SyncGroup {
  std::vector<File> files;
  std::vector<std::string> host_dirs;
};
// A file another program wrote, by name. 0, or why it could not be opened (2, 3, 5).
int AddFile(SyncGroup& group, const std::string& dos_path);
// 0, or 3 when the path cannot be a directory's.
int AddDirectory(SyncGroup& group, const std::string& dos_dir);
// 0, or the first error; every file is closed and the group emptied either way.
int SyncTogether(SyncGroup& group);
// SyncTogether of many open files and the directory that holds their names.
int SyncFiles(std::vector<File>& files, const std::string& dos_dir);
int SyncDirectory(const std::string& dos_dir);
// Everything written to the file system that holds the directory (contents and names alike) reaches the
// disk: one flush for a great many files, where a sync of each costs one journal commit each (but it
// also writes what other programs left unwritten on that file system).
int SyncFileSystem(const std::string& dos_dir);

// Removes the temporary files that replacements of programs which have ended left in a directory (after
// a crash or a power cut): hidden names of the form BeginReplace gives, of no running process. Nothing
// else is touched. Gives the number removed.
int RemoveStaleTemporaries(const std::string& dos_dir);

// Creates a file, or truncates an existing one, that only its owner may read and write (also when it
// existed with wider permissions), open for reading and writing. 0, 3, 4, 5. (For files holding secrets.)
int CreatePrivate(const std::string& dos_path, File& file);
// Takes every permission of the group and of others off a file or a directory (one holding secrets),
// so that only its owner may use it; `narrowed` tells whether anything was taken. 0, 2, 3, 5.
int MakeOwnerOnly(const std::string& dos_path, bool& narrowed);
// Takes every execute permission off a file. 0, 2, 3, 5.
int ClearExecute(const std::string& dos_path);

// What this user may do with a file or directory, for reports that look before anything is run.
struct PathFacts {
  bool exists = false;
  bool directory = false;
  bool readable = false;       // this user may read it (list it, for a directory)
  bool writable = false;       // this user may write it (create and delete in it, for a directory)
  bool others_may_read = false;  // its group or everyone else may read it
  int64_t size = 0;
  DateTime time;               // last-write time, local
  std::string host_path;
};
// 0 with the facts of an existing entry (a symbolic link is followed); 2 or 3 when there is none.
int Inspect(const std::string& dos_path, PathFacts& facts);

// Reads a whole file into memory. 0, 2, 3, 5, 30.
int ReadWholeFile(const std::string& dos_path, std::string& bytes);
// Replaces a file atomically with the given bytes. 0 or an error number; the old file stays on failure.
int ReplaceWholeFile(const std::string& dos_path, const std::string& bytes);
// The same with its syncs left to the group.
int ReplaceWholeFile(const std::string& dos_path, const std::string& bytes, SyncGroup& later);

// One run at a time. An advisory lock (flock) on a lock file, created when missing. The kernel releases
// the lock when the process ends, however it ends, so a crashed run never blocks the next one. A lock
// held by the parent process counts as taken: a program that a run starts works under the run's lock
// (the holder puts its process number into the environment as ORB_LOCK_HOLDER).
struct RunLock {
  int handle = -1;
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();
};
// Waits up to wait_ms (polling, through Sleep) for the lock. 0 when taken; 5 when another process still
// holds it after the wait; 3 when the directory is missing. A lock file that cannot be written (another
// user's) is locked read-only; in a directory where it cannot be created at all (nothing can change
// there) the lock is not needed and 0 is given.
int TakeRunLock(const std::string& dos_path, int wait_ms, RunLock& lock);
void ReleaseRunLock(RunLock& lock);

// Waits up to wait_ms (polling, through Sleep) until no program holds the file open for writing. True
// once none does; false after the wait, and at once where the host cannot tell (a file system without
// leases, a file that belongs to another user).
bool WaitUntilNoWriter(const std::string& dos_path, int wait_ms);

// A program started by root in a directory that belongs to another user (a sysop's first try by hand,
// before the BBS user's crontab takes over) works as that user from here on: the owner's user id, its
// group and supplementary groups when the system knows the user, else the directory's group alone. So
// nothing the run makes belongs to root, and the BBS user's later runs can go on with it. Nothing is
// done for other users or for a directory that root owns. 0, or the host's errno when the switch failed
// (the caller ends the program: it must not go on as root half-switched).
int ActAsOwnerOf(const std::string& dos_dir);

// ---------------------------------------------------------------------------------------------
// Directory search. Only entries with valid 8.3 names are visible, reported upper-cased, in byte
// order of their host names. The attribute mask works as in DOS: plain files (read-only and archive
// included) always match; hidden, system and directory entries match only when their bit is in the mask.
struct FindData {
  std::string name;  // upper-cased 8.3 name
  uint8_t attributes = 0;
  uint32_t size = 0;
  DateTime time;
  // Search state.
  std::vector<std::string> pending;  // host names still to report
  std::string host_dir;
  std::string pattern;
  uint8_t mask = 0;
};
// 0 with the first match in data; 2 or 18 when nothing matches; 3 when the directory does not exist.
int FindFirst(const std::string& dos_pattern, uint8_t attribute_mask, FindData& data);
// 0 with the next match; 18 when there are no more.
int FindNext(FindData& data);

// ---------------------------------------------------------------------------------------------
// Text files as the run time reads and writes them.
// Reading: a line ends at CR LF, a lone CR or a lone LF; Ctrl-Z ends the file; reading past the end
// gives empty lines. (What the programs write ends every line with CR LF; they build the bytes and
// write them whole, with ReplaceWholeFile or Write.)
struct TextReader {
  File file;
  std::string buffer;
  size_t pos = 0;
  bool at_end = false;  // no more bytes (end of file or Ctrl-Z seen)
  int error = 0;        // first read error, if any
};
int OpenText(const std::string& dos_path, TextReader& reader);
// True when nothing is left to read (end of file or Ctrl-Z); false while a read error waits to be
// reported by the next ReadLine or ReadToken.
bool Eof(TextReader& reader);
// Reads one line; a longer line than max_length is cut and the rest of the line skipped.
// Returns 0 or a read error number. Past the end: an empty line and 0.
int ReadLine(TextReader& reader, std::string& line, size_t max_length = 255);
// The character stream under the line rules, for readers with rules of their own: the next byte
// (0..255) without taking it or taken; -1 at the end of the file, at a Ctrl-Z, or after a read error.
int PeekChar(TextReader& reader);
int GetChar(TextReader& reader);
// The first read error since the last ReadLine, ReadToken or TakeReadError, and 0 from then on.
int TakeReadError(TextReader& reader);
// Free-format number token: blanks and line ends before it are skipped; the token is the following
// run of non-blank characters (up to the end of its line); the rest of the line is skipped. Empty at
// the end of the file.
int ReadToken(TextReader& reader, std::string& token);

// ---------------------------------------------------------------------------------------------
// Programs and the environment.

// The program search: the name as given (relative to the current directory), then each directory of
// the host PATH (':'-separated, empty entries skipped). In each place the name is looked up ignoring case;
// a name ending in .EXE or .COM also tries its base name in lower case. Only regular files the user may
// execute count. 0 with the host path, or 2 when nothing was found.
int FindProgram(const std::string& name, std::string& host_path);

// The command interpreter that ExecCommand runs: COMSPEC, else SHELL, a path or a name found as a program.
// 0 with its host path; 2 when neither is set or it is not found; 5 when a path names no executable.
int FindCommandInterpreter(std::string& host_path);

// A batch file as ExecCommand finds it: the program search, but any readable regular file counts (the
// interpreter reads it). 0 with the host path, or 2.
int FindBatchFile(const std::string& name, std::string& host_path);

// Splits a parameter text at blanks and tabs into arguments, as a DOS C run time splits its tail.
std::vector<std::string> SplitParameters(const std::string& params);

// Runs a program: search, parameter text split into arguments (of any length the host takes), wait.
// Returns the DOS error of the start (0 started, 2 not found, 5 no permission, 8 no memory, 11 not an
// executable); exit_code is the child's status, 128 + s when killed by signal s. No shell is involved.
// The current directory is the same afterwards.
int Exec(const std::string& name, const std::string& params, int& exit_code);

// What a program started by Exec gets beside its parameter text.
struct ExecOptions {
  // A secret (a password) handed over without the command line or the environment: it is written into a
  // pipe whose reading end the child inherits as descriptor 3, and kSecretVariable names that
  // descriptor. Only the user (and root) can reach a process's descriptors. Empty: none.
  std::string secret;
  // The child's standard output goes to this file (created or emptied; owner only), for a caller that
  // reads what the program reported; 3 when it cannot be named. Empty: inherited.
  std::string output_file;
  // The directories (DOS paths) that the program may change, when it is known to change no other: after
  // it, only what was learnt of these is checked again (and the output file is known to be there).
  // Empty: it may change anything.
  std::vector<std::string> changes;
};
constexpr const char* kSecretVariable = "ORB_SECRET_FD";
int Exec(const std::string& name, const std::string& params, int& exit_code, const ExecOptions& options);
// Exec of a program that FindProgram has found: its host path.
int ExecFound(const std::string& host_path, const std::string& params, int& exit_code, const ExecOptions& options);

// In a program started with a secret: reads it from the descriptor that kSecretVariable names, to its
// end, and closes the descriptor; the variable is removed from the environment either way. 0 with the
// secret; 2 when no secret was handed; 6 when the variable names no pipe that can be read.
int TakeInheritedSecret(std::string& secret);

// True when the program at host path `host_path` lies in the same directory as the running program: the
// kit's programs are built and installed together.
bool IsBesideThisProgram(const std::string& host_path);

// COMSPEC /C line: the interpreter is COMSPEC, else SHELL, else the start fails with 2. A first word
// ending in .BAT is searched like a program and run as "interpreter BATCHFILE word2 word3 ..."; any
// other first word is run as Exec runs it. Words are split at blanks; no shell parses the line.
int ExecCommand(const std::string& line, int& exit_code);

// ---------------------------------------------------------------------------------------------
// Console, speaker, pauses.

// Console output to standard output, in order.
void ConsoleWrite(const std::string& text);
void ConsoleWriteLine(const std::string& text);  // text + '\n'
void ConsoleFlush();
// One line on standard error, after the console output written so far.
void ErrorWriteLine(const std::string& text);

bool StdoutIsTerminal();
bool HasControllingTerminal();

// Every wait goes through Sleep; tests replace it (an empty function restores the real one).
void Sleep(int milliseconds);
void SetSleep(std::function<void(int)> sleeper);

// The alarm tone: a BEL to the controlling terminal, then 500 ms — only with a controlling terminal.
void Beep();
// A pause that only happens when standard output is a terminal.
void PauseAtTerminal(int milliseconds);

}  // namespace dos
