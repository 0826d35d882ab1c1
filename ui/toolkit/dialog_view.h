// A window made from a layout resource: its styles come from the layout's
// root, its areas and controls become child windows, and its controls can be
// shown and hidden by command identifier. Clicks arrive at the window as
// WM_NOTIFY with code kClickCode. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/window.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/skin_control.h"

namespace toolkit {

// The styles a layout's root asks for (never WS_VISIBLE).
DWORD LayoutStyle(const Layout& layout);
DWORD LayoutExStyle(const Layout& layout);

// The dialog part that does not depend on the window class.
class CSkinDialog {
 public:
  CSkinDialog() = default;
  CSkinDialog(const CSkinDialog&) = delete;
  CSkinDialog& operator=(const CSkinDialog&) = delete;

  // Shows or hides every control with that identifier; false when none has it.
  bool ShowControl(int id, bool show);
  // The first control with that identifier, or null.
  HWND GetControl(int id) const;
  // The window's display scale: 100, 125, 150, 175, 200, 250 or 300.
  static int GetScale(HWND window);

 protected:
  ~CSkinDialog() = default;
  bool LoadLayout(int id);
  void BuildControls(HWND dialog);
  void PlaceAreas(HWND dialog);
  // After the last child window is gone.
  void ForgetControls();

  Layout layout_;

 private:
  void BuildChildren(HWND dialog, CSkinControl* parent, const std::vector<LayoutNode>& nodes,
                     Colour background);

  std::vector<std::unique_ptr<CSkinControl>> controls_;
  std::vector<CSkinControl*> areas_;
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

  // Loads layout `layout_id` and makes the window, hidden, with the
  // layout's size; null when the layout cannot be loaded.
  HWND CreateFromLayout(HWND parent, int layout_id, UINT control_id) {
    if (!LoadLayout(layout_id)) return nullptr;
    RECT rc = {0, 0, layout_.width, layout_.height};
    std::wstring title = Utf8Title();
    return WindowBase::Create(parent, &rc, title.c_str(), LayoutStyle(layout_),
                              LayoutExStyle(layout_), control_id);
  }

  void OnFinalMessage(HWND) override { ForgetControls(); }

  BEGIN_MSG_MAP(CDialogView)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
  END_MSG_MAP()

 private:
  std::wstring Utf8Title() const;
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    BuildControls(this->m_hWnd);
    return 0;
  }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    PlaceAreas(this->m_hWnd);
    return 0;
  }
};

std::wstring LayoutTitle(const Layout& layout);

template <class T, class TBase>
std::wstring CDialogView<T, TBase>::Utf8Title() const {
  return LayoutTitle(layout_);
}

}  // namespace toolkit
