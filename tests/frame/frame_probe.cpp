// Loaded into quillent.exe by the fake control's "calldll" command, to look
// at the process from inside.
#include <windows.h>

#include <shlobj.h>

extern "C" __declspec(dllexport) int __stdcall CurrentDirectoryIsDesktop(const wchar_t*) {
  wchar_t current[MAX_PATH] = {}, desktop[MAX_PATH] = {};
  if (!::GetCurrentDirectoryW(MAX_PATH, current)) return -1;
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop))) return -2;
  size_t n = wcslen(current);
  if (n > 3 && current[n - 1] == L'\\') current[n - 1] = L'\0';
  return ::lstrcmpiW(current, desktop) == 0 ? 1 : 0;
}
