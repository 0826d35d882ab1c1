// Frame windows in the toolkit's manner: a frame window template that lays
// out a client view, the update-UI table of a frame (commands enabled,
// checked or retitled on idle), and the reflection of child notifications.
#pragma once

#include "platform/window.h"

using CMainFrameWinTraits = CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                       WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>;

template <class T, class TBase = CWindow, class TWinTraits = CFrameWinTraits>
class CFrameWindowImpl : public CWindowImpl<T, TBase, TWinTraits> {
 public:
  // The child window that fills the client area, if any.
  HWND m_hWndClient = nullptr;

  BEGIN_MSG_MAP(CFrameWindowImpl)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  END_MSG_MAP()

  void UpdateLayout() {
    if (!m_hWndClient || !::IsWindow(m_hWndClient)) return;
    RECT rc;
    ::GetClientRect(this->m_hWnd, &rc);
    ::SetWindowPos(m_hWndClient, nullptr, rc.left, rc.top, rc.right - rc.left,
                   rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  LRESULT OnSize(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    if (wp != SIZE_MINIMIZED) UpdateLayout();
    handled = FALSE;
    return 0;
  }
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (m_hWndClient && ::IsWindow(m_hWndClient)) ::SetFocus(m_hWndClient);
    handled = FALSE;
    return 1;
  }
};

// The update-UI state of a frame's commands. A frame with an empty table
// (the only kind this program has) keeps no state; the map answers nothing.
template <class T>
class CUpdateUI {
 public:
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) { return FALSE; }

  BOOL UIUpdateToolBar() { return TRUE; }
  BOOL UIUpdateMenuBar() { return TRUE; }

 protected:
  ~CUpdateUI() = default;
};

// Child notifications come back to the child as OCM_ messages (0x2000 + the
// message), so that a control can handle its own notifications.
constexpr UINT OCM_BASE = WM_USER + 0x1c00;

inline BOOL ReflectNotificationToChild(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  HWND child = nullptr;
  switch (msg) {
    case WM_COMMAND:
      if (lp) child = reinterpret_cast<HWND>(lp);
      break;
    case WM_NOTIFY:
      child = reinterpret_cast<NMHDR*>(lp)->hwndFrom;
      break;
    case WM_DRAWITEM:
      if (wp) child = reinterpret_cast<DRAWITEMSTRUCT*>(lp)->hwndItem;
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      child = reinterpret_cast<HWND>(lp);
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (lp) child = reinterpret_cast<HWND>(lp);
      break;
    default:
      return FALSE;
  }
  if (!child || !::IsWindow(child)) return FALSE;
  result = ::SendMessageW(child, OCM_BASE + msg, wp, lp);
  return TRUE;
}

#define REFLECT_NOTIFICATIONS()                                                      \
  if (ReflectNotificationToChild(uMsg, wParam, lParam, lResult)) return TRUE;
