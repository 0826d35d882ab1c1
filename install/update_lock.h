// The current user's lock on the installed host: held while the installed
// executable is replaced and its version recorded, and while leftovers of
// earlier updates are removed, so that host processes of several browser
// windows or profiles take their turns.
#pragma once

#include <windows.h>

#include "util/scoped_handle.h"

class UpdateLock {
 public:
  // How long a host waits for another one's replacement to end.
  static const DWORD kWaitMs = 60000;

  UpdateLock() = default;
  ~UpdateLock();
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  // True once this thread holds the lock; false when it could not be made
  // or another process kept it longer than `wait_ms`. The owner of a lock
  // whose process ended without releasing it passes it on.
  bool Acquire(DWORD wait_ms = kWaitMs);

 private:
  ScopedHandle mutex_;
  bool held_ = false;
};
