// UTF-8 <-> wide-string conversion (UTF-16 where wchar_t has 16 bits, as on
// Windows; UTF-32 elsewhere). Invalid input becomes U+FFFD: each byte that
// does not begin a well-formed sequence (overlong forms, surrogates, code
// points past U+10FFFF and cut-off sequences included) is replaced by one.
#pragma once

#include <cstddef>
#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// The length of the longest start of the bytes that is well-formed UTF-8.
size_t ValidUtf8Length(const char* text, size_t size);
inline bool IsValidUtf8(const char* text, size_t size) { return ValidUtf8Length(text, size) == size; }
// The bytes with every invalid one replaced by U+FFFD in UTF-8.
std::string SanitizeUtf8(const char* text, size_t size);
