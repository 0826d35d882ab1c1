// ASCII-only case handling, independent of the locale.
#pragma once

inline char AsciiToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline bool AsciiEqualsIgnoreCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (AsciiToLower(*a) != AsciiToLower(*b)) return false;
  }
  return *a == *b;
}
