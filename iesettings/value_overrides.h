// The registry values whose reads the program answers itself, whichever key
// they are read from, and how such an answer fills the caller's outputs.
#pragma once

#include <cstddef>
#include <cstdint>

enum class OverrideKind { kString, kNumber, kError };

struct ValueOverride {
  const char* name;
  OverrideKind kind;
  const char* text;   // kString
  uint32_t number;    // kNumber
  long error;         // kError
};

// The row for a value name (ASCII case ignored, first match), or null.
const ValueOverride* FindValueOverride(const char* name);
// The same for a UTF-16 name, taken as the low byte of each unit; names of
// 260 units or more are never answered.
const ValueOverride* FindValueOverrideWide(const char16_t* name);

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegDword = 4;
constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorMoreData = 234;

// What an answered read does to the caller's outputs.
struct OverrideAnswer {
  long result = kErrorSuccess;
  bool set_type = false;
  uint32_t type = 0;
  bool set_size = false;
  uint32_t size = 0;
  // Bytes to copy into the caller's data buffer (copy_bytes 0: none).
  uint8_t bytes[64] = {};
  uint32_t copy_bytes = 0;
};

// Decides the answer of `row` to a read with the given outputs: `wide` for
// the UTF-16 form, `caller_size` null when the caller gave no size. False when
// the read must go to the system function instead (a value answer without a
// size to report).
bool AnswerValueOverride(const ValueOverride& row, bool wide, bool has_type, bool has_data,
                         const uint32_t* caller_size, OverrideAnswer* answer);
