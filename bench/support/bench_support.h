// Small pieces the benchmarks share.
#pragma once

#include <windows.h>

#include <string>

// A steady clock in milliseconds.
double NowMs();
// Top-level and child windows of a process (the USER objects its frames make).
DWORD WindowsOf(DWORD pid);
// A path of the build tree as Wine's Z: drive shows it.
std::string WinePathOf(const char* unix_path);
