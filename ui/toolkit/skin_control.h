// One control of a layout as a child window: an area or panel holding
// further controls, a text, an image button, a skinned button or a line.
// It draws itself from its style and skin, follows the mouse (normal,
// hover, pressed) and reports a click to its dialog as WM_NOTIFY with
// code kClickCode and its command identifier. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/style_table.h"

namespace toolkit {

// The notification code of a click.
constexpr UINT kClickCode = 1;

using CSkinControlTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>;

class CSkinControl : public CWindowImpl<CSkinControl, CWindow, CSkinControlTraits> {
 public:
  // `node` belongs to the dialog's layout, which outlives this window;
  // `background` is the colour behind the control; `dialog` gets the clicks.
  CSkinControl(const LayoutNode* node, Colour background, HWND dialog);

  static CWndClassInfo GetWndClassInfo();

  HWND Create(HWND parent);
  const LayoutNode& node() const { return *node_; }
  // The colour this control shows behind its own children.
  Colour panel_background() const;
  void AddChild(CSkinControl* child) { children_.push_back(child); }
  // Places the children inside this control's client area.
  void LayoutChildren();
  // Its size when its position gives only a corner.
  SIZE ContentSize(int parent_width);

  BEGIN_MSG_MAP(CSkinControl)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
    MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
    MESSAGE_HANDLER(WM_ENABLE, OnEnable)
  END_MSG_MAP()

 private:
  enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);

  const Style& style() const;
  bool Clickable() const;
  State state() const;
  void Redraw() { ::InvalidateRect(m_hWnd, nullptr, FALSE); }
  void Draw(HDC dc, const RECT& rc);
  void DrawBackground(HDC dc, const RECT& rc, Colour colour);
  void DrawSkin(HDC dc, const RECT& rc, const std::string& skin_name);
  void DrawLabel(HDC dc, const RECT& rc);
  bool DrawTextWithGdiPlus(HDC dc, const RECT& rc, const std::wstring& text, Colour colour);
  SIZE MeasureText();
  std::string SkinName() const;

  const LayoutNode* node_;
  Colour background_;
  HWND dialog_;
  std::wstring text_;
  std::vector<CSkinControl*> children_;
  bool hover_ = false;
  bool pressed_ = false;
  bool tracking_ = false;
};

}  // namespace toolkit
