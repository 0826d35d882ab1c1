// What a hook-installing test program shares with its watcher.
#pragma once

#include <windows.h>

namespace hook_watch {

struct WatchState {
  volatile LONG generation;  // one more at each step
  volatile LONG watching;    // 0 while the program waits on a bound of its own
  char step[480];
};

}  // namespace hook_watch
