// Building the trampoline of an inline hook: the instructions taken from the
// start of a function, moved to other memory with their relative branches
// fixed up, followed by a jump back to the rest of the function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hook {

// Bytes of the jump (E9 rel32) written over a hooked function's start.
constexpr size_t kPatchSize = 5;
// Room a trampoline may need: up to kPatchSize + 14 stolen bytes, each
// short branch growing by up to 4, and the jump back.
constexpr size_t kMaxTrampolineSize = 64;

enum class TrampolineError {
  kNone,
  kUnknownInstruction,  // an instruction the decoder does not know
  kFunctionTooShort,    // control leaves the function before kPatchSize bytes
  kBranchIntoPatch,     // a stolen branch lands inside the bytes to overwrite
  kUnrelocatable,       // loop/jecxz, which have no long form
  kNoRoom,
};

struct TrampolinePlan {
  uint8_t code[kMaxTrampolineSize];
  size_t code_size = 0;    // bytes of `code` to copy to the trampoline
  size_t stolen_size = 0;  // bytes of the function the patch replaces
};

// Plans the trampoline for the function whose first bytes are `function`
// (at least `available` readable) and which lives at address
// `function_address`, for a trampoline placed at `trampoline_address`.
// Addresses are 32-bit: displacements wrap around as the processor's do.
TrampolineError PlanTrampoline(const uint8_t* function, size_t available, uint32_t function_address,
                               uint32_t trampoline_address, TrampolinePlan* plan);

// The five bytes of a rel32 jump from `from` to `to`.
void WriteJump(uint8_t* out, uint32_t from, uint32_t to);

const char* TrampolineErrorText(TrampolineError error);

}  // namespace hook
