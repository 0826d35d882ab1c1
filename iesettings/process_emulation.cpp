#include "iesettings/process_emulation.h"

#include <atomic>
#include <type_traits>

namespace {

std::atomic<uint32_t> g_mode{0};

const char16_t kFeatureName[] = u"feature_browser_emulation";
const char16_t kIExplore[] = u"iexplore.exe";

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

template <typename Char>
bool EqualsIgnoreCase(const Char* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (Lower(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(*a))) != Lower(*b)) return false;
  }
  return *a == 0 && *b == 0;
}

}  // namespace

bool SetProcessEmulation(uint32_t mode) {
  if (mode == 0) return false;
  uint32_t expected = 0;
  if (g_mode.compare_exchange_strong(expected, mode)) return true;
  return expected == mode;
}

uint32_t ProcessEmulation() { return g_mode.load(); }

void ResetProcessEmulationForTest() { g_mode.store(0); }

bool IsBrowserEmulationKeyName(const char16_t* name, size_t length) {
  constexpr size_t n = sizeof(kFeatureName) / sizeof(kFeatureName[0]) - 1;
  if (!name || length < n + 1) return false;
  const char16_t* tail = name + length - n;
  if (tail[-1] != u'\\') return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(tail[i]) != kFeatureName[i]) return false;
  }
  return true;
}

bool IsEmulationValueName(const char16_t* name, const char16_t* program_file) {
  return EqualsIgnoreCase(name, kIExplore) || (program_file && *program_file && EqualsIgnoreCase(name, program_file));
}

bool IsEmulationValueName(const char* name, const char16_t* program_file) {
  return EqualsIgnoreCase(name, kIExplore) || (program_file && *program_file && EqualsIgnoreCase(name, program_file));
}
