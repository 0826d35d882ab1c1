#include "platform/hook/trampoline.h"

#include <cstring>

#include "platform/hook/x86_decoder.h"

namespace hook {
namespace {

void Put32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t Get32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

uint32_t BranchTarget(const uint8_t* insn, const X86Instruction& info, uint32_t address) {
  uint32_t next = address + info.length;
  if (info.disp_size == 1) {
    return next + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(insn[info.disp_offset])));
  }
  return next + Get32(insn + info.disp_offset);
}

// Writes the moved form of a relative branch at `out` (trampoline address
// `at`) aimed at the same absolute `target`. Returns its size.
size_t EmitBranch(const uint8_t* insn, const X86Instruction& info, uint32_t target, uint32_t at,
                  uint8_t* out) {
  if (info.disp_size == 4) {
    // Same instruction (prefixes included), new displacement.
    std::memcpy(out, insn, info.length);
    Put32(out + info.disp_offset, target - (at + info.length));
    return info.length;
  }
  // Short forms become their rel32 forms; prefixes of a short branch carry
  // no meaning beyond hints and are dropped.
  if (info.branch == BranchKind::kJump) {
    WriteJump(out, at, target);
    return 5;
  }
  out[0] = 0x0F;
  out[1] = static_cast<uint8_t>(0x80 | info.condition);
  Put32(out + 2, target - (at + 6));
  return 6;
}

}  // namespace

void WriteJump(uint8_t* out, uint32_t from, uint32_t to) {
  out[0] = 0xE9;
  Put32(out + 1, to - (from + 5));
}

TrampolineError PlanTrampoline(const uint8_t* function, size_t available, uint32_t function_address,
                               uint32_t trampoline_address, TrampolinePlan* plan) {
  if (!function || !plan) return TrampolineError::kNoRoom;
  plan->code_size = 0;
  plan->stolen_size = 0;
  plan->moved_count = 0;
  size_t taken = 0;
  size_t written = 0;
  bool flow_ended = false;
  // Function offsets that stolen branches aim at; a patch of at most
  // kPatchSize bytes holds at most that many instructions.
  uint32_t targets[kPatchSize];
  size_t target_count = 0;
  while (taken < kPatchSize) {
    if (flow_ended) return TrampolineError::kFunctionTooShort;
    X86Instruction info;
    if (!DecodeInstruction(function + taken, available - taken, &info)) {
      return TrampolineError::kUnknownInstruction;
    }
    const uint8_t* insn = function + taken;
    const uint32_t at = trampoline_address + static_cast<uint32_t>(written);
    if (written + info.length + 4 + kPatchSize > kMaxTrampolineSize) return TrampolineError::kNoRoom;
    plan->function_offsets[plan->moved_count] = static_cast<uint8_t>(taken);
    plan->trampoline_offsets[plan->moved_count] = static_cast<uint8_t>(written);
    ++plan->moved_count;
    if (info.branch == BranchKind::kNone) {
      std::memcpy(plan->code + written, insn, info.length);
      written += info.length;
    } else {
      if (info.branch == BranchKind::kLoop) return TrampolineError::kUnrelocatable;
      uint32_t target = BranchTarget(insn, info, function_address + static_cast<uint32_t>(taken));
      targets[target_count++] = target - function_address;
      written += EmitBranch(insn, info, target, at, plan->code + written);
    }
    flow_ended = info.ends_flow;
    taken += info.length;
  }
  // A branch back into the bytes the patch replaces would run the middle of
  // the jump or skip a moved instruction.
  for (size_t i = 0; i < target_count; ++i) {
    if (targets[i] < taken) return TrampolineError::kBranchIntoPatch;
  }
  if (!flow_ended) {
    WriteJump(plan->code + written, trampoline_address + static_cast<uint32_t>(written),
              function_address + static_cast<uint32_t>(taken));
    written += kPatchSize;
  }
  plan->code_size = written;
  plan->stolen_size = taken;
  return TrampolineError::kNone;
}

bool TrampolineOffsetOf(const TrampolinePlan& plan, size_t function_offset, size_t* trampoline_offset) {
  for (size_t i = 0; i < plan.moved_count; ++i) {
    if (plan.function_offsets[i] == function_offset) {
      *trampoline_offset = plan.trampoline_offsets[i];
      return true;
    }
  }
  return false;
}

const char* TrampolineErrorText(TrampolineError error) {
  switch (error) {
    case TrampolineError::kNone: return "ok";
    case TrampolineError::kUnknownInstruction: return "unknown instruction";
    case TrampolineError::kFunctionTooShort: return "function too short";
    case TrampolineError::kBranchIntoPatch: return "branch into patched bytes";
    case TrampolineError::kUnrelocatable: return "branch without a long form";
    case TrampolineError::kNoRoom: return "trampoline too large";
  }
  return "?";
}

}  // namespace hook
