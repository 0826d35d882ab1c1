#include "frame/main_frame.h"

#include <shlobj.h>

#include "controller/main_frame_controller.h"
#include "frame/child_layout.h"
#include "frame/window_scale.h"
#include "frame/window_search.h"
#include "util/utf8.h"

namespace {
// The header only declares the controller's class; converting to its base needs the full
// definition included here.
NativeMessage::ClientDelegate* DelegateOf(CMainFrameController* controller) {
  return controller ? static_cast<NativeMessage::ClientDelegate*>(controller) : nullptr;
}
}  // namespace

CMainFrame::CMainFrame(CMainFrameController* controller)
    : view_(DelegateOf(controller)), vantor_banner_(DelegateOf(controller)), controller_(controller) {}

CMainFrame::~CMainFrame() {
  // Never leave a window (and a message filter) behind this object.
  if (m_hWnd && ::IsWindow(m_hWnd)) Close();
}

CWndClassInfo CMainFrame::GetWndClassInfo() {
  CWndClassInfo info;
  info.style = 0;
  // Windows takes a system colour index plus one in place of a brush.
  info.background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  info.cursor = IDC_ARROW;
  return info;
}

bool CMainFrame::IsClosing() const { return controller_ && controller_->IsClosing(); }

// Multiplies before dividing to keep the integer precision: a snapped scale of 150 gives 150 * 30
// / 100 = 45.
int CMainFrame::BannerHeight() { return SnapScale(GetWindowScale(m_hWnd)) * BANNER_HEIGHT / 100; }

bool CMainFrame::Create(const CreateParams& params) {
  // Set before the window is made, because WM_CREATE arrives inside FrameBase::Create and OnCreate
  // reads banner_.
  banner_ = params.banner ? 1 : 0;
  params_ = params;
  RECT rc = {-params.width, -params.height, params.width, params.height};
  if (!FrameBase::Create(nullptr, &rc, nullptr, WS_POPUP, WS_EX_TOOLWINDOW)) return false;
  wchar_t desktop[MAX_PATH];
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)))
    ::SetCurrentDirectoryW(desktop);
  return true;
}

HWND CMainFrame::CreateBanner(const RECT& rc) { return vantor_banner_.CreateBanner(m_hWnd, rc); }

LRESULT CMainFrame::OnCreate(UINT, WPARAM, LPARAM lp, BOOL&) {
  RECT client;
  GetClientRect(&client);
  RECT view_rc = client;
  if (banner_) {
    const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    int height = BannerHeight();
    RECT banner_rc = {0, 0, create ? create->cx : client.right, height};
    banner_window_ = CreateBanner(banner_rc);
    if (banner_window_) view_rc.top = height;
  }
  view_.Create(m_hWnd, view_rc, kIEControlId, true);
  // Shown once the view is made: a visible strip beside it makes the view's
  // creation slower under Wine (measured by bench/banner).
  if (banner_window_) ::ShowWindow(banner_window_, SW_SHOWNOACTIVATE);
  if (CMessageLoop* loop = AppModule().GetMessageLoop()) {
    loop->AddMessageFilter(this, m_hWnd);
    loop->AddIdleHandler(this);
  }
  return 0;
}

LRESULT CMainFrame::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  RECT rc;
  GetClientRect(&rc);
  RECT view_rc = rc;
  ChildPlace places[2];
  int count = 0;
  // The children can already be gone when a size message arrives, so each handle is tested before
  // it gets a place.
  if (banner_ && banner_window_ && ::IsWindow(banner_window_)) {
    int height = BannerHeight();
    // In an 800 by 600 client area with a height of 45, the banner takes rows 0 to 45 and the view
    // 45 to 600.
    places[count++] = {banner_window_, {rc.left, rc.top, rc.right, rc.top + height}};
    view_rc.top = rc.top + height;
  }
  if (view_.m_hWnd && ::IsWindow(view_.m_hWnd)) places[count++] = {view_.m_hWnd, view_rc};
  // Each move that drew would draw the windows below it again: move them
  // all without drawing, then draw the frame and everything in it once.
  if (MoveChildren(m_hWnd, places, count))
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return 0;
}

LRESULT CMainFrame::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  if (banner_ && banner_window_ && ::IsWindow(banner_window_)) ::DestroyWindow(banner_window_);
  banner_window_ = nullptr;
  if (view_.m_hWnd && ::IsWindow(view_.m_hWnd)) view_.DestroyWindow();
  // Sends WM_DESTROY before it returns, so OnDestroy runs inside this call, after both children
  // are gone.
  DestroyWindow();
  return 0;
}

LRESULT CMainFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  LeaveUiThread();
  return 0;
}

// Wine ends the windows of an ended process's tree, the frame's among them,
// with WM_NCDESTROY alone.
void CMainFrame::OnFinalMessage(HWND) { LeaveUiThread(); }

void CMainFrame::LeaveUiThread() {
  // A normal destruction comes here twice, from OnDestroy and then from OnFinalMessage. The flag
  // keeps the controller from being told twice.
  if (left_ui_thread_) return;
  left_ui_thread_ = true;
  if (CMessageLoop* loop = AppModule().GetMessageLoop()) {
    loop->RemoveMessageFilter(this);
    loop->RemoveIdleHandler(this);
  }
  if (!close_requested_) {
    // Destroyed from outside: with the browser window it was a child of.
    lost_ = true;
    if (controller_) controller_->OnFrameWindowLost();
  }
}

void CMainFrame::Navigate(const std::wstring& url, const std::wstring& cookie) {
  if (!url.empty()) {
    // GetCurrentUrl may read the text on another thread. An empty address leaves the last one in
    // place.
    std::lock_guard<std::mutex> hold(url_lock_);
    current_url_ = url;
  }
  // Cookies go first so that they are set before the page is requested.
  view_.SetCookies(url.c_str(), cookie.c_str());
  view_.Navigate(url.c_str());
}

void CMainFrame::Navigate(const CreateParams& params) {
  Navigate(Utf8ToWide(params.url), Utf8ToWide(params.cookie));
}

void CMainFrame::Detach() {
  if (!m_hWnd) return;
  // The fields change on the window's thread together with the window itself. With attached_ at 0,
  // IsShownInBrowser turns false as well.
  RunSync([this] {
    attached_window_ = nullptr;
    browser_window_ = nullptr;
    attached_ = 0;
    SetParent(nullptr);
    ShowWindow(SW_HIDE);
  });
}

void CMainFrame::Activate(bool status) {
  // Activating a frame that is not attached falls through and hides it, as a false status does.
  if (status && attached_window_) {
    shown_ = 1;
    Focus();
    ShowOnTop();
    return;
  }
  shown_ = 0;
  if (m_hWnd) ShowWindow(SW_HIDE);
}

void CMainFrame::ShowOnTop() {
  if (!m_hWnd) return;
  RunSync([this] {
    // Asked on the window's thread, since closing may have begun while the task was on its way.
    if (IsClosing()) return;
    SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  });
}

void CMainFrame::Focus() {
  if (!m_hWnd) return;
  RunSync([this] {
    if (IsClosing()) return;
    // Focus changes wait for the thread of the browser window around the
    // frame (Windows joins the two threads' input): not for a hung one.
    HWND browser = BrowserWindow();
    if (browser && !WindowAnswers(browser)) return;
    DWORD now = ::GetTickCount();
    if (focused_before_ && static_cast<DWORD>(now - last_focus_time_) < kFocusDebounceMs) return;
    focused_before_ = true;
    last_focus_time_ = now;
    view_.FocusDocument();
  });
}

void CMainFrame::Close() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  HWND window = m_hWnd;
  ::RunSync(window, [this, window] {
    // Must come before DestroyWindow: LeaveUiThread runs inside that call and would otherwise
    // report the window as lost.
    close_requested_ = true;
    if (::IsWindow(window)) ::DestroyWindow(window);
  });
}

// The engine is called only on its own thread: requests from the reader
// thread are carried there.
void CMainFrame::GoBack() {
  if (m_hWnd) RunSync([this] { view_.GoBack(); });
}

void CMainFrame::GoForward() {
  if (m_hWnd) RunSync([this] { view_.GoForward(); });
}

void CMainFrame::Refresh() {
  if (m_hWnd) RunSync([this] { view_.Refresh(); });
}

bool CMainFrame::GetWebBrowser(IWebBrowser2** out) { return view_.GetWebBrowser(out); }

bool CMainFrame::ExecCommand(int command) {
  CComPtr<IWebBrowser2> browser;
  if (!GetWebBrowser(&browser)) return false;
  return SUCCEEDED(browser->ExecWB(static_cast<OLECMDID>(command), OLECMDEXECOPT_DODEFAULT,
                                   nullptr, nullptr));
}

std::wstring CMainFrame::GetCurrentUrl() {
  CComPtr<IWebBrowser2> browser;
  if (!GetWebBrowser(&browser)) return std::wstring();
  CComBSTR location;
  // Only S_OK counts. Any other result, S_FALSE included, falls back to the address last passed to
  // Navigate, while S_OK with a null string gives an empty one.
  if (browser->get_LocationURL(&location) == S_OK)
    return location.m_str ? std::wstring(location.m_str) : std::wstring();
  std::lock_guard<std::mutex> hold(url_lock_);
  return current_url_;
}

bool CMainFrame::HandleShortcut(const MSG* msg) {
  bool key_down = msg->message == WM_KEYDOWN;
  // Looks at no modifier keys, and swallows the key even without a controller. With f12 off, the
  // key goes through the tests below like any other.
  if (key_down && msg->wParam == VK_F12 && params_.f12) {
    if (controller_) controller_->OpenDevTools();
    return true;
  }
  if (!key_down && msg->message != WM_SYSKEYDOWN) return false;
  bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
  bool shift = ::GetKeyState(VK_SHIFT) < 0;
  bool alt = ::GetKeyState(VK_MENU) < 0;
  // Ctrl must be held alone, so combinations with Shift or Alt stay with the page.
  if (!ctrl || shift || alt) return false;
  constexpr int kSaveAs = 4;   // OLECMDID_SAVEAS
  constexpr int kClose = 45;   // OLECMDID_CLOSE
  if (msg->wParam == 0x53 || msg->wParam == 0x73) {
    ExecCommand(kSaveAs);
    return true;
  }
  if (msg->wParam == 0x57 || msg->wParam == 0x77) {
    ExecCommand(kClose);
    return true;
  }
  return false;
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  // The loop offers the frame only messages of its own window and those inside it.
  if (!msg || !m_hWnd) return FALSE;
  if (HandleShortcut(msg)) return TRUE;
  return view_.PreTranslateMessage(msg);
}
