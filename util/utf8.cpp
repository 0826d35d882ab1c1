/*
 * Converts between UTF-8 and wide strings, and measures or repairs UTF-8. DecodeOne decides what
 * is well-formed for the functions that read UTF-8: when it returns 0, Utf8ToWide and SanitizeUtf8
 * write U+FFFD and move on by one byte, while ValidUtf8Length stops. AppendWide and AppendUtf8 do
 * the encoding and test nothing, so their callers must pass valid code points.
 */
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr char32_t kReplacement = 0xFFFD;

void AppendWide(std::wstring& out, char32_t cp) {
  // Code points above 0xFFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
  // 0xD83D and 0xDE00.
  if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(cp));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The length of the well-formed sequence at text[i] and its code point in
// `cp`; 0 when none begins there.
size_t DecodeOne(const char* text, size_t n, size_t i, char32_t* cp) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // Continuation bytes, 0xC0 and 0xC1 (which could only begin overlong forms) and bytes above 0xF4
  // get 0 and are refused as a start.
  const int extra = (c >= 0xF0 && c <= 0xF4) ? 3 : (c >= 0xE0 && c < 0xF0) ? 2 : (c >= 0xC2 && c < 0xE0) ? 1 : 0;
  // n - i includes the lead byte, so it must be greater than extra; this keeps the loop below from
  // reading past the end.
  if (extra == 0 || n - i <= static_cast<size_t>(extra)) return 0;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes. E2 82
  // AC gives 0x2, then 0x82, then 0x20AC.
  char32_t value = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    value = (value << 6) | (cc & 0x3F);
  }
  static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // The minimum refuses overlong forms that the lead byte does not reveal: E0 80 80 decodes to 0,
  // below 0x800.
  if (value < kMin[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return static_cast<size_t>(extra) + 1;
}
}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  // One unit per byte is enough, since no sequence yields more units than it has bytes.
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char32_t cp = 0;
    const size_t length = DecodeOne(text.data(), n, i, &cp);
    AppendWide(out, length ? cp : kReplacement);
    i += length ? length : 1;
  }
  return out;
}

size_t ValidUtf8Length(const char* text, size_t size) {
  size_t i = 0;
  while (i < size) {
    // ASCII, the common case even in long texts, eight bytes at a time.
    while (i + 8 <= size) {
      uint64_t eight;
      std::memcpy(&eight, text + i, 8);
      // A high bit set in any of the eight bytes means non-ASCII, whatever the byte order. i is
      // not moved, so DecodeOne takes over from the start of this group.
      if (eight & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= size) break;
    char32_t cp = 0;
    const size_t length = DecodeOne(text, size, i, &cp);
    // A sequence cut off at the end stops here too, so the returned length leaves out its first
    // bytes.
    if (!length) break;
    i += length;
  }
  return i;
}

std::string SanitizeUtf8(const char* text, size_t size) {
  std::string out;
  // This is only a first guess: each replaced byte grows to three.
  out.reserve(size);
  for (size_t i = 0; i < size;) {
    char32_t cp = 0;
    const size_t length = DecodeOne(text, size, i, &cp);
    if (length) {
      out.append(text + i, length);
      i += length;
    } else {
      AppendUtf8(out, kReplacement);
      ++i;
    }
  }
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char32_t>(text[i]);
    if (sizeof(wchar_t) == 2) cp &= 0xFFFF;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The reverse of AppendWide: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is
        // U+1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        // Only the high half is replaced; the unit after it is not skipped and gets its own turn.
        cp = kReplacement;
      }
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}
