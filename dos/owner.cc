// A run started by root works as the owner of its game directory.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/internal.h"

namespace dos {

int ActAsOwnerOf(const std::string& dos_dir) {
  if (::geteuid() != 0) return 0;
  std::string host;
  if (ToHostPath(dos_dir, host) != kOk) return ENOENT;
  struct stat st;
  if (Host().stat(host.c_str(), &st) != 0) return errno;
  if (st.st_uid == 0) return 0;
  gid_t gid = st.st_gid;
  int rc = 0;
  if (const passwd* pw = ::getpwuid(st.st_uid)) {
    gid = pw->pw_gid;
    rc = ::initgroups(pw->pw_name, gid);
  } else {
    rc = ::setgroups(0, nullptr);
  }
  if (rc == 0) rc = ::setgid(gid);
  if (rc == 0) rc = ::setuid(st.st_uid);
  if (rc != 0) return errno != 0 ? errno : EPERM;
  // A switch that could be undone is no switch.
  if (::setuid(0) == 0) return EPERM;
  return 0;
}

}  // namespace dos
