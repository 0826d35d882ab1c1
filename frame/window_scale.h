// A window's display scale in percent, and its rounding to the scales the
// program draws for.
#pragma once

#ifdef _WIN32
#include <windows.h>
// Computed afresh on every call from the system's DPI functions.
int GetWindowScale(HWND window);
#endif

// The largest of 100, 125, 150, 175, 200, 250 and 300 not above `percent`
// (100 for anything below 125).
int SnapScale(int percent);
