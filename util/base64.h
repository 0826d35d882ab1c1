// Base64 decoding (standard alphabet, "=" padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An input shorter than 4 bytes or whose length is not a multiple of 4
// decodes to nothing. Each group of 4 characters gives 3 bytes, 2 when its
// fourth character is "=", 1 when its third and fourth are both "=".
// Characters outside the alphabet are not rejected: they decode to wrong
// bits, which callers catch by checking a digest of the result.
std::string Base64Decode(const char* text, size_t length);

// True when an input of this length decodes to anything at all.
bool Base64LengthDecodes(size_t length);
// Decodes `groups` whole groups of 4 characters into `out` (room for 3 bytes
// a group) and returns the bytes counted. For decoding long inputs piecewise.
size_t Base64DecodeGroups(const char* text, size_t groups, uint8_t* out);

// Base64 encoding of `size` bytes (standard alphabet, "=" padding).
std::string Base64Encode(const uint8_t* data, size_t size);
