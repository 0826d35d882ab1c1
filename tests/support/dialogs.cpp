/*
 * Polls the top-level windows for a visible dialog of one process, then reads its caption and
 * searches its children for the message. The enumeration callbacks get their state through the
 * LPARAM: a Search takes the process id in and brings the window out, a string receives the text.
 * Returning FALSE stops an enumeration at the first match.
 */
#include "tests/support/dialogs.h"

namespace {
struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK TestTopLevel(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  if (pid == s->pid && lstrcmpW(cls, L"#32770") == 0 && ::IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK TestStatic(HWND hwnd, LPARAM lp) {
  wchar_t cls[64] = {};
  ::GetClassNameW(hwnd, cls, 64);
  if (lstrcmpiW(cls, L"Static") == 0) {
    wchar_t text[2048] = {};
    ::GetWindowTextW(hwnd, text, 2048);
    // A message box's icon is a Static control too, but without text, so it is passed over.
    if (text[0]) {
      *reinterpret_cast<std::wstring*>(lp) = text;
      return FALSE;
    }
  }
  return TRUE;
}
}  // namespace

bool WaitForMessageBox(DWORD pid, DWORD timeout_ms, MessageBoxSeen* seen) {
  // A program that has ended shows no box any more.
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  DWORD start = ::GetTickCount();
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
  while (::GetTickCount() - start < timeout_ms) {
    if (process && ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
    Search s = {pid, nullptr};
    ::EnumWindows(TestTopLevel, reinterpret_cast<LPARAM>(&s));
    if (s.found) {
      seen->window = s.found;
      wchar_t caption[512] = {};
      ::GetWindowTextW(s.found, caption, 512);
      seen->caption = caption;
      seen->text.clear();
      ::EnumChildWindows(s.found, TestStatic, reinterpret_cast<LPARAM>(&seen->text));
      if (process) ::CloseHandle(process);
      return true;
    }
    ::Sleep(50);
  }
  if (process) ::CloseHandle(process);
  return false;
}

void PressOk(HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); }
