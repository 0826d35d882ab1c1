// A window made from a layout resource: its styles come from the layout's
// root; it draws its areas and controls itself (one window, however many
// controls), follows the mouse over them, and shows, hides, enables and
// disables them by command identifier. Clicks arrive at the window as
// WM_NOTIFY with code kClickCode and the control's identifier. Automation
// (UI tests) asks where a control is with the message ControlQueryMessage.
// UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/window.h"
#include "ui/toolkit/control_pictures.h"
#include "ui/toolkit/gdi_objects.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/skin_control.h"

namespace toolkit {

// The styles a layout's root asks for (never WS_VISIBLE).
DWORD LayoutStyle(const Layout& layout);
DWORD LayoutExStyle(const Layout& layout);

// The registered message that tells where a control is: WPARAM is its
// command identifier, LPARAM what is asked: kQueryFlags (kControlFound,
// kControlVisible, kControlEnabled), kQueryTopLeft or kQueryBottomRight
// (MAKELONG of client coordinates).
UINT ControlQueryMessage();
constexpr LPARAM kQueryFlags = 0, kQueryTopLeft = 1, kQueryBottomRight = 2;
constexpr LRESULT kControlFound = 1, kControlVisible = 2, kControlEnabled = 4;

// The dialog part that does not depend on the window class.
class CSkinDialog {
 public:
  CSkinDialog() = default;
  CSkinDialog(const CSkinDialog&) = delete;
  CSkinDialog& operator=(const CSkinDialog&) = delete;

  // Shows or hides every control with that identifier; false when none has it.
  bool ShowControl(int id, bool show);
  // Enables or disables every control with that identifier; false when none has it.
  bool EnableControl(int id, bool enable);
  // The first control with that identifier, or null.
  const CSkinControl* FindControl(int id) const;
  // The window's display scale: 100, 125, 150, 175, 200, 250 or 300.
  static int GetScale(HWND window);

 protected:
  ~CSkinDialog() = default;
  bool LoadLayout(int id);
  void BuildControls(HWND dialog);
  void PlaceAreas();
  // WM_SIZE: placed again only when the client area's size is another.
  void Resized();
  // After the window is gone.
  void ForgetControls();
  void EnsurePlaced();

  void Paint();
  void PrintClient(HDC dc);
  void MouseMove(POINT pt);
  void MouseLeave();
  void ButtonDown(POINT pt);
  // Sends the click last: what the owner does with it may destroy the window.
  void ButtonUp(POINT pt);
  void CaptureLost();
  bool SetControlCursor();
  LRESULT Query(int id, LPARAM what);

  Layout layout_;

 private:
  void BuildChildren(CSkinControl* parent, const std::vector<LayoutNode>& nodes, Colour background);
  void DrawAll(HDC dc, const RECT& client);
  // The visible control under `pt` that is not a panel, or null.
  CSkinControl* HitTest(POINT pt);
  CSkinControl* HitTest(CSkinControl* panel, POINT pt) const;
  void Invalidate(const CSkinControl* control);
  void SetHot(CSkinControl* control);
  // The control under `pt` becomes the hot one, if it may.
  void UpdateHot(POINT pt);
  // The press ends and the mouse is no longer held.
  void EndPress();

  HWND dialog_ = nullptr;
  std::vector<std::unique_ptr<CSkinControl>> controls_;
  std::vector<CSkinControl*> areas_;
  CSkinControl* hot_ = nullptr;
  CSkinControl* pressed_ = nullptr;
  bool tracking_ = false;
  bool placed_ = false;
  SIZE placed_size_ = {0, 0};
  // What the window showed when last painted, kept until something in it
  // changes (a control's place, state or visibility): a paint with nothing
  // changed only copies it out.
  BackBuffer picture_;
  bool picture_drawn_ = false;
  ControlPictures control_pictures_;
};

struct CDialogViewClass {
  static CWndClassInfo Info() {
    CWndClassInfo info;
    info.background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    return info;
  }
};

template <class T, class TBase = CWindow>
class CDialogView : public CWindowImpl<T, TBase, CWinTraits<0, 0>>, public CSkinDialog {
 public:
  using WindowBase = CWindowImpl<T, TBase, CWinTraits<0, 0>>;

  ~CDialogView() override {
    // The window must not outlive the layout its controls point into.
    if (this->m_hWnd && ::IsWindow(this->m_hWnd)) ::DestroyWindow(this->m_hWnd);
  }

  static CWndClassInfo GetWndClassInfo() { return CDialogViewClass::Info(); }

  // Loads layout `layout_id` and makes the window, hidden, at `at` or with
  // the layout's size; null when the layout cannot be loaded.
  HWND CreateFromLayout(HWND parent, int layout_id, UINT control_id, const RECT* at = nullptr) {
    if (!LoadLayout(layout_id)) return nullptr;
    RECT rc = at ? *at : RECT{0, 0, layout_.width, layout_.height};
    std::wstring title = Utf8Title();
    return WindowBase::Create(parent, &rc, title.c_str(), LayoutStyle(layout_),
                              LayoutExStyle(layout_), control_id);
  }

  void OnFinalMessage(HWND) override { ForgetControls(); }

  BEGIN_MSG_MAP(CDialogView)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_PRINTCLIENT, OnPrintClient)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
    MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
    MESSAGE_HANDLER(ControlQueryMessage(), OnQuery)
  END_MSG_MAP()

 private:
  std::wstring Utf8Title() const;
  static POINT PointOf(LPARAM lp) {
    return {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  }
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    BuildControls(this->m_hWnd);
    return 0;
  }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    Resized();
    return 0;
  }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    Paint();
    return 0;
  }
  LRESULT OnPrintClient(UINT, WPARAM wp, LPARAM, BOOL&) {
    PrintClient(reinterpret_cast<HDC>(wp));
    return 0;
  }
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM lp, BOOL& handled) {
    if (LOWORD(lp) == HTCLIENT && SetControlCursor()) return TRUE;
    handled = FALSE;
    return 0;
  }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lp, BOOL&) {
    MouseMove(PointOf(lp));
    return 0;
  }
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
    MouseLeave();
    return 0;
  }
  LRESULT OnButtonDown(UINT, WPARAM, LPARAM lp, BOOL&) {
    ButtonDown(PointOf(lp));
    return 0;
  }
  LRESULT OnButtonUp(UINT, WPARAM, LPARAM lp, BOOL&) {
    ButtonUp(PointOf(lp));
    return 0;
  }
  LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&) {
    CaptureLost();
    return 0;
  }
  LRESULT OnQuery(UINT, WPARAM wp, LPARAM lp, BOOL&) { return Query(static_cast<int>(wp), lp); }
};

std::wstring LayoutTitle(const Layout& layout);

template <class T, class TBase>
std::wstring CDialogView<T, TBase>::Utf8Title() const {
  return LayoutTitle(layout_);
}

}  // namespace toolkit
