#include "ui/toolkit/dialog_view.h"

#include "frame/window_scale.h"
#include "ui/toolkit/gdi_objects.h"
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

UINT ControlQueryMessage() {
  // Windows gives every process that registers this name the same number, so a test in another
  // process can send the message.
  static const UINT message = ::RegisterWindowMessageW(L"quillent.toolkit.control");
  return message;
}

bool CSkinDialog::LoadLayout(int id) {
  Layout layout;
  // Parsed into a local first, so a failed load leaves the current layout as it was.
  if (!CToolkit::Get().LoadLayout(id, &layout)) return false;
  layout_ = std::move(layout);
  return true;
}

void CSkinDialog::BuildControls(HWND dialog) {
  dialog_ = dialog;
  const Colour window_colour = ::GetSysColor(COLOR_WINDOW);
  for (const LayoutNode& area : layout_.areas) {
    controls_.push_back(std::make_unique<CSkinControl>(&area, window_colour));
    CSkinControl* made = controls_.back().get();
    areas_.push_back(made);
    // The colour handed down is the area's own when it sets one, otherwise the window colour, so
    // each control knows what to paint behind itself.
    BuildChildren(made, area.children, made->panel_background());
  }
  PlaceAreas();
}

void CSkinDialog::BuildChildren(CSkinControl* parent, const std::vector<LayoutNode>& nodes,
                                Colour background) {
  for (const LayoutNode& node : nodes) {
    controls_.push_back(std::make_unique<CSkinControl>(&node, background));
    CSkinControl* made = controls_.back().get();
    parent->AddChild(made);
    if (node.kind == NodeKind::kDlg) BuildChildren(made, node.children, made->panel_background());
  }
}

void CSkinDialog::PlaceAreas() {
  // Placed when next drawn, hit or asked about: a hidden window's controls
  // are placed only once it is shown.
  placed_ = false;
  picture_drawn_ = false;
  if (dialog_ && ::IsWindowVisible(dialog_)) ::InvalidateRect(dialog_, nullptr, FALSE);
}

void CSkinDialog::Resized() {
  RECT client;
  if (placed_ && dialog_ && ::GetClientRect(dialog_, &client) && client.right == placed_size_.cx &&
      client.bottom == placed_size_.cy)
    return;
  PlaceAreas();
}

void CSkinDialog::EnsurePlaced() {
  if (placed_ || !dialog_) return;
  placed_ = true;
  picture_drawn_ = false;
  RECT client;
  ::GetClientRect(dialog_, &client);
  placed_size_ = {client.right, client.bottom};
  for (CSkinControl* area : areas_) {
    Rect rc = PlaceArea(layout_, area->node(), client.right, client.bottom);
    area->Place(dialog_, {rc.left, rc.top, rc.right, rc.bottom});
  }
}

void CSkinDialog::ForgetControls() {
  hot_ = pressed_ = nullptr;
  tracking_ = false;
  areas_.clear();
  controls_.clear();
  dialog_ = nullptr;
  picture_.Reset();
  picture_drawn_ = false;
  control_pictures_.Reset();
}

void CSkinDialog::DrawAll(HDC dc, const RECT& client) {
  EnsurePlaced();
  GdiObject<HBRUSH> brush(::CreateSolidBrush(::GetSysColor(COLOR_WINDOW)));
  ::FillRect(dc, &client, brush.get());
  for (CSkinControl* area : areas_) area->Draw(dc, &control_pictures_);
}

void CSkinDialog::Paint() {
  PaintScope paint(dialog_);
  RECT rc;
  ::GetClientRect(dialog_, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return;
  bool kept = false;
  HDC picture = picture_.Prepare(paint.dc(), rc.right, rc.bottom, &kept);
  if (!picture) {
    DrawAll(paint.dc(), rc);
    return;
  }
  EnsurePlaced();  // what changes the picture must be known before it is used
  if (!kept || !picture_drawn_) {
    DrawAll(picture, rc);
    picture_drawn_ = true;
  }
  const RECT& area = paint.area();
  ::BitBlt(paint.dc(), area.left, area.top, area.right - area.left, area.bottom - area.top, picture, area.left,
           area.top, SRCCOPY);
}

void CSkinDialog::PrintClient(HDC dc) {
  RECT rc;
  ::GetClientRect(dialog_, &rc);
  if (dc && rc.right > 0 && rc.bottom > 0) DrawAll(dc, rc);
}

// Panels are searched but never returned themselves; one with no control at the point leaves an
// earlier find standing.
CSkinControl* CSkinDialog::HitTest(CSkinControl* panel, POINT pt) const {
  CSkinControl* found = nullptr;
  for (CSkinControl* child : panel->children()) {
    if (!child->visible() || !::PtInRect(&child->rect(), pt)) continue;
    // The last one drawn is the one on top.
    if (child->node().IsPanel()) {
      if (CSkinControl* inner = HitTest(child, pt)) found = inner;
    } else {
      found = child;
    }
  }
  return found;
}

CSkinControl* CSkinDialog::HitTest(POINT pt) {
  EnsurePlaced();
  CSkinControl* found = nullptr;
  for (CSkinControl* area : areas_)
    if (area->visible() && ::PtInRect(&area->rect(), pt))
      if (CSkinControl* inner = HitTest(area, pt)) found = inner;
  return found;
}

void CSkinDialog::Invalidate(const CSkinControl* control) {
  if (control) picture_drawn_ = false;
  if (control && dialog_) ::InvalidateRect(dialog_, &control->rect(), FALSE);
}

void CSkinDialog::SetHot(CSkinControl* control) {
  if (control == hot_) return;
  if (hot_) {
    hot_->set_hover(false);
    Invalidate(hot_);
  }
  hot_ = control;
  if (hot_) {
    hot_->set_hover(true);
    Invalidate(hot_);
  }
}

void CSkinDialog::MouseMove(POINT pt) {
  if (!tracking_) {
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, dialog_, 0};
    tracking_ = ::TrackMouseEvent(&track) != FALSE;
  }
  UpdateHot(pt);
}

void CSkinDialog::UpdateHot(POINT pt) {
  CSkinControl* under = HitTest(pt);
  // While a control holds the mouse (pressed, the button still down) no
  // other control follows it, as a window that holds the capture would have
  // it; a disabled control is passed over, as a disabled window would be.
  if (pressed_ && under != pressed_) under = nullptr;
  SetHot(under && under->enabled() ? under : nullptr);
}

void CSkinDialog::MouseLeave() {
  tracking_ = false;
  SetHot(nullptr);
}

void CSkinDialog::ButtonDown(POINT pt) {
  CSkinControl* under = HitTest(pt);
  if (!under || !under->Clickable()) return;
  // From here the mouse is captured, so the release reaches this window even when it happens
  // outside it.
  pressed_ = under;
  pressed_->set_pressed(true);
  ::SetCapture(dialog_);
  Invalidate(pressed_);
}

void CSkinDialog::ButtonUp(POINT pt) {
  CSkinControl* control = pressed_;
  pressed_ = nullptr;
  // The capture ends with the button, whatever became of the press.
  if (::GetCapture() == dialog_) ::ReleaseCapture();
  if (!control) return;
  control->set_pressed(false);
  Invalidate(control);
  // The mouse is free again: what is under it now follows it.
  UpdateHot(pt);
  if (!::PtInRect(&control->rect(), pt) || !control->visible() || !control->enabled()) return;
  int id = control->node().id;
  NMHDR notice = {dialog_, static_cast<UINT_PTR>(id), kClickCode};
  ::SendMessageW(dialog_, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&notice));
}

// Ends a press without sending a click, as when another window takes the capture.
void CSkinDialog::CaptureLost() {
  if (!pressed_) return;
  pressed_->set_pressed(false);
  Invalidate(pressed_);
  pressed_ = nullptr;
}

void CSkinDialog::EndPress() {
  CaptureLost();
  if (::GetCapture() == dialog_) ::ReleaseCapture();
}

bool CSkinDialog::SetControlCursor() {
  POINT pt;
  // WM_SETCURSOR carries no position, so the pointer is asked for. Returning false leaves the
  // cursor to the default handling.
  if (!::GetCursorPos(&pt) || !::ScreenToClient(dialog_, &pt)) return false;
  const CSkinControl* under = HitTest(pt);
  // A disabled control is passed over, as a disabled window would be.
  Cursor cursor = under && under->enabled() ? under->cursor() : Cursor::kUnchanged;
  if (cursor == Cursor::kUnchanged) return false;
  ::SetCursor(::LoadCursorW(nullptr, cursor == Cursor::kHand ? IDC_HAND : IDC_ARROW));
  return true;
}

bool CSkinDialog::ShowControl(int id, bool show) {
  bool found = false;
  for (const auto& control : controls_)
    if (control->node().id == id) {
      control->set_shown(show);
      found = true;
    }
  // Which controls have room depends on which are shown.
  if (found) PlaceAreas();
  return found;
}

bool CSkinDialog::EnableControl(int id, bool enable) {
  bool found = false;
  for (const auto& control : controls_)
    if (control->node().id == id) {
      control->set_enabled(enable);
      if (!enable && control.get() == hot_) SetHot(nullptr);
      // A press ends with its control: nothing holds the mouse for it.
      if (!enable && control.get() == pressed_) EndPress();
      Invalidate(control.get());
      found = true;
    }
  return found;
}

const CSkinControl* CSkinDialog::FindControl(int id) const {
  for (const auto& control : controls_)
    if (control->node().id == id) return control.get();
  return nullptr;
}

LRESULT CSkinDialog::Query(int id, LPARAM what) {
  // Rectangles may be stale after a resize or ShowControl, so they are settled before being
  // reported.
  EnsurePlaced();
  const CSkinControl* control = FindControl(id);
  if (!control) return 0;
  const RECT& rc = control->rect();
  switch (what) {
    case kQueryFlags:
      return kControlFound | (control->visible() ? kControlVisible : 0) |
             (control->enabled() ? kControlEnabled : 0);
    case kQueryTopLeft:
      // Left goes in the low 16 bits and top in the high: 10,20 gives 20 * 65536 + 10 = 1310730.
      // Negative coordinates must be read back as signed shorts. A control at 0,0 answers 0, as an
      // unknown identifier does; kQueryFlags tells them apart.
      return MAKELONG(static_cast<WORD>(rc.left), static_cast<WORD>(rc.top));
    case kQueryBottomRight:
      return MAKELONG(static_cast<WORD>(rc.right), static_cast<WORD>(rc.bottom));
    default:
      return 0;
  }
}

int CSkinDialog::GetScale(HWND window) { return SnapScale(GetWindowScale(window)); }

}  // namespace toolkit
