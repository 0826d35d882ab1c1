// Holds the process's other threads still while a hook's jump goes in, so
// that none runs the bytes being overwritten. Lives on the patching thread,
// for the time of one patch.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/hook/trampoline.h"

namespace hook {

class OtherThreadsFrozen {
 public:
  // Suspends every other thread of the process that exists now.
  OtherThreadsFrozen();
  // Resumes them.
  ~OtherThreadsFrozen();
  OtherThreadsFrozen(const OtherThreadsFrozen&) = delete;
  OtherThreadsFrozen& operator=(const OtherThreadsFrozen&) = delete;

  // Each frozen thread stopped inside the first `plan.stolen_size` bytes of
  // the function at `function` (past its first byte, where the jump would
  // not be run whole) goes on at the same instruction in the trampoline at
  // `trampoline`.
  void MoveOutOfPatch(uint32_t function, uint32_t trampoline, const TrampolinePlan& plan);

 private:
  // Handles of the other threads; the first `suspended_` are suspended.
  std::vector<HANDLE> frozen_;
  size_t suspended_ = 0;
};

}  // namespace hook
