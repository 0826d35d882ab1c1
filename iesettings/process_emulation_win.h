// What the registry hooks ask about the process's own document mode.
#pragma once

#include <windows.h>

// Finds NtQueryKey and the program's file name; once, before the hooks go in.
void PrepareProcessEmulation();
// Whether a value read is the engine's read of FEATURE_BROWSER_EMULATION
// while the process has a mode of its own: the value is named by the
// program's file name or "iexplore.exe" and the key is a
// FEATURE_BROWSER_EMULATION key (wherever it lies).
bool IsProcessEmulationRead(HKEY key, const wchar_t* name);
bool IsProcessEmulationRead(HKEY key, const char* name);
