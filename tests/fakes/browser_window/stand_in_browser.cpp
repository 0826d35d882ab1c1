// A stand-in for the browser's window: a visible top-level window with a
// given caption, size and position, holding the tab's content window
// ("Chrome_RenderWidgetHostHWND") and the compositing window ("Intermediate
// D3D Window") at known offsets of its client area. It records the key
// messages its top-level window receives.
//
//   stand_in_browser.exe CAPTION X Y WIDTH HEIGHT [OPTIONS...]
//     hidden            the top-level window is not shown
//     nocontent         no content window
//     nested            the content window sits two levels deep
//     lowercase         the tab's window classes are registered in lower case
//     content=X,Y,W,H   the content window's rectangle in the client area
//                       (default 6,56,<client width - 12>,<client height - 62>)
//     tab=TITLE         looks like a browser window: a tab strip with the
//                       title and an address bar in a taller toolbar (the
//                       content window 86 pixels down by default)
//     address=URL       the address shown with "tab="
//     gone_at_attach    the process ends at once when its content window is
//                       given WS_CLIPSIBLINGS, as a frame's attach does: the
//                       window goes during the attach
// On stdout: "ready <top> <content> <compositor>" (hex handles, 0 for none).
// On stdin, one command a line:
//   keys               answers "keys <n> <msg>:<wparam>:<lparam>:<time posted>..." (hex)
//   hang <ms>          the window's thread stops pumping messages for that long;
//                      answers "hanging" once it has stopped
//   destroy            the top-level window is destroyed (and with it every
//                      child, also other programs' windows in it); the program
//                      goes on until "quit"; answers "destroyed"
//   replace_content X,Y,W,H
//                      the content window is destroyed and a new one made at
//                      that rectangle; answers "content <new handle>"
//   destroy_content    the content window is destroyed; answers "content 0"
//   exit               the process ends at once, without destroying its windows
//   quit               (or the end of input) ends the program
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/browser_window/browser_look.h"
#include "tests/fakes/browser_window/stand_in_colors.h"

namespace {

std::mutex g_lock;
std::vector<MSG> g_keys;
HWND g_top = nullptr;
DWORD g_main_thread = 0;
// The window's thread signals it when it stops pumping for "hang".
HANDLE g_hanging = nullptr;
bool g_keep_running = false;  // "destroy": the window goes, the program stays
HWND g_content = nullptr;
const wchar_t* g_content_class = nullptr;
bool g_gone_at_attach = false;

// Commands carried to the window's thread (sent from the command thread).
constexpr UINT WM_STAND_IN_HANG = WM_APP + 1;        // wParam: milliseconds
constexpr UINT WM_STAND_IN_DESTROY = WM_APP + 2;
constexpr UINT WM_STAND_IN_CONTENT = WM_APP + 3;     // lParam: RECT*, null: none
HWND g_toolbar = nullptr;

void Paint(HWND hwnd, COLORREF color) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd, &ps);
  HBRUSH brush = ::CreateSolidBrush(color);
  RECT rc;
  ::GetClientRect(hwnd, &rc);
  ::FillRect(dc, &rc, brush);
  ::DeleteObject(brush);
  ::EndPaint(hwnd, &ps);
}

LRESULT ReplaceContent(const RECT* rc);

LRESULT CALLBACK TopProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      std::lock_guard<std::mutex> hold(g_lock);
      // The time is the message's own: when it was posted.
      MSG m = {hwnd, msg, wp, lp, static_cast<DWORD>(::GetMessageTime()), {0, 0}};
      g_keys.push_back(m);
      return 0;
    }
    case WM_PAINT:
      Paint(hwnd, STAND_IN_FRAME_COLOR);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_DESTROY:
      if (!g_keep_running) ::PostQuitMessage(0);
      return 0;
    case WM_STAND_IN_HANG:
      ::SetEvent(g_hanging);
      ::Sleep(static_cast<DWORD>(wp));
      return 0;
    case WM_STAND_IN_DESTROY:
      g_keep_running = true;
      ::DestroyWindow(hwnd);
      return 0;
    case WM_STAND_IN_CONTENT:
      return ReplaceContent(reinterpret_cast<const RECT*>(lp));
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK ChildProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT && hwnd == g_toolbar && PaintBrowserLook(hwnd)) return 0;
  if (msg == WM_PAINT) {
    Paint(hwnd, static_cast<COLORREF>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_STYLECHANGED && wp == static_cast<WPARAM>(GWL_STYLE) && hwnd == g_content && g_gone_at_attach) {
    const auto* change = reinterpret_cast<const STYLESTRUCT*>(lp);
    if ((change->styleNew & ~change->styleOld) & WS_CLIPSIBLINGS) {
      // As a browser that ends: the windows go without a message.
      ::ExitProcess(0);
    }
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void Register(const wchar_t* name, WNDPROC proc) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  ::RegisterClassW(&wc);
}

HWND Child(const wchar_t* cls, HWND parent, const RECT& rc, COLORREF color) {
  HWND hwnd = ::CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE, rc.left, rc.top,
                                rc.right - rc.left, rc.bottom - rc.top, parent, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(color));
  return hwnd;
}

LRESULT ReplaceContent(const RECT* rc) {
  if (g_content) ::DestroyWindow(g_content);
  g_content = rc ? Child(g_content_class, g_top, *rc, STAND_IN_CONTENT_COLOR) : nullptr;
  return static_cast<LRESULT>(reinterpret_cast<UINT_PTR>(g_content));
}

void Answer(const char* text) {
  printf("%s\n", text);
  fflush(stdout);
}

void ServeCommands() {
  char line[256];
  while (fgets(line, sizeof(line), stdin)) {
    if (strncmp(line, "keys", 4) == 0) {
      std::lock_guard<std::mutex> hold(g_lock);
      printf("keys %u", static_cast<unsigned>(g_keys.size()));
      for (const MSG& m : g_keys)
        printf(" %x:%lx:%lx:%lx", m.message, static_cast<unsigned long>(m.wParam),
               static_cast<unsigned long>(m.lParam), static_cast<unsigned long>(m.time));
      printf("\n");
      fflush(stdout);
    } else if (strncmp(line, "hang ", 5) == 0) {
      ::ResetEvent(g_hanging);
      ::PostMessageW(g_top, WM_STAND_IN_HANG, strtoul(line + 5, nullptr, 10), 0);
      Answer(::WaitForSingleObject(g_hanging, 10000) == WAIT_OBJECT_0 ? "hanging" : "not hanging");
    } else if (strncmp(line, "destroy_content", 15) == 0) {
      ::SendMessageW(g_top, WM_STAND_IN_CONTENT, 0, 0);
      Answer("content 0");
    } else if (strncmp(line, "destroy", 7) == 0) {
      ::SendMessageW(g_top, WM_STAND_IN_DESTROY, 0, 0);
      Answer(::IsWindow(g_top) ? "not destroyed" : "destroyed");
    } else if (strncmp(line, "replace_content ", 16) == 0) {
      int x, y, w, h;
      if (sscanf(line + 16, "%d,%d,%d,%d", &x, &y, &w, &h) != 4) {
        Answer("content 0");
        continue;
      }
      RECT rc = {x, y, x + w, y + h};
      LRESULT made = ::SendMessageW(g_top, WM_STAND_IN_CONTENT, 0, reinterpret_cast<LPARAM>(&rc));
      printf("content %lx\n", static_cast<unsigned long>(made));
      fflush(stdout);
    } else if (strncmp(line, "exit", 4) == 0) {
      fflush(stdout);
      ::ExitProcess(0);
    } else if (strncmp(line, "quit", 4) == 0) {
      break;
    }
  }
  if (::IsWindow(g_top)) ::PostMessageW(g_top, WM_CLOSE, 0, 0);
  else ::PostThreadMessageW(g_main_thread, WM_QUIT, 0, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) return 2;
  int x = _wtoi(argv[2]), y = _wtoi(argv[3]), w = _wtoi(argv[4]), h = _wtoi(argv[5]);
  bool hidden = false, content = true, nested = false, own_rect = false, lower = false;
  RECT content_rc = {};
  std::wstring tab, address;
  for (int i = 6; i < argc; ++i) {
    if (!wcscmp(argv[i], L"hidden")) hidden = true;
    else if (!wcscmp(argv[i], L"nocontent")) content = false;
    else if (!wcscmp(argv[i], L"nested")) nested = true;
    else if (!wcscmp(argv[i], L"lowercase")) lower = true;
    else if (!wcscmp(argv[i], L"gone_at_attach")) g_gone_at_attach = true;
    else if (!wcsncmp(argv[i], L"tab=", 4)) tab = argv[i] + 4;
    else if (!wcsncmp(argv[i], L"address=", 8)) address = argv[i] + 8;
    else if (!wcsncmp(argv[i], L"content=", 8)) {
      int cx, cy, cw, ch;
      if (swscanf(argv[i] + 8, L"%d,%d,%d,%d", &cx, &cy, &cw, &ch) == 4) {
        content_rc = {cx, cy, cx + cw, cy + ch};
        own_rect = true;
      }
    }
  }
  const wchar_t* compositor_class = lower ? L"intermediate d3d window" : L"Intermediate D3D Window";
  const wchar_t* content_class = lower ? L"chrome_renderwidgethosthwnd" : L"Chrome_RenderWidgetHostHWND";
  g_main_thread = ::GetCurrentThreadId();
  g_hanging = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_content_class = content_class;
  Register(L"StandInBrowserFrame", TopProc);
  Register(compositor_class, ChildProc);
  Register(content_class, ChildProc);
  Register(L"Chrome_WidgetWin_0", ChildProc);
  g_top = ::CreateWindowExW(0, L"StandInBrowserFrame", argv[1], WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            x, y, w, h, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!g_top) return 3;
  RECT client;
  ::GetClientRect(g_top, &client);
  if (!tab.empty()) SetBrowserLook(tab, address);
  int toolbar = BrowserLookOn() ? kBrowserLookHeight : 50;
  if (!own_rect) content_rc = {6, toolbar + 6, client.right - 6, client.bottom - 6};
  HWND compositor = Child(compositor_class, g_top, {0, 0, client.right, toolbar},
                          STAND_IN_TOOLBAR_COLOR);
  g_toolbar = compositor;
  HWND content_window = nullptr;
  if (content) {
    HWND parent = g_top;
    RECT rc = content_rc;
    if (nested) {
      // Two levels: an intermediate widget holds the content window.
      parent = Child(L"Chrome_WidgetWin_0", g_top, content_rc, STAND_IN_CONTENT_COLOR);
      rc = {0, 0, content_rc.right - content_rc.left, content_rc.bottom - content_rc.top};
    }
    content_window = Child(content_class, parent, rc, STAND_IN_CONTENT_COLOR);
    g_content = content_window;
  }
  if (!hidden) ::ShowWindow(g_top, SW_SHOWNOACTIVATE);
  ::UpdateWindow(g_top);
  printf("ready %lx %lx %lx\n", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(g_top)),
         static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(content_window)),
         static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(compositor)));
  fflush(stdout);
  std::thread commands(ServeCommands);
  commands.detach();
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
