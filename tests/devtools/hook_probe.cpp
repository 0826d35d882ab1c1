// Loaded into quillent.exe by the fake control's "calldll" command, to see
// from inside whether the registry hooks send opens of feature keys to the
// program's own feature-control root.
#include <windows.h>

// 1 when opening "FEATURE_XSSFILTER" below an unrelated key reached the
// program's root (the unrelated key has no such subkey), 0 when it did not.
extern "C" __declspec(dllexport) int __stdcall FeatureOpenIsRedirected(const wchar_t*) {
  const wchar_t kScratch[] = L"Software\\quillent-tests\\hook-probe";
  HKEY scratch = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &scratch,
                        nullptr) != ERROR_SUCCESS)
    return -1;
  HKEY feature = nullptr;
  LONG result = ::RegOpenKeyExW(scratch, L"FEATURE_XSSFILTER", 0, KEY_READ, &feature);
  if (feature) ::RegCloseKey(feature);
  ::RegCloseKey(scratch);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kScratch);
  return result == ERROR_SUCCESS ? 1 : 0;
}
