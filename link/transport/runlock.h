// One run at a time in a game directory, and what an interrupted run left behind.
#pragma once

#include "link/transport/settings.h"

namespace transport {

// The lock file in the game directory, and how long a run waits for another one to end.
inline constexpr const char* kRunLockName = "LYNTER.LCK";
inline constexpr int kRunLockWaitMilliseconds = 10 * 60 * 1000;

// Takes the game directory's run lock, held until the program ends. A run that still holds it after the
// wait: one error line in the activity log, and the program ends with exit code 5, nothing changed.
void LockGameDirectory();

// Removes the temporary files that an interrupted run left in the game directory and its work
// directories.
void RemoveStaleTemporaries(const LinkContext& link);

}  // namespace transport
