/*
 * Keeps the engine's description of a coming window until the matching open event claims it, sorts
 * URLs and window flags into kinds, and cuts cookie text into lines. The pending list belongs to
 * the caller: MakeNewWindowRequest builds an entry for it and TakePendingRequest removes one.
 * Nothing is stored here between calls.
 */
#include "iehost/new_window_rules.h"

#include <cwctype>

namespace {

std::wstring OrEmpty(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

bool EndsWithIgnoringCase(const std::wstring& text, const wchar_t* tail) {
  std::wstring suffix(tail);
  if (suffix.size() > text.size()) return false;
  // The length check above keeps this subtraction from wrapping. For "a/b.ZIP" and ".zip" it gives
  // 7 - 4 = 3, the index of the dot.
  size_t start = text.size() - suffix.size();
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(text[start + i])) !=
        std::towlower(static_cast<wint_t>(suffix[i])))
      return false;
  }
  return true;
}

bool StartsWithIgnoringCase(const std::wstring& text, const wchar_t* head) {
  std::wstring prefix(head);
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(text[i])) != std::towlower(static_cast<wint_t>(prefix[i])))
      return false;
  }
  return true;
}

}  // namespace

NewWindowRequest MakeNewWindowRequest(const wchar_t* url, const wchar_t* name,
                                      const wchar_t* url_context, const wchar_t* features,
                                      bool replace, uint32_t flags, uint32_t user_action_time) {
  NewWindowRequest request;
  request.url = (url && *url) ? url : L"about:blank";
  request.name = OrEmpty(name);
  request.url_context = OrEmpty(url_context);
  request.features = OrEmpty(features);
  request.replace = replace;
  request.flags = flags;
  request.user_action_time = user_action_time;
  return request;
}

bool IsDownloadUrl(const std::wstring& url) {
  static const wchar_t* const kDownloads[] = {L".exe", L".apk", L".pdf", L".rar",
                                              L".7z",  L".crx", L".zip"};
  // The tail of the whole string decides, so "/a.ZIP" matches and "/a.zip?v=1" does not.
  for (const wchar_t* extension : kDownloads)
    if (EndsWithIgnoringCase(url, extension)) return true;
  return false;
}

bool TakePendingRequest(std::vector<NewWindowRequest>* pending, const std::wstring& url,
                        const std::wstring& url_context, uint32_t flags, std::wstring* features) {
  for (auto it = pending->begin(); it != pending->end(); ++it) {
    if (it->url == url && it->url_context == url_context && it->flags == flags) {
      // The features are copied out before the erase destroys the record they live in.
      if (features) *features = it->features;
      // Erasing invalidates the iterator, so the loop must end here. An identical later record
      // stays for the next event.
      pending->erase(it);
      return true;
    }
  }
  return false;
}

// The mask joins two bits, 0x40000 and 0x10000; either one is enough.
bool IsPopupRequest(uint32_t flags) { return (flags & 0x50000u) != 0; }

bool LooksLikeFolderUrl(const std::wstring& url) {
  size_t slash = url.rfind(L'/');
  if (slash == std::wstring::npos) return false;
  return url.find(L'.', slash) == std::wstring::npos;
}

std::vector<CookieLine> SplitCookieText(const std::wstring& decoded) {
  static const wchar_t kHttpOnly[] = L"#httponly#";
  // Length of the marker above without its terminating NUL; the two must change together.
  constexpr size_t kMarker = 10;
  std::vector<CookieLine> lines;
  size_t start = 0;
  // "a=1\n\nb=2" has 8 characters: pieces 0-3 and 5-8 are kept, the empty one at 4 is skipped, and
  // start becomes 9, which ends the loop.
  while (start <= decoded.size()) {
    size_t end = decoded.find(L'\n', start);
    if (end == std::wstring::npos) end = decoded.size();
    if (end > start) {
      CookieLine line;
      line.text = decoded.substr(start, end - start);
      if (StartsWithIgnoringCase(line.text, kHttpOnly)) {
        line.text.erase(0, kMarker);
        line.http_only = true;
      }
      lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}
