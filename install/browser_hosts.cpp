#include "install/browser_hosts.h"

#include <windows.h>

#include <string>

#include "install/install_places.h"
#include "util/scoped_reg_key.h"

const BrowserHost kBrowserHosts[] = {
    {L"Google Chrome", kHostKeyPath},
    // Chromium reads its own key first, then Chrome's.
    {L"Chromium", L"Software\\Chromium\\NativeMessagingHosts\\com.quillent.helper"},
    {L"Microsoft Edge", L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.quillent.helper"},
};
const size_t kBrowserHostCount = sizeof(kBrowserHosts) / sizeof(kBrowserHosts[0]);

namespace {

bool KeyExists(const wchar_t* path) {
  ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.receive()) == ERROR_SUCCESS;
}

bool NamesManifest(const wchar_t* path, const FilePath& manifest) {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, key.receive()) != ERROR_SUCCESS) return false;
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD type = 0, bytes = sizeof(buffer) - sizeof(wchar_t);
  if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  return FilePath(std::wstring(buffer, bytes / sizeof(wchar_t))) == manifest;
}

}  // namespace

bool RegisterOtherBrowsers(const FilePath& manifest) {
  const std::wstring& text = manifest.value();
  DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with the zero
  for (size_t i = 1; i < kBrowserHostCount; ++i) {
    ScopedRegKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kBrowserHosts[i].key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) != ERROR_SUCCESS ||
        ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) !=
            ERROR_SUCCESS) {
      return false;
    }
  }
  return true;
}

bool OtherBrowsersRegistered(const FilePath& manifest) {
  for (size_t i = 1; i < kBrowserHostCount; ++i) {
    if (!NamesManifest(kBrowserHosts[i].key, manifest)) return false;
  }
  return true;
}

bool UnregisterOtherBrowsers(bool* existed) {
  bool all_gone = true;
  *existed = false;
  for (size_t i = 1; i < kBrowserHostCount; ++i) {
    if (!KeyExists(kBrowserHosts[i].key)) continue;
    *existed = true;
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kBrowserHosts[i].key);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kBrowserHosts[i].key);
    if (KeyExists(kBrowserHosts[i].key)) all_gone = false;
  }
  return all_gone;
}
