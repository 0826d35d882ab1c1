/*
 * Looks up a value name in a fixed table and works out the complete reply to a registry read,
 * without touching the caller's memory. Wide names are narrowed first so that both forms share one
 * search. The reply follows the registry's conventions for type, size and short buffers, and the
 * caller of AnswerValueOverride applies it.
 */
#include "iesettings/value_overrides.h"

#include <cstring>

#include "util/ascii.h"

namespace {

// A text may have at most 31 characters: in wide form with its zero that is (31 + 1) * 2 = 64
// bytes, all that OverrideAnswer::bytes holds.
const ValueOverride kOverrides[] = {
    {"Disable Script Debugger", OverrideKind::kString, "yes", 0, 0},
    {"DisableScriptDebuggerIE", OverrideKind::kString, "yes", 0, 0},
    {"FormSuggest Passwords", OverrideKind::kString, "yes", 0, 0},
    {"FormSuggest PW Ask", OverrideKind::kString, "yes", 0, 0},
    {"MSCompatibilityMode", OverrideKind::kNumber, nullptr, 1, 0},
    {"TLDUpdates", OverrideKind::kNumber, nullptr, 1, 0},
    {"StaleCompatCache", OverrideKind::kNumber, nullptr, 1, 0},
    {"IntranetCompatibilityMode", OverrideKind::kNumber, nullptr, 1, 0},
    {"LocalMachineCompatibilityMode", OverrideKind::kError, nullptr, 0, kErrorFileNotFound},
    {"Use FormSuggest", OverrideKind::kString, "no", 0, 0},
    {"SmoothScroll", OverrideKind::kNumber, nullptr, 0, 0},
    {"TabProcGrowth", OverrideKind::kNumber, nullptr, 0, 0},
    {"WarnOnIntranet", OverrideKind::kNumber, nullptr, 0, 0},
};

constexpr size_t kMaxNameUnits = 260;

}  // namespace

const ValueOverride* FindValueOverride(const char* name) {
  if (!name) return nullptr;
  for (const ValueOverride& row : kOverrides) {
    if (AsciiEqualsIgnoreCase(row.name, name)) return &row;
  }
  return nullptr;
}

const ValueOverride* FindValueOverrideWide(const char16_t* name) {
  if (!name) return nullptr;
  char narrow[kMaxNameUnits];
  size_t n = 0;
  for (; name[n]; ++n) {
    if (n + 1 >= kMaxNameUnits) return nullptr;
    narrow[n] = static_cast<char>(name[n] & 0xFF);
  }
  narrow[n] = 0;
  return FindValueOverride(narrow);
}

bool AnswerValueOverride(const ValueOverride& row, bool wide, bool has_type, bool has_data,
                         const uint32_t* caller_size, OverrideAnswer* answer) {
  *answer = OverrideAnswer();
  // Errors come before the size check, so they are reported even to a caller without a size, and
  // type and size stay unset.
  if (row.kind == OverrideKind::kError) {
    answer->result = row.error;
    return true;
  }
  if (!caller_size) return false;
  uint32_t needed = 0;
  if (row.kind == OverrideKind::kString) {
    const size_t chars = std::strlen(row.text);
    // For "yes" this gives 8 bytes wide and 4 bytes narrow, the closing zero included.
    needed = static_cast<uint32_t>(wide ? (chars + 1) * 2 : chars + 1);
    for (size_t i = 0; i <= chars; ++i) {
      if (wide) {
        answer->bytes[2 * i] = static_cast<uint8_t>(row.text[i]);
        answer->bytes[2 * i + 1] = 0;
      } else {
        answer->bytes[i] = static_cast<uint8_t>(row.text[i]);
      }
    }
    answer->type = kRegSz;
  } else {
    needed = 4;
    // Lowest byte first, as a REG_DWORD lies in memory: 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i) answer->bytes[i] = static_cast<uint8_t>(row.number >> (8 * i));
    answer->type = kRegDword;
  }
  answer->set_type = has_type;
  answer->set_size = true;
  answer->size = needed;
  if (!has_data) {
    answer->result = kErrorSuccess;
  } else if (*caller_size >= needed) {
    answer->result = kErrorSuccess;
    answer->copy_bytes = needed;
  } else {
    // Type and size are still reported, so the caller can retry: "yes" read wide into 6 bytes
    // gives 234 and size 8.
    answer->result = kErrorMoreData;
  }
  return true;
}
