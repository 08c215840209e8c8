/*
 * Gives the fuzz targets one temporary directory per process and replaces the host calls that
 * could change files elsewhere or start a program. Setup must come first, because the path checks,
 * PutFile and DosDir all build on the directory path it stores. The replaced calls test their
 * paths and then pass on to the real table, while PutFile goes to the real table directly.
 */
#include "harness.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "dos/host.h"

namespace fuzz {

namespace {

std::string g_dir;  // host path of the working directory

// Inside the working directory: relative without "..", or below its host path.
bool Inside(const char* path) {
  // A relative path counts as inside because Setup makes g_dir the current directory. Any ".." is
  // refused, even within a name such as "a..b".
  std::string p = path;
  if (p.find("..") != std::string::npos) return false;
  if (p.empty() || p[0] != '/') return true;
  // The added slash keeps out a sibling: with g_dir "/tmp/x", "/tmp/xy/f" is refused.
  return p.compare(0, g_dir.size() + 1, g_dir + "/") == 0;
}

int Denied() {
  errno = EACCES;
  return -1;
}

int JailOpen(const char* path, int flags, mode_t mode) {
  // Opening for reading only is allowed anywhere; the path matters once a flag could write, create
  // or truncate.
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) && !Inside(path)) return Denied();
  return dos::RealHostCalls().open(path, flags, mode);
}
int JailRename(const char* from, const char* to) {
  return Inside(from) && Inside(to) ? dos::RealHostCalls().rename(from, to) : Denied();
}
int JailRenameNoReplace(const char* from, const char* to) {
  return Inside(from) && Inside(to) ? dos::RealHostCalls().rename_noreplace(from, to) : Denied();
}
int JailUnlink(const char* path) { return Inside(path) ? dos::RealHostCalls().unlink(path) : Denied(); }
int JailMkdir(const char* path, mode_t mode) { return Inside(path) ? dos::RealHostCalls().mkdir(path, mode) : Denied(); }
int JailRmdir(const char* path) { return Inside(path) ? dos::RealHostCalls().rmdir(path) : Denied(); }
int JailChmod(const char* path, mode_t mode) { return Inside(path) ? dos::RealHostCalls().chmod(path, mode) : Denied(); }
int JailUtimensat(int dir_fd, const char* path, const struct timespec times[2], int flags) {
  return Inside(path) ? dos::RealHostCalls().utimensat(dir_fd, path, times, flags) : Denied();
}
int NoSpawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const*,
            char* const*) {
  // posix_spawn reports failure by its return value, not through errno, so Denied would not fit
  // here.
  return EACCES;
}

}  // namespace

void Setup() {
  // Later inputs reuse the directory, but enter it again in case the current directory has
  // changed.
  if (!g_dir.empty()) {
    if (::chdir(g_dir.c_str()) != 0) ::abort();
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/orb-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  if (!::mkdtemp(templ.data())) ::abort();
  g_dir = templ;
  if (::chdir(g_dir.c_str()) != 0) ::abort();
  // g_dir was constructed before this registration, so it still exists when the handler runs.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
  });
  int null = ::open("/dev/null", O_WRONLY);
  // Only descriptor 1 is redirected; stderr stays open for reports.
  if (null >= 0) ::dup2(null, 1);
  dos::SetSleep([](int) {});
  // The thrown int is what Guarded catches, so code that may exit has to run inside it.
  dos::SetExitHook([](int code) { throw code; });
  // Starting from a copy leaves the entries not replaced below as the real calls.
  dos::HostCalls jail = dos::RealHostCalls();
  jail.open = JailOpen;
  jail.rename = JailRename;
  jail.rename_noreplace = JailRenameNoReplace;
  jail.unlink = JailUnlink;
  jail.mkdir = JailMkdir;
  jail.rmdir = JailRmdir;
  jail.chmod = JailChmod;
  jail.utimensat = JailUtimensat;
  jail.spawn = NoSpawn;
  dos::SetHostCalls(jail);
}

void PutFile(const std::string& name, const std::string& bytes) {
  int fd = dos::RealHostCalls().open((g_dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) ::abort();
  size_t done = 0;
  // write may take only part of the bytes, so the loop continues from what is done; empty input
  // leaves an empty file.
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) ::abort();
    done += static_cast<size_t>(w);
  }
  ::close(fd);
}

void PutInput(const char* name, const uint8_t* data, size_t size) {
  Setup();
  PutFile(name, std::string(reinterpret_cast<const char*>(data), size));
}

std::string DosDir() {
  // For example, "/tmp/x" becomes "C:\tmp\x\".
  std::string d = "C:" + g_dir + "\\";
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

}  // namespace fuzz
