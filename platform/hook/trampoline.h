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
  // Where each moved instruction starts, in the function and in the
  // trampoline; a patch of kPatchSize bytes moves at most that many.
  size_t moved_count = 0;
  uint8_t function_offsets[kPatchSize] = {};
  uint8_t trampoline_offsets[kPatchSize] = {};
};

// Plans the trampoline for the function whose first bytes are `function`
// (at least `available` readable) and which lives at address
// `function_address`, for a trampoline placed at `trampoline_address`.
// Addresses are 32-bit: displacements wrap around as the processor's do.
TrampolineError PlanTrampoline(const uint8_t* function, size_t available, uint32_t function_address,
                               uint32_t trampoline_address, TrampolinePlan* plan);

// The trampoline offset at which the moved instruction that began at
// `function_offset` of the function now begins; false when no moved
// instruction began there.
bool TrampolineOffsetOf(const TrampolinePlan& plan, size_t function_offset, size_t* trampoline_offset);

// The five bytes of a rel32 jump from `from` to `to`.
void WriteJump(uint8_t* out, uint32_t from, uint32_t to);

const char* TrampolineErrorText(TrampolineError error);

}  // namespace hook
