// Loaded into quillent.exe by the fake control's "calldll" command: the
// baseline of attach_bench. A thread of the host process that is not its UI
// thread (as the reader thread is) reads requests from a pipe of its own and
// makes the calls host_attach, host_resize and host_detach come down to, on
// the same windows: the search, the styles, SetParent and MoveWindow from
// that thread; showing on top, the focus and the detach on the UI thread,
// reached with SendMessage as a waiting task is.
//   StartRawHost("<pipe name> <frame hex> <engine site window hex>")
// Requests (length-prefixed text): "attach W H TITLE" (answers 1 or 0),
// "resize W H" and "detach" (no answer), "ping" (answers), "paint" (the UI
// thread paints what is pending; answers). "uiattach W H TITLE" and
// "uiresize W H" make the same calls all on the UI thread, in one
// SendMessage: the least a request can cost when the windows' own thread
// does the work.
#include <windows.h>

#include <exdisp.h>
#include <mshtml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "frame/window_search.h"
#include "platform/com.h"
#include "util/scoped_handle.h"

namespace {

// {3050F69A-98B5-11CF-BB82-00AA00BDCE0B}
const IID kIIDDocument4 = {0x3050f69a, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};
const UINT kRunOnUi = WM_APP + 77;
constexpr DWORD kFocusDebounceMs = 400;  // the frame's own rule

HWND g_task_window = nullptr;  // UI thread
HWND g_frame = nullptr;
HWND g_site = nullptr;
HWND g_content = nullptr;
DWORD g_last_focus = 0;  // UI thread

using UiWork = void (*)();

LRESULT CALLBACK TaskProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunOnUi) {
    reinterpret_cast<UiWork>(wp)();
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

void RunOnUi(UiWork work) { ::SendMessageW(g_task_window, kRunOnUi, reinterpret_cast<WPARAM>(work), 0); }

// The page's focus, by the same calls as the view's: the document's
// hasFocus and focus, else its window's focus.
void FocusPage() {
  DWORD now = ::GetTickCount();
  if (now - g_last_focus < kFocusDebounceMs) return;
  g_last_focus = now;
  static UINT get_control = ::RegisterWindowMessageW(L"WM_ATLGETCONTROL");
  CComPtr<IUnknown> control = reinterpret_cast<IUnknown*>(::SendMessageW(g_site, get_control, 0, 0));
  CComPtr<IWebBrowser2> browser;
  if (!control || FAILED(control.QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) || !browser)
    return;
  CComPtr<IDispatch> dispatch;
  CComPtr<IHTMLDocument2> document;
  if (FAILED(browser->get_Document(&dispatch)) || !dispatch ||
      FAILED(dispatch.QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&document))) || !document)
    return;
  CComPtr<IHTMLDocument4> document4;
  if (SUCCEEDED(document.QueryInterface(kIIDDocument4, reinterpret_cast<void**>(&document4))) && document4) {
    VARIANT_BOOL has = VARIANT_FALSE;
    if (SUCCEEDED(document4->hasFocus(&has)) && has == VARIANT_TRUE) return;
    if (SUCCEEDED(document4->focus())) return;
  }
  CComPtr<IHTMLWindow2> window;
  if (SUCCEEDED(document->get_parentWindow(&window)) && window) window->focus();
}

void ShowOnTop() {
  ::SetWindowPos(g_frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void Detach() {
  ::SetParent(g_frame, nullptr);
  ::ShowWindow(g_frame, SW_HIDE);
}

void Paint() { ::RedrawWindow(g_frame, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

void Resize(int width, int height) {
  HWND parent = ::GetParent(g_frame);
  if (!parent || !g_content) return;
  RECT client = {}, content = {};
  POINT origin = {0, 0};
  ::GetClientRect(parent, &client);
  ::ClientToScreen(parent, &origin);
  ::GetWindowRect(g_content, &content);
  ::MoveWindow(g_frame, client.left + content.left - origin.x, client.top + content.top - origin.y, width, height,
               TRUE);
}

int Attach(const wchar_t* title, int width, int height) {
  HWND top = FindTopLevelWindow(title);
  if (!top) {
    RunOnUi(Detach);
    return 0;
  }
  RECT top_rc = {};
  ::GetWindowRect(top, &top_rc);
  if (top_rc.right - top_rc.left < width) return 0;
  HWND content = FindDescendant(top, L"Chrome_RenderWidgetHostHWND");
  if (!content) return 0;
  if (HWND compositor = FindDescendant(top, L"Intermediate D3D Window"))
    AddWindowStyle(compositor, WS_CLIPSIBLINGS, false);
  AddWindowStyle(content, WS_CLIPSIBLINGS, false);
  AddWindowStyle(g_frame, WS_CHILD | WS_CLIPCHILDREN, true);
  ::SetParent(g_frame, top);
  g_content = content;
  Resize(width, height);
  RunOnUi(ShowOnTop);
  RunOnUi(FocusPage);
  return 1;
}

// What the UI thread's whole-request calls take and give back; set by the
// serving thread before its SendMessage, read after it.
struct UiRequest {
  std::wstring title;
  int width = 0, height = 0, result = 0;
};
UiRequest g_ui;

void AttachOnUi() { g_ui.result = Attach(g_ui.title.c_str(), g_ui.width, g_ui.height); }

void ResizeOnUi() {
  Resize(g_ui.width, g_ui.height);
  ShowOnTop();
}

bool ReadAll(HANDLE pipe, void* data, DWORD size) {
  char* at = static_cast<char*>(data);
  while (size) {
    DWORD got = 0;
    if (!::ReadFile(pipe, at, size, &got, nullptr) || !got) return false;
    at += got;
    size -= got;
  }
  return true;
}

// Answers as many bytes as the host's answer to a ping.
void Answer(HANDLE pipe, const std::string& text) {
  std::string body = text;
  body.resize(95, ' ');
  uint32_t length = static_cast<uint32_t>(body.size());
  DWORD wrote = 0;
  ::WriteFile(pipe, &length, 4, &wrote, nullptr);
  ::WriteFile(pipe, body.data(), length, &wrote, nullptr);
  ::FlushFileBuffers(pipe);
}

DWORD WINAPI Serve(void* param) {
  ScopedHandle owned(param);
  HANDLE pipe = owned.get();
  if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 1;
  std::string request;
  for (;;) {
    uint32_t length = 0;
    if (!ReadAll(pipe, &length, 4) || length > 4096) break;
    request.assign(length, '\0');
    if (length && !ReadAll(pipe, &request[0], length)) break;
    if (request.compare(0, 7, "attach ") == 0) {
      int width = 0, height = 0, used = 0;
      std::sscanf(request.c_str() + 7, "%d %d %n", &width, &height, &used);
      std::string title = request.substr(7 + used);
      std::wstring wide(title.begin(), title.end());
      Answer(pipe, Attach(wide.c_str(), width, height) ? "1" : "0");
    } else if (request.compare(0, 9, "uiattach ") == 0) {
      int used = 0;
      std::sscanf(request.c_str() + 9, "%d %d %n", &g_ui.width, &g_ui.height, &used);
      std::string title = request.substr(9 + used);
      g_ui.title.assign(title.begin(), title.end());
      RunOnUi(AttachOnUi);
      Answer(pipe, g_ui.result ? "1" : "0");
    } else if (request.compare(0, 9, "uiresize ") == 0) {
      std::sscanf(request.c_str() + 9, "%d %d", &g_ui.width, &g_ui.height);
      RunOnUi(ResizeOnUi);
    } else if (request.compare(0, 7, "resize ") == 0) {
      int width = 0, height = 0;
      std::sscanf(request.c_str() + 7, "%d %d", &width, &height);
      Resize(width, height);
      RunOnUi(ShowOnTop);
    } else if (request == "detach") {
      RunOnUi(Detach);
    } else if (request == "paint") {
      RunOnUi(Paint);
      Answer(pipe, "painted");
    } else {
      Answer(pipe, "pong");
    }
  }
  ::DisconnectNamedPipe(pipe);
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int __stdcall StartRawHost(const wchar_t* arg) {
  wchar_t name[200] = {};
  unsigned long frame = 0, site = 0;
  if (std::swscanf(arg, L"%199ls %lx %lx", name, &frame, &site) != 3) return 0;
  g_frame = reinterpret_cast<HWND>(static_cast<UINT_PTR>(frame));
  g_site = reinterpret_cast<HWND>(static_cast<UINT_PTR>(site));
  if (!g_task_window) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = TaskProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillentBenchRawHost";
    ::RegisterClassW(&wc);
    g_task_window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      wc.hInstance, nullptr);
    if (!g_task_window) return 0;
  }
  HANDLE pipe = ::CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0,
                                   nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 0;
  ScopedHandle thread(::CreateThread(nullptr, 0, Serve, pipe, 0, nullptr));
  if (!thread.valid()) {
    ::CloseHandle(pipe);
    return 0;
  }
  return 1;
}
