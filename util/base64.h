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

// Decodes a Base64 text that comes in pieces: each group as soon as its four
// characters are there, as Base64DecodeGroups would decode the whole text.
// Whether the whole text decodes at all (Base64LengthDecodes) is for the
// caller to tell at its end. Any thread; one text per decoder.
class Base64Stream {
 public:
  // Room `Decode` needs for a piece of `size` characters.
  static size_t MaxDecoded(size_t size) { return (size + 3) / 4 * 3; }
  // Decodes the groups this piece completes into `out`; returns the bytes
  // counted. The characters of a group not yet whole are kept.
  size_t Decode(const char* text, size_t size, uint8_t* out);
  // Characters taken in all.
  size_t length() const { return length_; }

 private:
  char partial_[4] = {};
  size_t partial_size_ = 0;
  size_t length_ = 0;
};

// Base64 encoding of `size` bytes (standard alphabet, "=" padding).
std::string Base64Encode(const uint8_t* data, size_t size);
