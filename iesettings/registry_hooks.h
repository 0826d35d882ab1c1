// Redirection of the engine's registry reads inside this process: opens of
// its feature-control key go to the program's own key, and the values of the
// override table are answered without reading the registry.
#pragma once

#include <windows.h>

// Patches RegOpenKeyExW, RegQueryValueExW and RegQueryValueExA of the module
// that implements them (kernelbase, else kernel32, else advapi32). The two
// keys are the program's main key and feature-control root as opened at
// start-up (either may be null); they must stay open for the process's life.
// Only the first call installs anything.
void InstallRegistryHooks(HKEY main_key, HKEY feature_root);

// The system's own RegQueryValueExW behind the hook (the function itself
// while no hook is set); it answers from the registry, never from the table.
using RegQueryValueExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
RegQueryValueExWFn SystemRegQueryValueExW();
