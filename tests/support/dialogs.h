// Finding, reading and dismissing a message box the way a person would.
#pragma once

#include <windows.h>

#include <string>

struct MessageBoxSeen {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;
};

// Waits for a top-level dialog (#32770) of the given process; gives up at
// once when the process has ended.
bool WaitForMessageBox(DWORD pid, DWORD timeout_ms, MessageBoxSeen* seen);
// Presses OK.
void PressOk(HWND box);
