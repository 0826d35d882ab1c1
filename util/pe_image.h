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

// IsWindowsGuiProgram, and the image is one the loader would map and run
// from a file of `file_size` bytes that begins with `start`: the section
// table lies within the headers, every section's raw data within the file,
// the sections follow each other within the image size, and the entry
// point is in the file's bytes of a code section. Data after the image
// (a signature, an appended block) is allowed.
bool IsRunnableWindowsGuiProgram(const uint8_t* start, size_t start_size, uint64_t file_size);
