// What a run has learnt of the host's directories: one listing per directory it looks names up in, the
// current directory, and the programs it starts.
//
// A listing answers a look-up without asking the host: the exact name when it is listed, else the first
// listed spelling in byte order that equals it ignoring case, else "absent". It is kept true by this
// program's own creates, renames and deletes. Other programs can change a directory too; the programs
// here start theirs (the archivers, IBBSMOVE.BAT, the Hall of Fame utility) and wait for them, so after
// a child run each listing it may have changed counts as stale, and so does what a mailer delivered
// meanwhile: every listing after a program that may change anything, only those of the directories it
// names after one whose changes are known (the kit's own archivers). A stale listing is used again
// without reading it only when the directory is as it was when it was read (device, inode and
// modification time), that time was well before the read (a change in the same clock tick could leave it
// unchanged), and this program has not changed the directory since; otherwise the directory is read
// again. Directory searches take their names from the same listings.
//
// The directories on the way to a file are resolved once per run: which entry a directory component names
// is kept until this program itself creates, renames or removes something of that name. After a child run
// that may have changed its parent, a component that was found under another letter case is checked
// against its directory's listing (a new exact spelling would now be the one found); one found under its
// exact spelling stays as it is, and so does one found as the current directory's own spelling (the
// run's own directory is the one it works in from start to end, as a DOS program's would be).
//
// The program search's findings are kept for the run too (programs are not replaced under a run).
//
// Nothing is kept outside a LookupScope.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/ascii.h"
#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {
namespace detail {
namespace {

// A directory whose modification time lies closer than this to the moment it was read may have changed
// again within the same tick of the file system's clock: a tick of the kernel's clock on file systems
// that keep fractions of seconds, up to 2 s on those that keep whole or even seconds only.
constexpr long kRacyFineNanoseconds = 100 * 1000 * 1000;
constexpr time_t kRacyCoarseSeconds = 3;

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;  // as the directory reports it
  uint64_t checked = 0;             // for links and unknown types: the epoch is_dir was found in
  bool is_dir = false;
};

struct Listing {
  // Upper-cased name -> its spellings in byte order.
  std::unordered_map<std::string, std::vector<Entry>> by_key;
  uint64_t epoch = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  bool trusted = false;  // its time may be compared to decide that it is still true
};

struct Resolution {
  std::string parent;
  std::string component;
  std::string entry;
  uint64_t epoch = 0;  // when it was last found true
  bool own_spelling = false;
};

struct Cache {
  int scopes = 0;
  std::unordered_map<std::string, Resolution> resolved;  // parent + '\0' + component
  uint64_t epoch = 1;  // advanced by every child run
  // Child runs that may have changed anything, and per host directory those known to change only it
  // (and others they named). Kept beyond a scope, since callers compare them.
  uint64_t unlimited_runs = 0;
  std::unordered_map<std::string, uint64_t> limited_runs;
  std::unordered_map<std::string, std::string> programs;  // what the program search found
  std::unordered_map<std::string, Listing> listings;
  std::string cwd;
  bool cwd_known = false;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void Insert(Listing& listing, const std::string& name, unsigned char type) {
  std::vector<Entry>& spellings = listing.by_key[UpperCase(name)];
  auto at = std::lower_bound(spellings.begin(), spellings.end(), name,
                             [](const Entry& e, const std::string& n) { return e.name < n; });
  if (at != spellings.end() && at->name == name) {
    at->type = type;
    at->checked = 0;
    return;
  }
  Entry e;
  e.name = name;
  e.type = type;
  spellings.insert(at, std::move(e));
}

// Reads a directory into `names` and, inside a scope, into its listing. False when it cannot be read.
bool Read(const std::string& dir, std::vector<std::string>* names, Listing* listing) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat st;
  if (!HostStat(dir, st) || !S_ISDIR(st.st_mode)) return false;
  DIR* d = HostOpendir(dir);
  if (!d) return false;
  if (listing) {
    *listing = Listing();
    listing->dev = st.st_dev;
    listing->ino = st.st_ino;
    listing->mtime = st.st_mtim;
    struct timespec limit = now;
    if (st.st_mtim.tv_nsec != 0) {
      limit.tv_nsec -= kRacyFineNanoseconds;
      if (limit.tv_nsec < 0) {
        limit.tv_nsec += 1000 * 1000 * 1000;
        limit.tv_sec -= 1;
      }
    } else {
      limit.tv_sec -= kRacyCoarseSeconds;
    }
    listing->trusted = Before(st.st_mtim, limit);
  }
  while (dirent* e = HostReaddir(d, dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (listing) Insert(*listing, name, e->d_type);
    if (names) names->push_back(std::move(name));
  }
  Host().closedir(d);
  return true;
}

// The listing of a directory that is true now, read when needed; null outside a scope or when the
// directory cannot be read.
Listing* Current(const std::string& dir) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return nullptr;
  auto it = cache.listings.find(dir);
  if (it != cache.listings.end()) {
    Listing& listing = it->second;
    if (listing.epoch == cache.epoch) return &listing;
    struct stat st;
    if (listing.trusted && HostStat(dir, st) && st.st_dev == listing.dev && st.st_ino == listing.ino &&
        SameTime(st.st_mtim, listing.mtime)) {
      listing.epoch = cache.epoch;
      return &listing;
    }
  }
  Listing fresh;
  if (!Read(dir, nullptr, &fresh)) {
    if (it != cache.listings.end()) cache.listings.erase(it);
    return nullptr;
  }
  fresh.epoch = cache.epoch;
  Listing& stored = cache.listings[dir];
  stored = std::move(fresh);
  return &stored;
}

// The listing of a directory as far as it is already held and true now (never read for this).
Listing* Held(const std::string& dir) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return nullptr;
  auto it = cache.listings.find(dir);
  if (it == cache.listings.end() || it->second.epoch != cache.epoch) return nullptr;
  return &it->second;
}

const std::vector<Entry>* Spellings(Listing& listing, const std::string& name) {
  auto it = listing.by_key.find(UpperCase(name));
  return it == listing.by_key.end() ? nullptr : &it->second;
}

std::string ResolutionKey(const std::string& parent, const std::string& component) {
  std::string key = parent;
  key += '\0';
  key += component;
  return key;
}

// Forgets the resolutions that a change of `host` (created, removed) can alter, and with `below` those
// of every directory under it.
void ForgetResolutions(const std::string& host, bool below) {
  Cache& cache = TheCache();
  const std::string dir = HostDirName(host);
  const std::string key = UpperCase(HostBaseName(host));
  const std::string under = host == "/" ? "/" : host + "/";
  for (auto it = cache.resolved.begin(); it != cache.resolved.end();) {
    const Resolution& r = it->second;
    const std::string resolved = JoinHost(r.parent, r.entry);
    bool stale = (r.parent == dir && UpperCase(r.component) == key) || resolved == host;
    if (below) stale = stale || r.parent == host || r.parent.compare(0, under.size(), under) == 0;
    if (stale)
      it = cache.resolved.erase(it);
    else
      ++it;
  }
}

}  // namespace

bool ResolvedDirectory(const std::string& parent, const std::string& component, std::string& entry) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return false;
  auto it = cache.resolved.find(ResolutionKey(parent, component));
  if (it == cache.resolved.end()) return false;
  Resolution& r = it->second;
  if (r.entry != r.component && !r.own_spelling && r.epoch != cache.epoch) {
    std::string now;
    if (!ListedEntry(parent, component, now) || now != r.entry || ListedIsDirectory(parent, r.entry) != 1) {
      cache.resolved.erase(it);
      return false;
    }
    r.epoch = cache.epoch;
  }
  entry = r.entry;
  return true;
}

void NoteResolvedDirectory(const std::string& parent, const std::string& component, const std::string& entry,
                           bool own_spelling) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return;
  cache.resolved[ResolutionKey(parent, component)] = Resolution{parent, component, entry, cache.epoch, own_spelling};
}

bool ListedEntries(const std::string& dir, const std::string& name, std::vector<std::string>& found) {
  Listing* listing = Current(dir);
  if (!listing) return false;
  found.clear();
  if (const std::vector<Entry>* spellings = Spellings(*listing, name)) {
    for (const Entry& e : *spellings)
      if (e.name == name) found.push_back(e.name);
    for (const Entry& e : *spellings)
      if (e.name != name) found.push_back(e.name);
  }
  return true;
}

bool ListedEntry(const std::string& dir, const std::string& name, std::string& found) {
  Listing* listing = Current(dir);
  if (!listing) return false;
  found.clear();
  if (const std::vector<Entry>* spellings = Spellings(*listing, name)) {
    found = spellings->front().name;
    for (const Entry& e : *spellings)
      if (e.name == name) found = name;
  }
  return true;
}

int ListedIsDirectory(const std::string& dir, const std::string& entry) {
  Listing* listing = Held(dir);
  if (!listing) return -1;
  auto it = listing->by_key.find(UpperCase(entry));
  if (it == listing->by_key.end()) return -1;
  for (Entry& e : it->second) {
    if (e.name != entry) continue;
    if (e.type == DT_DIR) return 1;
    if (e.type != DT_LNK && e.type != DT_UNKNOWN) return 0;
    // A link (or a file system that does not say): what it leads to, once per epoch.
    const uint64_t epoch = TheCache().epoch;
    if (e.checked != epoch) {
      struct stat st;
      e.is_dir = HostStat(JoinHost(dir, entry), st) && S_ISDIR(st.st_mode);
      e.checked = epoch;
    }
    return e.is_dir ? 1 : 0;
  }
  return -1;
}

bool ListedAbsent(const std::string& host) {
  Listing* listing = Held(HostDirName(host));
  if (!listing) return false;
  const std::string name = HostBaseName(host);
  if (name.empty()) return false;
  if (const std::vector<Entry>* spellings = Spellings(*listing, name))
    for (const Entry& e : *spellings)
      if (e.name == name) return false;
  return true;
}

Listed ListedKind(const std::string& host) {
  Listing* listing = Held(HostDirName(host));
  if (!listing) return Listed::Unknown;
  const std::string name = HostBaseName(host);
  if (name.empty()) return Listed::Unknown;
  if (const std::vector<Entry>* spellings = Spellings(*listing, name)) {
    for (const Entry& e : *spellings) {
      if (e.name != name) continue;
      switch (e.type) {
        case DT_REG: return Listed::File;
        case DT_DIR: return Listed::Directory;
        case DT_LNK:
        case DT_UNKNOWN: return Listed::Unknown;
        default: return Listed::Other;
      }
    }
  }
  return Listed::Absent;
}

bool DirectoryNames(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  if (TheCache().scopes == 0) return Read(dir, &names, nullptr);
  Listing* listing = Current(dir);
  if (!listing) return false;
  for (const auto& [key, spellings] : listing->by_key)
    for (const Entry& e : spellings) names.push_back(e.name);
  return true;
}

void NoteCreated(const std::string& host, bool directory) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return;
  ForgetResolutions(host, false);
  auto it = cache.listings.find(HostDirName(host));
  if (it == cache.listings.end()) return;
  Insert(it->second, HostBaseName(host), directory ? DT_DIR : DT_REG);
  it->second.trusted = false;
}

void NoteMadeDirectory(const std::string& host) {
  NoteCreated(host, true);
  Cache& cache = TheCache();
  if (cache.scopes == 0) return;
  // It is empty: its listing needs no reading.
  Listing empty;
  empty.epoch = cache.epoch;
  cache.listings[host] = std::move(empty);
}

void NoteRemoved(const std::string& host) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return;
  ForgetResolutions(host, false);
  auto it = cache.listings.find(HostDirName(host));
  if (it == cache.listings.end()) return;
  Listing& listing = it->second;
  const std::string name = HostBaseName(host);
  auto key = listing.by_key.find(UpperCase(name));
  if (key != listing.by_key.end()) {
    auto& spellings = key->second;
    spellings.erase(std::remove_if(spellings.begin(), spellings.end(), [&](const Entry& e) { return e.name == name; }),
                    spellings.end());
    if (spellings.empty()) listing.by_key.erase(key);
  }
  listing.trusted = false;
}

void NoteDirectoryGone(const std::string& host) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return;
  ForgetResolutions(host, true);
  const std::string below = host == "/" ? "/" : host + "/";
  for (auto it = cache.listings.begin(); it != cache.listings.end();) {
    if (it->first == host || it->first.compare(0, below.size(), below) == 0)
      it = cache.listings.erase(it);
    else
      ++it;
  }
  NoteRemoved(host);
  // The current directory's path changes only with it or a directory above it.
  if (cache.cwd_known && (cache.cwd == host || cache.cwd.compare(0, below.size(), below) == 0)) cache.cwd_known = false;
}

void NoteChildRun(const std::vector<std::string>* changed) {
  Cache& cache = TheCache();
  const uint64_t before = cache.epoch++;
  if (!changed) {
    ++cache.unlimited_runs;
    cache.cwd_known = false;
    return;
  }
  std::vector<std::string> dirs = *changed;
  std::sort(dirs.begin(), dirs.end());
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
  for (const std::string& dir : dirs) ++cache.limited_runs[dir];
  auto named = [&](const std::string& dir) { return std::binary_search(dirs.begin(), dirs.end(), dir); };
  // What it cannot have changed stays as true as it was.
  for (auto& [dir, listing] : cache.listings)
    if (listing.epoch == before && !named(dir)) listing.epoch = cache.epoch;
  for (auto& [key, r] : cache.resolved)
    if (r.epoch == before && !named(r.parent)) r.epoch = cache.epoch;
}

bool RememberedProgram(const std::string& key, std::string& found) {
  Cache& cache = TheCache();
  if (cache.scopes == 0) return false;
  auto it = cache.programs.find(key);
  if (it == cache.programs.end()) return false;
  found = it->second;
  return true;
}

void RememberProgram(const std::string& key, const std::string& found) {
  Cache& cache = TheCache();
  if (cache.scopes > 0) cache.programs[key] = found;
}

std::string HostCwd() {
  Cache& cache = TheCache();
  if (cache.scopes > 0 && cache.cwd_known) return cache.cwd;
  std::vector<char> buf(PATH_MAX);
  std::string cwd = Host().getcwd(buf.data(), buf.size()) ? buf.data() : std::string();
  if (cache.scopes > 0 && !cwd.empty()) {
    cache.cwd = cwd;
    cache.cwd_known = true;
  }
  return cwd;
}

}  // namespace detail

uint64_t ProgramsRun() { return detail::TheCache().epoch - 1; }

uint64_t ProgramsRun(const std::string& dos_path) {
  // Only its directory is looked up: what is in it does not matter.
  std::string dir_part, last, host;
  detail::SplitLast(dos_path, dir_part, last);
  if (ToHostPath(dir_part.empty() ? std::string(".") : dir_part, host) != kOk) return ProgramsRun();
  const detail::Cache& cache = detail::TheCache();
  auto it = cache.limited_runs.find(host);
  return cache.unlimited_runs + (it == cache.limited_runs.end() ? 0 : it->second);
}

LookupScope::LookupScope() { ++detail::TheCache().scopes; }

LookupScope::~LookupScope() {
  detail::Cache& cache = detail::TheCache();
  if (--cache.scopes > 0) return;
  cache.listings.clear();
  cache.resolved.clear();
  cache.programs.clear();
  cache.cwd.clear();
  cache.cwd_known = false;
}

}  // namespace dos
