// Loaded into quillent.exe by the fake control's "calldll" command: loads a
// DLL by its bare name, as the engine loads many of its own.
#include <windows.h>

#include <shlobj.h>

namespace {

bool CurrentDirectoryIsDesktop() {
  wchar_t current[MAX_PATH] = {}, desktop[MAX_PATH] = {};
  if (!::GetCurrentDirectoryW(MAX_PATH, current)) return false;
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop))) return false;
  size_t n = wcslen(current);
  if (n > 3 && current[n - 1] == L'\\') current[n - 1] = L'\0';
  return ::lstrcmpiW(current, desktop) == 0;
}

}  // namespace

// -1 when the current directory is not the Desktop (nothing to look at),
// 1 when a DLL of that bare name was loaded, 0 when none was found.
extern "C" __declspec(dllexport) int __stdcall LoadByBareName(const wchar_t* name) {
  if (!CurrentDirectoryIsDesktop()) return -1;
  HMODULE module = ::LoadLibraryW(name);
  if (!module) return 0;
  ::FreeLibrary(module);
  return 1;
}
