// Finding the browser's windows: its top-level window by a piece of its
// caption, and the tab's windows inside it by class. Any thread.
#pragma once

#include <windows.h>

#include <string>

// One search over a window list; the first visible window that passes the
// test is the result.
struct WindowSearch {
  std::wstring caption;   // substring, any case; empty: any caption
  std::wstring class_name;  // whole name, any case; empty: any class
  int visible = 1;
  HWND result = nullptr;

  // The enumeration callback: FALSE (stop) once a window matched.
  static BOOL CALLBACK Test(HWND window, LPARAM search);
};

HWND FindTopLevelWindow(const wchar_t* caption);
// Children, grandchildren and so on, in the system's order.
HWND FindDescendant(HWND ancestor, const wchar_t* class_name);
// The window's class is `class_name` (any case).
bool HasClass(HWND window, const wchar_t* class_name);
// Adds `style` to the window's style, or with `replace` sets exactly `style`.
bool AddWindowStyle(HWND window, DWORD style, bool replace);

// How long a request waits for the browser's window thread.
constexpr DWORD kBrowserAnswerMs = 1000;
// The window's thread answers a message within `timeout_ms` (and the system
// does not hold it for hung).
bool WindowAnswers(HWND window, DWORD timeout_ms = kBrowserAnswerMs);
// AddWindowStyle for a window of another program: the style change waits
// for that window's thread, here at most `timeout_ms`; false when it did not
// happen by then (it may still happen later).
bool AddForeignWindowStyle(HWND window, DWORD style, DWORD timeout_ms = kBrowserAnswerMs);
