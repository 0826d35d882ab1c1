// Length decoding of 32-bit x86 instructions of the kinds function
// prologues hold, and the relative branches among them. Anything outside
// that set is refused, so callers never patch code they do not understand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hook {

enum class BranchKind : uint8_t {
  kNone,
  kJump,        // unconditional jump, rel8 (EB) or rel32 (E9)
  kCall,        // call rel32 (E8)
  kConditional, // jcc rel8 (70-7F) or rel32 (0F 80-8F)
  kLoop,        // loop/loopz/loopnz/jecxz rel8 (E0-E3): no rel32 form
};

struct X86Instruction {
  uint8_t length = 0;
  BranchKind branch = BranchKind::kNone;
  // Where the branch displacement sits in the instruction and its size (1 or
  // 4 bytes); 0 for other instructions.
  uint8_t disp_offset = 0;
  uint8_t disp_size = 0;
  // The condition nibble of a conditional jump.
  uint8_t condition = 0;
  // Control does not fall through to the next instruction (ret, jmp, int3).
  // 32-bit code has no instruction-pointer-relative memory operands, so the
  // relative branches are all a trampoline has to fix up.
  bool ends_flow = false;
};

// Decodes the instruction at `code`, of which `available` bytes may be read.
// False for an instruction outside the supported set or one that does not
// fit in `available` bytes.
bool DecodeInstruction(const uint8_t* code, size_t available, X86Instruction* out);

}  // namespace hook
