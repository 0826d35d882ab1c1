// Loaded into the host by the fake control's "calldll" command, which runs
// it on the host's UI thread: a window inside a page that counts the
// messages posted to it and sets a named event at every COUNT-th, so that
// the benchmark sees when the UI thread's loop has handled them.
//   StartCounter("<parent window hex> <event name> <count>") -> the window
#include <windows.h>

#include <cwchar>

namespace {

const UINT kCounted = WM_APP + 1;
HANDLE g_event = nullptr;
long g_count = 0;
long g_every = 1;

LRESULT CALLBACK CounterProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kCounted) {
    if (++g_count % g_every == 0) ::SetEvent(g_event);
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

extern "C" __declspec(dllexport) int __stdcall StartCounter(const wchar_t* arg) {
  unsigned long parent = 0;
  wchar_t name[128] = {};
  long every = 0;
  if (std::swscanf(arg, L"%lx %127ls %ld", &parent, name, &every) != 3 || every < 1) return 0;
  g_every = every;
  g_count = 0;
  g_event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (!g_event) return 0;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CounterProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillentBenchCounter";
  ::RegisterClassW(&wc);
  HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD, 0, 0, 1, 1,
                                  reinterpret_cast<HWND>(static_cast<UINT_PTR>(parent)), nullptr, wc.hInstance,
                                  nullptr);
  return static_cast<int>(reinterpret_cast<UINT_PTR>(window));
}
