// Records of the developer-tools stand-ins: one line appended per record to
// a file in the user's temporary folder, so that the test reads what a
// process it did not start (the devtools-mode copy) did.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

inline std::wstring FakeRecordFile(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + name;
}

inline void AppendRecord(const wchar_t* file, const std::string& line) {
  HANDLE h = ::CreateFileW(FakeRecordFile(file).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(h);
}

inline std::string Narrow(const wchar_t* text) {
  if (!text) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

// The developer-tools class's records, the AttachTools export's, rundll32's.
#define FAKE_DEVTOOLS_LOG L"quillent-fake-devtools.log"
#define FAKE_ATTACHTOOLS_LOG L"quillent-fake-attachtools.log"
#define FAKE_RUNDLL32_LOG L"quillent-fake-rundll32.log"
