// Recognising a 32-bit Windows GUI program from the first bytes of its file.
#pragma once

#include <cstddef>
#include <cstdint>

// The headers are looked for in this many bytes of the file's start; every
// linker puts them within the first few hundred.
const size_t kPeHeaderSearchSize = 64 * 1024;

// The bytes begin an executable image (not a library) with the DOS and PE
// signatures, machine i386, a 32-bit optional header and the Windows GUI
// subsystem. Nothing outside [bytes, bytes + size) is read.
bool IsWindowsGuiProgram(const uint8_t* bytes, size_t size);
