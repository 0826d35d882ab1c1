// Recognising a 32-bit Windows GUI program by its headers, over bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/pe_image.h"

namespace {

// Builds small Windows program images in memory and checks which of them IsWindowsGuiProgram and
// IsRunnableWindowsGuiProgram accept. GuiProgram makes headers, and RunnableProgram extends them
// with a section table and two sections. The table-driven tests take a fresh image, change it in
// place through a function from their table, then ask for the verdict. The header offsets derive
// from kPe, so they move together: kSubsystem is 128 + 24 + 68 = 220.
const size_t kPe = 0x80;                   // where the headers below put the PE signature
const size_t kMachine = kPe + 4;
const size_t kOptionalSize = kPe + 20;
const size_t kCharacteristics = kPe + 22;
const size_t kOptional = kPe + 24;
const size_t kSubsystem = kOptional + 68;

// Stores the low byte first, so 0x014c becomes 4c 01. Both bytes must already exist in the vector,
// because indexing neither grows it nor checks the range.
void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  // Byte i takes the eight bits from 8 * i up, so 0x80 is stored as 80 00 00 00 whatever the byte
  // order of the machine running the test.
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The headers of a 32-bit GUI program, as a linker writes them.
std::vector<uint8_t> GuiProgram() {
  // 152 bytes before the optional header, 224 for it and 512 after it make 888. Fields not set
  // below stay zero.
  std::vector<uint8_t> b(kOptional + 224 + 512, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(&b, 0x3c, kPe);
  // The signature holds two zero bytes, so it is copied by count; a string copy would stop at the
  // first.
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
  // Leaves 222 bytes, although the size field still announces an optional header reaching to 376.
  // The missing tail must not cause a refusal.
  b.resize(kSubsystem + 2);
  EXPECT_TRUE(Check(b));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. apply is a plain function pointer, so its lambda cannot capture.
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

// The offset 0xfffffff0 plus 24 wraps to 8 in 32 bits, so a bounds check done in that width would
// pass wrongly. SubsystemCutShort keeps 221 bytes, one fewer than the shortest image accepted
// above.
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

// A whole small program: headers, then .text (code, the entry point at its
// start) and .data, each one file block, laid out as a linker does.
const size_t kSections = kOptional + 224;
const size_t kProgramSize = 0x600;

// Section headers are 40 bytes apart: field 12 of section 1 is at 376 + 40 + 12 = 428.
size_t SectionField(int section, size_t field) { return kSections + section * 40 + field; }

std::vector<uint8_t> RunnableProgram() {
  std::vector<uint8_t> b = GuiProgram();
  b.resize(kProgramSize, 0);
  Put16(&b, kPe + 6, 2);                  // sections
  Put32(&b, kOptional + 16, 0x1000);      // entry point
  Put32(&b, kOptional + 32, 0x1000);      // section alignment
  Put32(&b, kOptional + 36, 0x200);       // file alignment
  // The second section ends at 0x2000 + 0x200 = 0x2200, which rounds up to 0x3000 at this section
  // alignment.
  Put32(&b, kOptional + 56, 0x3000);      // image size
  // The section table ends at 376 + 2 * 40 = 456, inside these 512 bytes.
  Put32(&b, kOptional + 60, 0x200);       // headers size
  // The first value marks code that can be read and executed, the second initialised data that can
  // be read and written.
  const uint32_t flags[] = {0x60000020, 0xC0000040};
  for (int i = 0; i < 2; ++i) {
    Put32(&b, SectionField(i, 8), 0x200);                 // virtual size
    Put32(&b, SectionField(i, 12), 0x1000 * (i + 1));     // virtual address
    Put32(&b, SectionField(i, 16), 0x200);                // raw size
    // Raw data follows the headers without gaps, at 0x200 and 0x400, so the last section ends
    // exactly at kProgramSize.
    Put32(&b, SectionField(i, 20), 0x200 * (i + 1));      // raw offset
    Put32(&b, SectionField(i, 36), flags[i]);
  }
  return b;
}

// file_size can be changed apart from the bytes, which lets a case describe a file longer or
// shorter than the image in memory.
struct Layout {
  const char* name;
  void (*apply)(std::vector<uint8_t>*, uint64_t* file_size);
  bool runnable;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class ProgramLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(ProgramLayout, IsRunnableOnlyWhenTheLoaderWouldRunIt) {
  std::vector<uint8_t> b = RunnableProgram();
  uint64_t file_size = b.size();
  GetParam().apply(&b, &file_size);
  // The bytes passed can be no more than exist in memory or in the file: DataAfterTheImage passes
  // 0x600 bytes of a 0x10600-byte file, LastSectionCutShort 0x5ff of 0x5ff.
  const size_t start = b.size() < file_size ? b.size() : static_cast<size_t>(file_size);
  EXPECT_EQ(IsRunnableWindowsGuiProgram(b.data(), start, file_size), GetParam().runnable);
}

// RawDataFarOutside wraps too: 0xfffffe00 + 0x200 is 0 in 32 bits. With 60 sections the table
// would end at 376 + 2400 = 2776, past the 1536-byte file.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ProgramLayout,
    ::testing::Values(
        Layout{"AsLinked", [](std::vector<uint8_t>*, uint64_t*) {}, true},
        Layout{"DataAfterTheImage", [](std::vector<uint8_t>*, uint64_t* n) { *n += 0x10000; }, true},
        Layout{"EntryInsideTheCode", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, kOptional + 16, 0x11ff); }, true},
        Layout{"HeadersOnly", [](std::vector<uint8_t>*, uint64_t* n) { *n = 0x200; }, false},
        Layout{"LastSectionCutShort", [](std::vector<uint8_t>*, uint64_t* n) { *n = kProgramSize - 1; }, false},
        Layout{"RawDataFarOutside", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, SectionField(1, 20), 0xfffffe00u); }, false},
        Layout{"NoSections", [](std::vector<uint8_t>* b, uint64_t*) { Put16(b, kPe + 6, 0); }, false},
        Layout{"SectionTableOutsideTheHeaders", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, kOptional + 60, 0x100); }, false},
        Layout{"SectionTableOutsideTheFile", [](std::vector<uint8_t>* b, uint64_t*) { Put16(b, kPe + 6, 60); }, false},
        Layout{"HeadersLargerThanTheFile", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, kOptional + 60, 0x10000); }, false},
        Layout{"ImageSizeTooSmall", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, kOptional + 56, 0x2000); }, false},
        Layout{"SectionsOverlap", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, SectionField(1, 12), 0x1000); }, false},
        Layout{"SectionAlignmentZero", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, kOptional + 32, 0); }, false},
        Layout{"EntryInData", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, kOptional + 16, 0x2000); }, false},
        Layout{"EntryOutsideEverySection", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, kOptional + 16, 0x5000); }, false},
        Layout{"EntryPastTheCodesBytes",
               [](std::vector<uint8_t>* b, uint64_t*) {
                 // The section still spans 0x200 bytes in memory but has 0x100 in the file. The
                 // entry point lies 0x180 into it, within the virtual size yet past the file's
                 // bytes.
                 Put32(b, SectionField(0, 16), 0x100);
                 Put32(b, kOptional + 16, 0x1180);
               },
               false},
        Layout{"NoCodeSection", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, SectionField(0, 36), 0x40000040); }, false},
        Layout{"NotAGuiProgram", [](std::vector<uint8_t>* b, uint64_t*) { Put16(b, kSubsystem, 3); }, false}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// The loader's own limits and rules: sections follow one another on
// section-aligned boundaries, up to 96 of them, and the entry point's
// section has either the code or the executable flag.
std::vector<uint8_t> ProgramWithSections(int count) {
  std::vector<uint8_t> b = RunnableProgram();
  const uint32_t headers = 0x1200;  // room for the table of 96
  b.resize(headers + 0x200, 0);
  Put16(&b, kPe + 6, static_cast<uint16_t>(count));
  Put32(&b, kOptional + 16, 0x2000);  // entry point
  Put32(&b, kOptional + 60, headers);
  Put32(&b, kOptional + 56, 0x3000 + 0x1000 * (count - 1));
  for (int i = 0; i < count; ++i) {
    const bool code = i == 0;
    Put32(&b, SectionField(i, 8), code ? 0x200 : 0x1000);
    Put32(&b, SectionField(i, 12), 0x2000 + 0x1000 * i);
    Put32(&b, SectionField(i, 16), code ? 0x200 : 0);  // the others hold no bytes of the file
    Put32(&b, SectionField(i, 20), code ? headers : 0);
    Put32(&b, SectionField(i, 36), code ? 0x60000020 : 0xC0000080);
  }
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    LoaderRules, ProgramLayout,
    ::testing::Values(
        Layout{"NinetySixSections", [](std::vector<uint8_t>* b, uint64_t* n) { *b = ProgramWithSections(96); *n = b->size(); }, true},
        Layout{"NinetySevenSections", [](std::vector<uint8_t>* b, uint64_t* n) { *b = ProgramWithSections(97); *n = b->size(); }, false},
        // .text ends at 0x1200, but maps to 0x2000.
        Layout{"NextSectionInsideTheLastPage", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, SectionField(1, 12), 0x1800); }, false},
        Layout{"ImageEndsInsideTheLastPage", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, kOptional + 56, 0x2800); }, false},
        Layout{"EntryInCodeNotMarkedExecutable", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, SectionField(0, 36), 0x40000020); }, true},
        Layout{"EntryInExecutableNotMarkedCode", [](std::vector<uint8_t>* b, uint64_t*) { Put32(b, SectionField(0, 36), 0x60000000); }, true}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
