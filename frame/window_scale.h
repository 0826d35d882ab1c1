// A window's display scale in percent, and its rounding to the scales the
// program draws for.
#pragma once

#ifdef _WIN32
#include <windows.h>
// Computed afresh on every call from the system's DPI functions.
int GetWindowScale(HWND window);
#endif

// Where the display scale comes from, by the version of the system's
// ntdll.dll (major, minor, build).
enum class ScaleSource {
  kNone,           // below 6.1.7600 (or no version): always 100
  kDeviceContext,  // 6.1 and 6.2: LOGPIXELSX of the window's device context
  kMonitorDpi,     // from 6.3: GetDpiForMonitor of the nearest monitor
  kWindowDpi,      // from 10.0.14955: GetDpiForWindow
};
ScaleSource ScaleSourceFor(unsigned major, unsigned minor, unsigned build);

// The largest of 100, 125, 150, 175, 200, 250 and 300 not above `percent`
// (100 for anything below 125).
int SnapScale(int percent);
