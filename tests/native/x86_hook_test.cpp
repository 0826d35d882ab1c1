// The hook layer's instruction-length decoder and trampoline planner, on the
// prologues found in system DLLs and on the code they must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/hook/trampoline.h"
#include "platform/hook/x86_decoder.h"

namespace {

using hook::BranchKind;
using hook::DecodeInstruction;
using hook::PlanTrampoline;
using hook::TrampolineError;
using hook::TrampolinePlan;
using hook::X86Instruction;

struct LengthCase {
  std::vector<uint8_t> bytes;
  size_t length;  // 0: must be refused
};

class DecoderLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(DecoderLengths, DecodesOrRefuses) {
  const LengthCase& c = GetParam();
  X86Instruction info;
  bool ok = DecodeInstruction(c.bytes.data(), c.bytes.size(), &info);
  if (c.length == 0) {
    EXPECT_FALSE(ok);
  } else {
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.length, c.length);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prologues, DecoderLengths,
    ::testing::Values(
        LengthCase{{0x8B, 0xFF}, 2},                          // mov edi, edi
        LengthCase{{0x55}, 1},                                // push ebp
        LengthCase{{0x8B, 0xEC}, 2},                          // mov ebp, esp
        LengthCase{{0x89, 0xE5}, 2},                          // mov ebp, esp (other encoding)
        LengthCase{{0x8D, 0x4C, 0x24, 0x04}, 4},              // lea ecx, [esp+4]
        LengthCase{{0x83, 0xE4, 0xF0}, 3},                    // and esp, -16
        LengthCase{{0xFF, 0x71, 0xFC}, 3},                    // push [ecx-4]
        LengthCase{{0x83, 0xEC, 0x20}, 3},                    // sub esp, 32
        LengthCase{{0x81, 0xEC, 0x00, 0x01, 0x00, 0x00}, 6},  // sub esp, 256
        LengthCase{{0x6A, 0x10}, 2},                          // push 16
        LengthCase{{0x68, 1, 2, 3, 4}, 5},                    // push imm32
        LengthCase{{0x64, 0xA1, 0, 0, 0, 0}, 6},              // mov eax, fs:[0]
        LengthCase{{0x8B, 0x45, 0x08}, 3},                    // mov eax, [ebp+8]
        LengthCase{{0x8B, 0x84, 0x24, 1, 2, 3, 4}, 7},        // mov eax, [esp+disp32]
        LengthCase{{0x8B, 0x05, 1, 2, 3, 4}, 6},              // mov eax, [disp32]
        LengthCase{{0x8B, 0x04, 0x25, 1, 2, 3, 4}, 7},        // SIB without base
        LengthCase{{0xC7, 0x45, 0xFC, 1, 2, 3, 4}, 7},        // mov dword [ebp-4], imm32
        LengthCase{{0x66, 0xC7, 0x45, 0xFC, 1, 2}, 6},        // mov word [ebp-4], imm16
        LengthCase{{0xF6, 0x45, 0x08, 0x01}, 4},              // test byte [ebp+8], 1
        LengthCase{{0xF7, 0xD8}, 2},                          // neg eax
        LengthCase{{0xF7, 0xC1, 1, 2, 3, 4}, 6},              // test ecx, imm32
        LengthCase{{0x0F, 0xB6, 0x45, 0x08}, 4},              // movzx eax, byte [ebp+8]
        LengthCase{{0x0F, 0x1F, 0x44, 0x00, 0x00}, 5},        // nop dword [eax+eax]
        LengthCase{{0x33, 0xC0}, 2},                          // xor eax, eax
        LengthCase{{0xC2, 0x08, 0x00}, 3},                    // ret 8
        LengthCase{{0xE9, 1, 2, 3, 4}, 5},                    // jmp rel32
        LengthCase{{0x0F, 0x84, 1, 2, 3, 4}, 6},              // je rel32
        LengthCase{{0xC8, 0x10, 0x00, 0x00}, 4}));            // enter 16, 0

INSTANTIATE_TEST_SUITE_P(
    Refused, DecoderLengths,
    ::testing::Values(
        LengthCase{{0x0F, 0x0B}, 0},                          // ud2
        LengthCase{{0x67, 0x8B, 0x00}, 0},                    // 16-bit addressing
        LengthCase{{0xFF, 0xFF}, 0},                          // invalid group 5 member
        LengthCase{{0x8B, 0x84, 0x24, 1, 2}, 0},              // cut-off displacement
        LengthCase{{0x68, 1, 2}, 0},                          // cut-off immediate
        LengthCase{{0x66, 0xE9, 1, 2}, 0},                    // 16-bit relative jump
        LengthCase{{0x66, 0x66, 0x66, 0x66, 0x66, 0x90}, 0},  // too many prefixes
        LengthCase{{0xD8, 0xC0}, 0},                          // x87: not in prologues
        LengthCase{{}, 0}));

TEST(Decoder, ReportsRelativeBranches) {
  const uint8_t jcc8[] = {0x75, 0x10};
  const uint8_t call[] = {0xE8, 1, 2, 3, 4};
  const uint8_t loop[] = {0xE2, 0xFE};
  X86Instruction info;
  ASSERT_TRUE(DecodeInstruction(jcc8, sizeof(jcc8), &info));
  EXPECT_EQ(info.branch, BranchKind::kConditional);
  EXPECT_EQ(info.condition, 5);
  EXPECT_EQ(info.disp_offset, 1);
  EXPECT_EQ(info.disp_size, 1);
  ASSERT_TRUE(DecodeInstruction(call, sizeof(call), &info));
  EXPECT_EQ(info.branch, BranchKind::kCall);
  EXPECT_FALSE(info.ends_flow);
  ASSERT_TRUE(DecodeInstruction(loop, sizeof(loop), &info));
  EXPECT_EQ(info.branch, BranchKind::kLoop);
}

int32_t Rel32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr uint32_t kFunction = 0x10001000;
constexpr uint32_t kTrampoline = 0x00500000;

TEST(Trampoline, HotPatchPrologueIsMovedWhole) {
  const uint8_t code[] = {0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10};
  TrampolinePlan plan;
  ASSERT_EQ(PlanTrampoline(code, sizeof(code), kFunction, kTrampoline, &plan), TrampolineError::kNone);
  EXPECT_EQ(plan.stolen_size, 5u);
  ASSERT_EQ(plan.code_size, 10u);
  EXPECT_EQ(0, std::memcmp(plan.code, code, 5));
  EXPECT_EQ(plan.code[5], 0xE9);
  EXPECT_EQ(kTrampoline + 10 + static_cast<uint32_t>(Rel32At(plan.code + 6)), kFunction + 5);
}

TEST(Trampoline, StackRealigningPrologueTakesTwoWholeInstructions) {
  const uint8_t code[] = {0x8D, 0x4C, 0x24, 0x04, 0x83, 0xE4, 0xF0, 0xFF, 0x71, 0xFC, 0x55, 0x89};
  TrampolinePlan plan;
  ASSERT_EQ(PlanTrampoline(code, sizeof(code), kFunction, kTrampoline, &plan), TrampolineError::kNone);
  EXPECT_EQ(plan.stolen_size, 7u);
  EXPECT_EQ(plan.code_size, 12u);
  EXPECT_EQ(kTrampoline + 12 + static_cast<uint32_t>(Rel32At(plan.code + 8)), kFunction + 7);
}

TEST(Trampoline, Rel32CallKeepsItsAbsoluteTarget) {
  // call +0x100, then push ebp
  const uint8_t code[] = {0xE8, 0x00, 0x01, 0x00, 0x00, 0x55};
  TrampolinePlan plan;
  ASSERT_EQ(PlanTrampoline(code, sizeof(code), kFunction, kTrampoline, &plan), TrampolineError::kNone);
  EXPECT_EQ(plan.stolen_size, 5u);
  EXPECT_EQ(plan.code[0], 0xE8);
  EXPECT_EQ(kTrampoline + 5 + static_cast<uint32_t>(Rel32At(plan.code + 1)), kFunction + 5 + 0x100);
}

TEST(Trampoline, ShortConditionalJumpBecomesLong) {
  // push ebp; mov ebp, esp; jne +0x20; xor eax, eax
  const uint8_t code[] = {0x55, 0x8B, 0xEC, 0x75, 0x20, 0x33, 0xC0};
  TrampolinePlan plan;
  ASSERT_EQ(PlanTrampoline(code, sizeof(code), kFunction, kTrampoline, &plan), TrampolineError::kNone);
  EXPECT_EQ(plan.stolen_size, 5u);
  EXPECT_EQ(plan.code[3], 0x0F);
  EXPECT_EQ(plan.code[4], 0x85);
  EXPECT_EQ(kTrampoline + 9 + static_cast<uint32_t>(Rel32At(plan.code + 5)), kFunction + 5 + 0x20);
  EXPECT_EQ(plan.code[9], 0xE9);
}

// A thread stopped inside the moved bytes goes on at the same instruction in
// the trampoline, which lies further on where a short branch grew.
TEST(Trampoline, EachMovedInstructionIsFoundInTheTrampoline) {
  // test ecx, ecx; je +4; lea eax, [ecx+1]
  const uint8_t code[] = {0x85, 0xC9, 0x74, 0x04, 0x8D, 0x41, 0x01, 0xC3};
  TrampolinePlan plan;
  ASSERT_EQ(PlanTrampoline(code, sizeof(code), kFunction, kTrampoline, &plan), TrampolineError::kNone);
  ASSERT_EQ(plan.stolen_size, 7u);
  struct Row {
    size_t in_function;
    bool found;
    size_t in_trampoline;
  };
  for (const Row& row : {Row{0, true, 0}, Row{2, true, 2}, Row{4, true, 8}, Row{1, false, 0}, Row{3, false, 0},
                         Row{7, false, 0}}) {
    size_t at = 99;
    EXPECT_EQ(TrampolineOffsetOf(plan, row.in_function, &at), row.found) << row.in_function;
    if (row.found) EXPECT_EQ(at, row.in_trampoline) << row.in_function;
  }
}

TEST(Trampoline, ShortJumpAtTheEndNeedsNoJumpBack) {
  // push ebp; mov ebp, esp; pop ebp; jmp short -0x40 (a tail call)
  const uint8_t code[] = {0x55, 0x8B, 0xEC, 0x5D, 0xEB, 0xC0};
  TrampolinePlan plan;
  ASSERT_EQ(PlanTrampoline(code, sizeof(code), kFunction, kTrampoline, &plan), TrampolineError::kNone);
  EXPECT_EQ(plan.stolen_size, 6u);
  ASSERT_EQ(plan.code_size, 9u);
  EXPECT_EQ(plan.code[4], 0xE9);
  EXPECT_EQ(kTrampoline + 9 + static_cast<uint32_t>(Rel32At(plan.code + 5)), kFunction + 6 - 0x40);
}

TEST(Trampoline, DisplacementsWrapAroundTheAddressSpace) {
  const uint8_t code[] = {0xE9, 0x00, 0x00, 0x00, 0x10};  // jmp to kFunction + 5 + 0x10000000
  TrampolinePlan plan;
  ASSERT_EQ(PlanTrampoline(code, sizeof(code), 0xF0000000u, 0x00010000u, &plan), TrampolineError::kNone);
  EXPECT_EQ(0x00010000u + 5 + static_cast<uint32_t>(Rel32At(plan.code + 1)), 0xF0000005u + 0x10000000u);
}

struct RefusalCase {
  const char* what;
  std::vector<uint8_t> code;
  TrampolineError error;
};

class TrampolineRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TrampolineRefusals, RefusesWithoutPlanning) {
  const RefusalCase& c = GetParam();
  TrampolinePlan plan;
  EXPECT_EQ(PlanTrampoline(c.code.data(), c.code.size(), kFunction, kTrampoline, &plan), c.error) << c.what;
  EXPECT_EQ(plan.code_size, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrampolineRefusals,
    ::testing::Values(
        RefusalCase{"ret before five bytes", {0x33, 0xC0, 0xC3, 0xCC, 0xCC, 0xCC}, TrampolineError::kFunctionTooShort},
        RefusalCase{"short jmp before five bytes", {0xEB, 0x10, 0x90, 0x90, 0x90}, TrampolineError::kFunctionTooShort},
        RefusalCase{"loop among stolen bytes", {0x55, 0x8B, 0xEC, 0xE2, 0x10}, TrampolineError::kUnrelocatable},
        RefusalCase{"branch back to the start", {0x55, 0x8B, 0xEC, 0x75, 0xFB}, TrampolineError::kBranchIntoPatch},
        RefusalCase{"branch into moved bytes", {0x75, 0x01, 0x55, 0x8B, 0xEC, 0x90}, TrampolineError::kBranchIntoPatch},
        RefusalCase{"unknown instruction", {0x55, 0x0F, 0x0B, 0x90, 0x90}, TrampolineError::kUnknownInstruction},
        RefusalCase{"code cut short", {0x55, 0x8B}, TrampolineError::kUnknownInstruction}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

}  // namespace

namespace {

// Random code in buffers of exactly the size given: the decoder and the
// planner never read past the end (the sanitizer would stop them), and what
// they accept keeps their size promises.
TEST(HookLayerOnRandomCode, NeverReadsPastTheEndAndKeepsItsBounds) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  };
  for (int round = 0; round < 20000; ++round) {
    size_t size = 1 + next() % 24;
    std::vector<uint8_t> heap(size);
    for (uint8_t& b : heap) b = next();
    X86Instruction info;
    if (DecodeInstruction(heap.data(), size, &info)) {
      ASSERT_LE(info.length, size);
      ASSERT_GE(info.length, 1);
      ASSERT_LE(info.length, 15);
      if (info.branch != BranchKind::kNone) ASSERT_LE(info.disp_offset + info.disp_size, info.length);
    }
    TrampolinePlan plan;
    if (PlanTrampoline(heap.data(), size, kFunction, kTrampoline, &plan) == TrampolineError::kNone) {
      ASSERT_GE(plan.stolen_size, hook::kPatchSize);
      ASSERT_LE(plan.stolen_size, size);
      ASSERT_LE(plan.code_size, hook::kMaxTrampolineSize);
    }
  }
}

}  // namespace
