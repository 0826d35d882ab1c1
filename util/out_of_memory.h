// Work that may run out of memory at a place where no exception may pass:
// the reader's loop, a task on the UI thread, a call from the engine or from
// WinINet. Running out means std::bad_alloc, or a size no container can hold.
#pragma once

#include <new>
#include <stdexcept>

// Runs `work`; false when it ran out of memory part-way.
template <typename Work>
bool RunWithinMemory(Work&& work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}
