// The run lock of the game directory.
#include "link/transport/runlock.h"

#include "dos/dos.h"
#include "link/transport/log.h"

namespace transport {

// Claims the game directory for one run, or ends the program with the lock call's error code, and
// sweeps leftover temporaries; LoadLinkSettings takes the lock early and sweeps last.
void LockGameDirectory() {
  // Static, so the lock object outlives this call and lasts until the program ends.
  static dos::RunLock lock;
  int rc = dos::TakeRunLock(kRunLockName, kRunLockWaitMilliseconds, lock);
  if (rc == dos::kOk) return;
  if (rc == dos::kAccessDenied) {
    LogError("Another LYNTER run is still working in this directory: gave up after waiting " +
             std::to_string(kRunLockWaitMilliseconds / 60000) + " minutes.");
  } else {
    LogError(std::string("Cannot create the lock file ") + kRunLockName + ": " + dos::ErrorMeaning(rc) + ".");
  }
  dos::Exit(rc);
}

void RemoveStaleTemporaries(const LinkContext& link) {
  for (const std::string* dir : {&link.Dirs.GameDir, &link.Dirs.InFilesDir, &link.Dirs.OutFilesDir,
                                 &link.Dirs.OutZipDir, &link.Dirs.InZipDir}) {
    dos::RemoveStaleTemporaries(*dir);
  }
  dos::RemoveStaleTemporaries("HELD\\");
}

}  // namespace transport
