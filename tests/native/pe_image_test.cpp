// Recognising a 32-bit Windows GUI program by its headers, over bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/pe_image.h"

namespace {

const size_t kPe = 0x80;                   // where the headers below put the PE signature
const size_t kMachine = kPe + 4;
const size_t kOptionalSize = kPe + 20;
const size_t kCharacteristics = kPe + 22;
const size_t kOptional = kPe + 24;
const size_t kSubsystem = kOptional + 68;

void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The headers of a 32-bit GUI program, as a linker writes them.
std::vector<uint8_t> GuiProgram() {
  std::vector<uint8_t> b(kOptional + 224 + 512, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(&b, 0x3c, kPe);
  memcpy(&b[kPe], "PE\0\0", 4);
  Put16(&b, kMachine, 0x014c);
  Put16(&b, kOptionalSize, 224);
  Put16(&b, kCharacteristics, 0x0102);  // executable, 32-bit machine
  Put16(&b, kOptional, 0x010b);
  Put16(&b, kSubsystem, 2);
  return b;
}

bool Check(const std::vector<uint8_t>& b) { return IsWindowsGuiProgram(b.data(), b.size()); }

TEST(PeImage, AGuiProgramIsOne) {
  EXPECT_TRUE(Check(GuiProgram()));
  // Just long enough: the headers end with the subsystem field.
  std::vector<uint8_t> b = GuiProgram();
  b.resize(kSubsystem + 2);
  EXPECT_TRUE(Check(b));
}

struct Breakage {
  const char* name;
  void (*apply)(std::vector<uint8_t>*);
};

class NotAGuiProgram : public ::testing::TestWithParam<Breakage> {};

TEST_P(NotAGuiProgram, IsRefused) {
  std::vector<uint8_t> b = GuiProgram();
  GetParam().apply(&b);
  EXPECT_FALSE(Check(b));
}

INSTANTIATE_TEST_SUITE_P(
    Breakages, NotAGuiProgram,
    ::testing::Values(
        Breakage{"Text", [](std::vector<uint8_t>* b) { b->assign(20, 'x'); }},
        Breakage{"Empty", [](std::vector<uint8_t>* b) { b->clear(); }},
        Breakage{"NoDosSignature", [](std::vector<uint8_t>* b) { (*b)[1] = 'X'; }},
        Breakage{"DosHeaderOnly", [](std::vector<uint8_t>* b) { b->resize(0x40); }},
        Breakage{"NoPeSignature", [](std::vector<uint8_t>* b) { (*b)[kPe + 1] = 'X'; }},
        Breakage{"PeOffsetPastTheEnd", [](std::vector<uint8_t>* b) { Put32(b, 0x3c, 0xfffffff0u); }},
        Breakage{"PeOffsetAtTheEnd", [](std::vector<uint8_t>* b) { Put32(b, 0x3c, static_cast<uint32_t>(b->size())); }},
        Breakage{"FileHeaderCutShort", [](std::vector<uint8_t>* b) { b->resize(kPe + 20); }},
        Breakage{"SubsystemCutShort", [](std::vector<uint8_t>* b) { b->resize(kSubsystem + 1); }},
        Breakage{"Amd64", [](std::vector<uint8_t>* b) { Put16(b, kMachine, 0x8664); }},
        Breakage{"Arm", [](std::vector<uint8_t>* b) { Put16(b, kMachine, 0x01c4); }},
        Breakage{"NotExecutable", [](std::vector<uint8_t>* b) { Put16(b, kCharacteristics, 0x0100); }},
        Breakage{"Library", [](std::vector<uint8_t>* b) { Put16(b, kCharacteristics, 0x2102); }},
        Breakage{"OptionalHeaderTooSmall", [](std::vector<uint8_t>* b) { Put16(b, kOptionalSize, 68); }},
        Breakage{"Pe32Plus", [](std::vector<uint8_t>* b) { Put16(b, kOptional, 0x020b); }},
        Breakage{"Console", [](std::vector<uint8_t>* b) { Put16(b, kSubsystem, 3); }},
        Breakage{"Native", [](std::vector<uint8_t>* b) { Put16(b, kSubsystem, 1); }}),
    [](const ::testing::TestParamInfo<Breakage>& info) { return std::string(info.param.name); });

TEST(PeImage, NullBytes) { EXPECT_FALSE(IsWindowsGuiProgram(nullptr, 0)); }

}  // namespace
