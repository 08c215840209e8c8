// Helpers shared by the host layer's own files. Not for use outside dos/.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"

namespace dos::detail {

// A host time as local calendar time, and the attributes DOS gives a host directory entry.
DateTime FromHostTime(time_t t, long nsec);
uint8_t AttributesOf(const std::string& host_name, const struct stat& st);

// Remembers that a host error gave this DOS error number, for the run-time error report. Called by
// ErrorFromErrno, and where a host error is turned into a short write instead (a full disk).
void NoteHostError(int code, int host_errno);

// A look-up of host name `host` (stat, lstat, access, opendir, readdir) that failed with errno `e`. That
// the name is not there, or may not be reached, is an answer, and the call returns. Any other failure
// (an I/O error, no memory or no descriptors left, a file system gone away) is not: the program ends
// with a run-time error, as a DOS program ended when its critical-error handler was answered Abort.
// So no caller takes a name it could not look up for a missing one, nor a directory it could not read
// for an empty one. While the program is ending it returns as well.
void LookupFailed(int e, const std::string& host);
// The host's look-ups under that rule: true (or the stream, or the entry) when the call succeeded. A
// directory stream that ends gives null; one that fails is closed before the program ends.
bool HostStat(const std::string& host, struct stat& st);
bool HostLstat(const std::string& host, struct stat& st);
bool HostAccess(const std::string& host, int mode);
DIR* HostOpendir(const std::string& host);
struct dirent* HostReaddir(DIR* dir, const std::string& host);

// A host path of a name in a host directory: "/" + name in the root, dir + "/" + name elsewhere (name
// alone when dir is empty).
std::string JoinHost(const std::string& dir, const std::string& name);

// The entry of host directory `dir` that `name` names: the exact name when it exists, otherwise the
// first entry in byte order that equals it ignoring case. Empty when there is none.
std::string LookupEntry(const std::string& dir, const std::string& name);
// Every entry of `dir` that equals `name` ignoring case: the exact name first, then the others in byte
// order.
std::vector<std::string> LookupEntries(const std::string& dir, const std::string& name);

// Splits a DOS path into its directory part (up to and including the last separator, drive included)
// and its last component.
void SplitLast(const std::string& dos_path, std::string& dir_part, std::string& last);

// A character that no DOS path text may hold: control characters, " < > |, and a colon other than the
// drive's.
bool ForbiddenInPath(unsigned char c);
// A last component that names one file: no wildcard and no forbidden character.
bool IsPlainName(const std::string& name);

// The host path of a DOS path that must name an existing or new file: ToHostPath plus the checks on the
// last component. `missing` gives the code for a bad name (2 for looking up, 3 for creating).
int HostPathForName(const std::string& dos_path, std::string& host, int bad_name_code);

// Host directory part and last component of a host path.
std::string HostDirName(const std::string& host);
std::string HostBaseName(const std::string& host);

// The listings a LookupScope keeps (lookups.cc). ListedEntries and ListedEntry answer as LookupEntries and
// LookupEntry do, from a listing that is true now; false when there is none to be had (no scope, or a
// directory that cannot be read): the caller then asks the host.
bool ListedEntries(const std::string& dir, const std::string& name, std::vector<std::string>& found);
bool ListedEntry(const std::string& dir, const std::string& name, std::string& found);
// The entry that a directory component on the way to a file was found to name earlier in the run, and
// the note of one found now.
bool ResolvedDirectory(const std::string& parent, const std::string& component, std::string& entry);
// own_spelling: found as the current directory's own spelling of a directory on the way to it.
void NoteResolvedDirectory(const std::string& parent, const std::string& component, const std::string& entry,
                           bool own_spelling = false);
// Whether the listed entry `entry` of `dir` is a directory: 1, 0, or -1 when no listing says.
int ListedIsDirectory(const std::string& dir, const std::string& entry);
// True when a listing that is true now lacks the last component of a host path.
bool ListedAbsent(const std::string& host);
// What a listing that is true now says the last component of a host path is (its exact spelling):
enum class Listed { Unknown, Absent, File, Directory, Other };
// Unknown without such a listing, and for a link or an entry of unknown type (what it leads to only the
// host knows); Other for a pipe, socket or device.
Listed ListedKind(const std::string& host);
// The names in a directory (for a search), from a listing that is true now or read from the host; in
// no particular order. False when it cannot be read.
bool DirectoryNames(const std::string& dir, std::vector<std::string>& names);
// What this program did to the host's directories, so that the listings stay true. Every host call of the
// layer that creates, renames or removes a directory entry is followed by one of these.
void NoteCreated(const std::string& host, bool directory = false);
void NoteMadeDirectory(const std::string& host);  // created empty by this program
void NoteRemoved(const std::string& host);
void NoteDirectoryGone(const std::string& host);  // removed or renamed: it and every directory below it
// Another program ran: one that may have changed anything (null), or one known to change only the
// entries of these host directories.
void NoteChildRun(const std::vector<std::string>* changed = nullptr);
// What the program search found during the run (keys as exec.cc makes them); false when nothing is kept.
bool RememberedProgram(const std::string& key, std::string& found);
void RememberProgram(const std::string& key, const std::string& found);
// The host's current directory; empty when it is gone (removed under the program).
std::string HostCwd();

// Temporary files of unfinished replacements, removed when the program ends early.
void RegisterTemp(const std::string& host);
void UnregisterTemp(const std::string& host);
void RemoveTemps();

}  // namespace dos::detail
