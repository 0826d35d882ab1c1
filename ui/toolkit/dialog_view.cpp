#include "ui/toolkit/dialog_view.h"

#include "frame/window_scale.h"
#include "ui/toolkit/toolkit.h"
#include "util/utf8.h"

namespace toolkit {

DWORD LayoutStyle(const Layout& layout) {
  if (layout.child) return WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  return WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
}

DWORD LayoutExStyle(const Layout& layout) {
  DWORD ex = layout.appwin ? WS_EX_APPWINDOW : 0;
  if (layout.child) return ex;  // a child window reads no border option
  ex |= WS_EX_CONTROLPARENT;
  ex |= layout.noborder ? (WS_EX_TOPMOST | WS_EX_TOOLWINDOW) : (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
  return ex;
}

std::wstring LayoutTitle(const Layout& layout) { return Utf8ToWide(layout.title); }

bool CSkinDialog::LoadLayout(int id) {
  Layout layout;
  if (!CToolkit::Get().LoadLayout(id, &layout)) return false;
  layout_ = std::move(layout);
  return true;
}

void CSkinDialog::BuildControls(HWND dialog) {
  const Colour window_colour = ::GetSysColor(COLOR_WINDOW);
  for (const LayoutNode& area : layout_.areas) {
    auto control = std::make_unique<CSkinControl>(&area, window_colour, dialog);
    if (!control->Create(dialog)) continue;
    CSkinControl* made = control.get();
    controls_.push_back(std::move(control));
    areas_.push_back(made);
    BuildChildren(dialog, made, area.children, made->panel_background());
  }
  PlaceAreas(dialog);
}

void CSkinDialog::BuildChildren(HWND dialog, CSkinControl* parent,
                                const std::vector<LayoutNode>& nodes, Colour background) {
  for (const LayoutNode& node : nodes) {
    auto control = std::make_unique<CSkinControl>(&node, background, dialog);
    if (!control->Create(parent->m_hWnd)) continue;
    CSkinControl* made = control.get();
    controls_.push_back(std::move(control));
    parent->AddChild(made);
    // Until its parent places it (or for good, without a usable position).
    SIZE size = made->ContentSize(0);
    ::MoveWindow(made->m_hWnd, 0, 0, size.cx, size.cy, FALSE);
    if (node.kind == NodeKind::kDlg) BuildChildren(dialog, made, node.children, made->panel_background());
  }
  parent->LayoutChildren();
}

void CSkinDialog::PlaceAreas(HWND dialog) {
  RECT client;
  ::GetClientRect(dialog, &client);
  for (CSkinControl* area : areas_) {
    Rect rc = PlaceArea(layout_, area->node(), client.right, client.bottom);
    ::MoveWindow(area->m_hWnd, rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
  }
}

void CSkinDialog::ForgetControls() {
  areas_.clear();
  controls_.clear();
}

bool CSkinDialog::ShowControl(int id, bool show) {
  bool found = false;
  for (const auto& control : controls_)
    if (control->node().id == id && control->m_hWnd) {
      ::ShowWindow(control->m_hWnd, show ? SW_SHOWNA : SW_HIDE);
      found = true;
    }
  return found;
}

HWND CSkinDialog::GetControl(int id) const {
  for (const auto& control : controls_)
    if (control->node().id == id) return control->m_hWnd;
  return nullptr;
}

int CSkinDialog::GetScale(HWND window) { return SnapScale(GetWindowScale(window)); }

}  // namespace toolkit
