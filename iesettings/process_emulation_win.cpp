// The Windows half of the process's own document mode: which key a handle
// is (NtQueryKey, KeyNameInformation), the program's file name, and the
// answer the registry hooks give.
#include "iesettings/process_emulation_win.h"

#include <cstring>
#include <mutex>

#include "iesettings/process_emulation.h"

namespace {

// KEY_INFORMATION_CLASS KeyNameInformation and its record.
constexpr int kKeyNameInformation = 3;
using NtQueryKeyFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

NtQueryKeyFn g_nt_query_key = nullptr;
char16_t g_program_file[MAX_PATH] = {};

bool KeyIsBrowserEmulation(HKEY key) {
  if (!g_nt_query_key || !key) return false;
  // Predefined keys (HKEY_CURRENT_USER and the like) are no kernel handles.
  if ((reinterpret_cast<ULONG_PTR>(key) & 0x80000000u) != 0) return false;
  alignas(ULONG) unsigned char buffer[1024 + sizeof(ULONG)];
  ULONG length = 0;
  if (g_nt_query_key(key, kKeyNameInformation, buffer, sizeof(buffer), &length) < 0) return false;
  ULONG bytes = 0;
  std::memcpy(&bytes, buffer, sizeof(bytes));
  if (bytes > sizeof(buffer) - sizeof(ULONG)) return false;
  return IsBrowserEmulationKeyName(reinterpret_cast<const char16_t*>(buffer + sizeof(ULONG)), bytes / sizeof(char16_t));
}

}  // namespace

void PrepareProcessEmulation() {
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll) g_nt_query_key = reinterpret_cast<NtQueryKeyFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryKey")));
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const wchar_t* file = path;
    for (const wchar_t* p = path; *p; ++p) {
      if (*p == L'\\' || *p == L'/') file = p + 1;
    }
    size_t i = 0;
    for (; file[i] && i + 1 < MAX_PATH; ++i) g_program_file[i] = static_cast<char16_t>(file[i]);
    g_program_file[i] = 0;
  });
}

bool IsProcessEmulationRead(HKEY key, const wchar_t* name) {
  return name && ProcessEmulation() != 0 && IsEmulationValueName(reinterpret_cast<const char16_t*>(name), g_program_file) &&
         KeyIsBrowserEmulation(key);
}

bool IsProcessEmulationRead(HKEY key, const char* name) {
  return name && ProcessEmulation() != 0 && IsEmulationValueName(name, g_program_file) && KeyIsBrowserEmulation(key);
}
