/*
 * Gives tests registry state that is undone when an object goes out of scope, and plain readers
 * for checking it. A ScratchKey owns a whole subtree and deletes it, while a SavedValue remembers
 * one value of a shared key and restores it. Both ignore registry errors, so a test notices a
 * failed setup through its own checks.
 */
#include "tests/iesettings/registry_env.h"

#include "util/system_library.h"

ScratchKey::ScratchKey(const wchar_t* tag) {
  // The process id separates test programs running at once. Within one process, keys alive
  // together need different tags, because construction deletes whatever is already there.
  path_ = L"Software\\quillent-tests\\" + std::wstring(tag) + L"-" + std::to_wstring(::GetCurrentProcessId());
  ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
}

ScratchKey::~ScratchKey() {
  if (key_) ::RegCloseKey(key_);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

SavedValue::SavedValue(HKEY root, const std::wstring& subkey, const std::wstring& name)
    : root_(root), subkey_(subkey), name_(name) {
  DWORD size = 0;
  // This first call asks only for the size. RRF_NOEXPAND keeps variables such as %TEMP% as
  // written, so the restored data is the stored data.
  if (::RegGetValueW(root_, subkey_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr, &size) !=
      ERROR_SUCCESS) {
    return;
  }
  data_.resize(size);
  existed_ = ::RegGetValueW(root_, subkey_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type_,
                            data_.data(), &size) == ERROR_SUCCESS;
  // The first size may be larger than what was copied; the bytes beyond it must not be written
  // back.
  data_.resize(size);
}

SavedValue::~SavedValue() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root_, subkey_.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (existed_) {
    ::RegSetValueExW(key, name_.c_str(), 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
  } else {
    ::RegDeleteValueW(key, name_.c_str());
  }
  ::RegCloseKey(key);
}

bool ReadDword(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD* value) {
  DWORD size = sizeof(*value);
  return ::RegGetValueW(root, subkey.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, value, &size) ==
         ERROR_SUCCESS;
}

std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Reset in each round, because the call replaces the capacity with the length of the name.
    DWORD length = 256;
    if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

std::wstring KeyObjectName(HKEY key) {
  using NtQueryKeyFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static auto query = reinterpret_cast<NtQueryKeyFn>(
      reinterpret_cast<void*>(::GetProcAddress(LoadSystemLibrary(L"ntdll.dll"), "NtQueryKey")));
  if (!query) return std::wstring();
  alignas(8) BYTE buffer[2048];
  ULONG needed = 0;
  const int kKeyNameInformation = 3;
  if (query(key, kKeyNameInformation, buffer, sizeof(buffer), &needed) != 0) return std::wstring();
  // The buffer begins with the length in bytes, followed by the characters without a terminator.
  ULONG length = *reinterpret_cast<ULONG*>(buffer);
  return std::wstring(reinterpret_cast<wchar_t*>(buffer + sizeof(ULONG)), length / sizeof(wchar_t));
}
