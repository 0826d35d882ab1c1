#include "util/pe_image.h"

namespace {

const size_t kPeOffsetField = 0x3c;  // in the DOS header
const size_t kFileHeaderSize = 20;
const uint16_t kMachineI386 = 0x014c;
const uint16_t kExecutableImage = 0x0002;
const uint16_t kLibrary = 0x2000;
const uint16_t kOptionalHeader32 = 0x010b;
const size_t kSubsystemField = 68;  // in the optional header
const uint16_t kSubsystemWindowsGui = 2;

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t Read32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

bool IsWindowsGuiProgram(const uint8_t* bytes, size_t size) {
  if (!bytes || size < kPeOffsetField + 4 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const size_t pe = Read32(bytes + kPeOffsetField);
  if (pe > size || size - pe < 4 + kFileHeaderSize) return false;
  const uint8_t* signature = bytes + pe;
  if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0) return false;
  const uint8_t* file_header = signature + 4;
  if (Read16(file_header) != kMachineI386) return false;
  const size_t optional_size = Read16(file_header + 16);
  const uint16_t characteristics = Read16(file_header + 18);
  if (!(characteristics & kExecutableImage) || (characteristics & kLibrary)) return false;
  const size_t optional_at = pe + 4 + kFileHeaderSize;
  if (optional_size < kSubsystemField + 2 || size - optional_at < kSubsystemField + 2) return false;
  const uint8_t* optional = bytes + optional_at;
  return Read16(optional) == kOptionalHeader32 && Read16(optional + kSubsystemField) == kSubsystemWindowsGui;
}
