/*
 * Judges from the header bytes whether a file is a 32-bit GUI program. IsWindowsGuiProgram goes
 * from the DOS header to the PE signature, the file header and the optional header, testing the
 * remaining length before it reads on. IsRunnableWindowsGuiProgram calls it first and relies on
 * those tests, then checks the section table against the file and image sizes. Fields are put
 * together from single bytes, so the headers may lie at any alignment.
 */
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

// Optional header fields read for the layout of the image.
const size_t kEntryPointField = 16;
const size_t kSectionAlignmentField = 32;
const size_t kFileAlignmentField = 36;
const size_t kSizeOfImageField = 56;
const size_t kSizeOfHeadersField = 60;
// The end of the last layout field: offset 60 plus its 4 bytes.
const size_t kLayoutFieldsEnd = 64;

// Section header fields.
const size_t kSectionHeaderSize = 40;
const size_t kVirtualSizeField = 8;
const size_t kVirtualAddressField = 12;
const size_t kRawSizeField = 16;
const size_t kRawOffsetField = 20;
const size_t kSectionFlagsField = 36;
const uint32_t kContainsCode = 0x00000020;
const uint32_t kExecutable = 0x20000000;
const uint16_t kMostSections = 96;  // the loader's own limit

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t Read32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8. Zero must be
// refused separately because AlignUp divides by the alignment.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// 0x1234 aligned to 0x1000 gives 0x2000, and 0x2000 stays as it is. The 64-bit type keeps sums of
// 32-bit fields from wrapping.
uint64_t AlignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

}  // namespace

bool IsWindowsGuiProgram(const uint8_t* bytes, size_t size) {
  if (!bytes || size < kPeOffsetField + 4 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const size_t pe = Read32(bytes + kPeOffsetField);
  // The offset comes from the file and may be any 32-bit value, so the room is found by
  // subtraction; pe + 24 could wrap where size_t has 32 bits.
  if (pe > size || size - pe < 4 + kFileHeaderSize) return false;
  const uint8_t* signature = bytes + pe;
  if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0) return false;
  const uint8_t* file_header = signature + 4;
  if (Read16(file_header) != kMachineI386) return false;
  const size_t optional_size = Read16(file_header + 16);
  const uint16_t characteristics = Read16(file_header + 18);
  if (!(characteristics & kExecutableImage) || (characteristics & kLibrary)) return false;
  const size_t optional_at = pe + 4 + kFileHeaderSize;
  // The first test is on the size the header claims, the second on the bytes present. The
  // subtraction cannot go below zero, as the test above left room for the file header.
  if (optional_size < kSubsystemField + 2 || size - optional_at < kSubsystemField + 2) return false;
  const uint8_t* optional = bytes + optional_at;
  return Read16(optional) == kOptionalHeader32 && Read16(optional + kSubsystemField) == kSubsystemWindowsGui;
}

bool IsRunnableWindowsGuiProgram(const uint8_t* start, size_t start_size, uint64_t file_size) {
  if (start_size > file_size || !IsWindowsGuiProgram(start, start_size)) return false;
  const size_t file_header_at = Read32(start + kPeOffsetField) + 4;
  const uint16_t sections = Read16(start + file_header_at + 2);
  const size_t optional_at = file_header_at + kFileHeaderSize;
  const size_t optional_size = Read16(start + file_header_at + 16);
  if (optional_size < kLayoutFieldsEnd || sections == 0 || sections > kMostSections) return false;
  const size_t table_at = optional_at + optional_size;
  // The optional header and the table add at most 65535 + 96 * 40 bytes to an offset already known
  // to lie within start.
  const size_t table_end = table_at + sections * kSectionHeaderSize;
  if (table_end > start_size) return false;

  const uint8_t* optional = start + optional_at;
  const uint32_t entry_point = Read32(optional + kEntryPointField);
  const uint32_t section_alignment = Read32(optional + kSectionAlignmentField);
  const uint32_t file_alignment = Read32(optional + kFileAlignmentField);
  const uint32_t image_size = Read32(optional + kSizeOfImageField);
  const uint32_t headers_size = Read32(optional + kSizeOfHeadersField);
  if (!IsPowerOfTwo(section_alignment) || !IsPowerOfTwo(file_alignment)) return false;
  // The headers must cover the whole section table and fit both in the file and in the image.
  if (headers_size < table_end || headers_size > file_size || headers_size > image_size) return false;

  bool entry_in_code = false;
  // The first section may begin only after the rounded headers: 0x400 bytes at alignment 0x1000
  // reserve everything up to 0x1000.
  uint64_t mapped_end = AlignUp(headers_size, section_alignment);
  for (uint16_t i = 0; i < sections; ++i) {
    const uint8_t* section = start + table_at + i * kSectionHeaderSize;
    const uint64_t virtual_address = Read32(section + kVirtualAddressField);
    const uint32_t raw_size = Read32(section + kRawSizeField);
    const uint64_t raw_offset = Read32(section + kRawOffsetField);
    uint64_t virtual_size = Read32(section + kVirtualSizeField);
    if (virtual_size == 0) virtual_size = raw_size;
    // A section without raw data takes nothing from the file, so its offset is not tested.
    if (raw_size > 0 && raw_offset + raw_size > file_size) return false;
    // Sections follow one another in the image without overlapping.
    if (virtual_address < mapped_end) return false;
    // The end is rounded up before it becomes the lower limit for the next section. A gap between
    // sections passes, but a table not sorted by address does not.
    mapped_end = AlignUp(virtual_address + virtual_size, section_alignment);
    const uint32_t flags = Read32(section + kSectionFlagsField);
    // Either flag is enough. The entry point must lie within both sizes: with address 0x1000, raw
    // size 0x200 and virtual size 0x150, an entry at 0x1160 is refused. The comparison with
    // virtual_address comes first so that the subtractions cannot wrap.
    if ((flags & (kContainsCode | kExecutable)) && entry_point >= virtual_address &&
        entry_point - virtual_address < raw_size && entry_point - virtual_address < virtual_size) {
      entry_in_code = true;
    }
  }
  // mapped_end is rounded, so a last section ending at 0x2010 needs an image size of 0x3000 at
  // alignment 0x1000.
  return entry_in_code && mapped_end <= image_size;
}
