// The window that carries one IE page into one browser tab: a hidden pop-up
// at first, later laid over the tab's content area. It holds the tab view
// and catches the page's F12, Ctrl+S and Ctrl+W keys.
#pragma once

#include <windows.h>

#include <exdisp.h>

#include <atomic>
#include <mutex>
#include <string>

#include "channel/request_records.h"
#include "controller/task.h"
#include "iehost/vantor_view.h"
#include "platform/frame_window.h"
#include "platform/message_loop.h"
#include "ui/vantor_banner.h"

class CMainFrameController;

using CMainFrameTraits = CWinTraits<0x06CF0000, 0x00040100>;

// The banner strip's height at 100 %.
constexpr int BANNER_HEIGHT = 30;
// Two focus requests closer than this focus the page once.
constexpr DWORD kFocusDebounceMs = 400;

class CMainFrame : public CFrameWindowImpl<CMainFrame, CWindow, CMainFrameTraits>,
                   public CUpdateUI<CMainFrame>,
                   public CMessageFilter,
                   public CIdleHandler {
 public:
  using FrameBase = CFrameWindowImpl<CMainFrame, CWindow, CMainFrameTraits>;
  using UpdateBase = CUpdateUI<CMainFrame>;

  explicit CMainFrame(CMainFrameController* controller);
  ~CMainFrame() override;

  static CWndClassInfo GetWndClassInfo();

  // Creates the hidden pop-up with its view, on the UI thread.
  bool Create(const CreateParams& params);
  // Sets the cookies and queues the navigation; any thread.
  void Navigate(const std::wstring& url, const std::wstring& cookie);
  void Navigate(const CreateParams& params);
  // Placement in the browser window (1 attached, 0 not).
  int Attach(const AttachParams& params);
  // Follows the tab's content area at the given size, then shown on top
  // when it is shown in the browser: one trip to the UI thread.
  void ResizeAndShow(int width, int height);
  // Attached to a browser window and not hidden by the extension.
  bool IsShownInBrowser() const { return attached_ && shown_; }
  // The window went without a close of ours: the browser window it sat in
  // was destroyed (or its process ended). Any thread.
  bool WindowLost() const;
  // The browser's top-level window the frame sits in; none when it sits in
  // none (never attached, or detached).
  HWND BrowserWindow() const;
  void Detach();
  void Activate(bool status);
  void ShowOnTop();
  void Focus();
  void Close();
  void GoBack();
  void GoForward();
  void Refresh();
  bool GetWebBrowser(IWebBrowser2** out);
  // IWebBrowser2::ExecWB with the default option; true when it succeeded.
  bool ExecCommand(int command);
  std::wstring GetCurrentUrl();
  CreateParams GetCreateParams() const { return params_; }
  HWND GetViewWindow() const { return view_.GetHostWindow(); }
  CVantorView& view() { return view_; }
  int BannerHeight();

  void RunSync(const Task& task) { ::RunSync(m_hWnd, task); }
  bool RunAsync(const Task& task) { return ::RunAsync(m_hWnd, task); }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override { return FALSE; }
  void OnFinalMessage(HWND) override;

  BEGIN_MSG_MAP(CMainFrame)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_RUN_TASK, OnRunTask)
    CHAIN_MSG_MAP(UpdateBase)
    CHAIN_MSG_MAP(FrameBase)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnRunTask(UINT, WPARAM wp, LPARAM lp, BOOL&) {
    HandleRunTask(wp, lp);
    return 0;
  }
  bool IsClosing() const;
  // The frame's last day on the UI thread: out of the message loop, and
  // the controller told when the window went without a close of ours.
  void LeaveUiThread();
  HWND CurrentContentWindow(HWND parent);
  void ResizeHere(int width, int height);  // UI thread
  bool HandleShortcut(const MSG* msg);
  // The banner window, or none without its layout.
  HWND CreateBanner(const RECT& rc);

  CVantorView view_;
  CVantorBanner vantor_banner_;
  HWND banner_window_ = nullptr;
  HWND attached_window_ = nullptr;
  int shown_ = 1;
  int attached_ = 0;
  int banner_ = 0;
  CMainFrameController* controller_;
  mutable std::mutex url_lock_;  // Navigate writes on the reader thread
  std::wstring current_url_;
  CreateParams params_;
  // When the page was last focused; none yet: the first focus is never
  // dropped, however short the system's uptime.
  bool focused_before_ = false;
  DWORD last_focus_time_ = 0;
  // The browser's top-level window the frame was last laid into; none
  // while detached.
  HWND browser_window_ = nullptr;
  // Set on the UI thread before our own DestroyWindow.
  bool close_requested_ = false;
  bool left_ui_thread_ = false;
  std::atomic<bool> lost_{false};
};
