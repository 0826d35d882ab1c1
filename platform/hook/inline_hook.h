// In-process inline hooks: the first instructions of a function are replaced
// by a jump to a replacement, and a trampoline keeps the moved instructions
// with a jump back, so that the function's own code stays callable. Hooks are
// never removed. Other threads may call the function while it is hooked:
// they are held while the jump goes in, and one stopped inside the bytes it
// replaces goes on at the same instruction in the trampoline.
#pragma once

#include "platform/hook/trampoline.h"

namespace hook {

enum class HookStatus {
  kOk,
  kBadArgument,
  kUnreadable,      // the function's first bytes are not committed code
  kRefused,         // code the trampoline builder does not understand
  kNoMemory,        // no executable memory for the trampoline
  kProtectFailed,   // the function's page could not be made writable
};

struct HookResult {
  HookStatus status = HookStatus::kBadArgument;
  TrampolineError refusal = TrampolineError::kNone;  // set for kRefused
  bool ok() const { return status == HookStatus::kOk; }
};

// Patches `target` to jump to `replacement`. On success `*original` is a
// callable pointer to the function's own code (the trampoline); on failure
// it is `target` itself and the function is left unchanged. `*original`
// holds the trampoline before the first byte of the jump is written, so that
// a thread already calling the function finds it there.
HookResult InstallInlineHook(void* target, void* replacement, void** original);

}  // namespace hook
