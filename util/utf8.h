// UTF-8 <-> wide-string conversion (UTF-16 where wchar_t has 16 bits, as on
// Windows; UTF-32 elsewhere). Invalid input becomes U+FFFD.
#pragma once

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
