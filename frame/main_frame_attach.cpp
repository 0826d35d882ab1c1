// Laying the frame over the browser tab's content area. Asked on the reader
// thread: what looks at the browser's windows runs there, the calls on the
// frame's own window on its UI thread, all in one task (each such call made
// from another thread would be one more round trip to the UI thread).
#include "frame/main_frame.h"

#include "frame/window_search.h"

namespace {

const wchar_t kContentClass[] = L"Chrome_RenderWidgetHostHWND";
const wchar_t kCompositorClass[] = L"Intermediate D3D Window";
constexpr DWORD kAttachedStyle = WS_CHILD | WS_CLIPCHILDREN;

}  // namespace

int CMainFrame::Attach(const AttachParams& params) {
  if (!m_hWnd) return 0;
  HWND top = FindTopLevelWindow(params.title.c_str());
  shown_ = 1;
  attached_ = 0;
  if (!top) {
    attached_window_ = nullptr;
    browser_window_ = nullptr;
    SetParent(nullptr);
    ShowWindow(SW_HIDE);
    return 0;
  }
  RECT top_rc = {};
  ::GetWindowRect(top, &top_rc);
  if (top_rc.right - top_rc.left < params.width) return 0;
  HWND content = FindDescendant(top, kContentClass);
  if (!content) return 0;
  // A hung browser is not touched: the style changes below wait for its
  // thread, and a frame inside it could not be shown anyway.
  if (!WindowAnswers(top)) return 0;
  if (HWND compositor = FindDescendant(top, kCompositorClass))
    AddForeignWindowStyle(compositor, WS_CLIPSIBLINGS);
  AddForeignWindowStyle(content, WS_CLIPSIBLINGS);
  RunSync([&] {
    if (IsClosing()) return;
    AddWindowStyle(m_hWnd, kAttachedStyle, true);
    // Destroying a child tells its parent, and waits for it, unless the
    // child says otherwise: a browser that hangs then must not hold the close.
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) | WS_EX_NOPARENTNOTIFY);
    SetParent(top);
    browser_window_ = top;
    attached_window_ = content;
    attached_ = 1;
    // On this thread the nested tasks run at once.
    ResizeHere(params.width, params.height);
    ShowOnTop();
    Focus();
  });
  return attached_;
}

void CMainFrame::ResizeAndShow(int width, int height) {
  if (!m_hWnd) return;
  RunSync([&] {
    ResizeHere(width, height);
    // A hidden tab's frame, or one never attached, must not pop up here.
    if (IsShownInBrowser()) ShowOnTop();
  });
}

void CMainFrame::ResizeHere(int width, int height) {
  HWND parent = GetParent();
  if (!parent || !shown_ || !attached_ || IsClosing()) return;
  HWND content_window = CurrentContentWindow(parent);
  if (!content_window) return;  // no tab to follow: stay where it is
  RECT client = {}, content = {};
  POINT origin = {0, 0};
  if (!::GetClientRect(parent, &client) || !::ClientToScreen(parent, &origin) ||
      !::GetWindowRect(content_window, &content))
    return;
  int left = client.left + content.left - origin.x;
  int top = client.top + content.top - origin.y;
  MoveWindow(left, top, width, height, TRUE);
}

// The browser replaces the tab's content window after a renderer crash and
// on some navigations: the one followed so far, else the one there now.
HWND CMainFrame::CurrentContentWindow(HWND parent) {
  HWND content = attached_window_;
  if (content && ::IsWindow(content) && ::IsChild(parent, content) && HasClass(content, kContentClass))
    return content;
  content = FindDescendant(parent, kContentClass);
  if (!content) return nullptr;
  AddForeignWindowStyle(content, WS_CLIPSIBLINGS);
  attached_window_ = content;
  return content;
}

HWND CMainFrame::BrowserWindow() const {
  HWND browser = browser_window_;
  return browser && m_hWnd && ::GetAncestor(m_hWnd, GA_PARENT) == browser ? browser : nullptr;
}

bool CMainFrame::WindowLost() const {
  if (lost_) return true;
  // The frame's window went with its browser window, also where no message
  // of it has reached the frame's thread yet.
  HWND browser = browser_window_;
  return browser && !::IsWindow(browser);
}

