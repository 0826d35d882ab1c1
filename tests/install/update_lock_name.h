// The name of the lock that hosts updating for this user take, spelled out
// here as another host would, without the program's own code.
#pragma once

#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

inline std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size ? size : 1);
  wchar_t* text = nullptr;
  std::wstring sid;
  if (::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return sid;
}

inline std::wstring UpdateLockName() { return L"Local\\quillent.host-update." + UserSid(); }
