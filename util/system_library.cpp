/*
 * Joins the system folder and the name and loads the result; an empty name or a folder path that
 * does not fit gives null.
 */
#include "util/system_library.h"

#include <string>

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (!name || !*name) return nullptr;
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::wstring path(dir, n);
  if (path.back() != L'\\') path += L'\\';
  path += name;
  return ::LoadLibraryW(path.c_str());
}
