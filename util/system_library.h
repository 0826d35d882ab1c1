// Loading system DLLs by their full path in the system folder, so that a
// planted DLL of the same name beside the executable is never loaded.
#pragma once

#include <windows.h>

// LoadLibraryW of <system folder>\name; null on failure.
HMODULE LoadSystemLibrary(const wchar_t* name);
