// Ends with the display scale of a window of its own as its exit code
// (GetWindowScale), so that a test sees the scale a program of this prefix
// computes.
#include <windows.h>

#include "frame/window_scale.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"scale", WS_POPUP, 10, 10, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
  if (!window) return 1;
  int scale = GetWindowScale(window);
  ::DestroyWindow(window);
  return scale;
}
