// Registry helpers for the settings tests: private keys that vanish with the
// test, and saved values put back afterwards.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A key of its own under HKEY_CURRENT_USER "Software\quillent-tests\",
// deleted with everything below it on destruction.
class ScratchKey {
 public:
  explicit ScratchKey(const wchar_t* tag);
  ~ScratchKey();
  HKEY get() const { return key_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

// A registry value as it was, put back (or removed if it did not exist) on
// destruction.
class SavedValue {
 public:
  SavedValue(HKEY root, const std::wstring& subkey, const std::wstring& name);
  ~SavedValue();

 private:
  HKEY root_;
  std::wstring subkey_, name_;
  bool existed_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> data_;
};

bool ReadDword(HKEY root, const std::wstring& subkey, const std::wstring& name, DWORD* value);
// Subkey names directly below `key`, as stored.
std::vector<std::wstring> SubkeyNames(HKEY key);
// The key's full name in the registry's own spelling (\REGISTRY\...),
// empty when it cannot be asked.
std::wstring KeyObjectName(HKEY key);
