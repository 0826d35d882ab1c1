#include "ui/toolkit/skin_control.h"

#include <windowsx.h>

#include "ui/toolkit/gdi_objects.h"
#include "ui/toolkit/gdiplus_api.h"
#include "ui/toolkit/toolkit.h"
#include "util/utf8.h"

namespace toolkit {
namespace {

// DT_CALCRECT only measures: drawing with it would draw nothing.
constexpr UINT kMeasureOnly = DT_CALCRECT;

void FillSolid(HDC dc, const RECT& rc, Colour colour) {
  GdiObject<HBRUSH> brush(::CreateSolidBrush(colour));
  ::FillRect(dc, &rc, brush.get());
}

void OutlineSolid(HDC dc, const RECT& rc, Colour colour) {
  GdiObject<HBRUSH> brush(::CreateSolidBrush(colour));
  ::FrameRect(dc, &rc, brush.get());
}

// GDI+ text layout from DrawText flags.
void FormatFromTextMode(const gdip::Api* api, gdip::GpStringFormat* format, UINT mode) {
  int align = (mode & DT_CENTER) ? gdip::kAlignCenter : (mode & DT_RIGHT) ? gdip::kAlignFar : gdip::kAlignNear;
  int line = (mode & DT_VCENTER) ? gdip::kAlignCenter : (mode & DT_BOTTOM) ? gdip::kAlignFar : gdip::kAlignNear;
  api->SetStringFormatAlign(format, align);
  api->SetStringFormatLineAlign(format, line);
}

bool MakeFormat(const gdip::Api* api, UINT mode, gdip::StringFormat* format) {
  int flags = (mode & DT_SINGLELINE) || !(mode & DT_WORDBREAK) ? gdip::kFormatNoWrap : 0;
  if (api->CreateStringFormat(flags, 0, format->receive()) != 0) return false;
  FormatFromTextMode(api, format->get(), mode);
  return true;
}

}  // namespace

CSkinControl::CSkinControl(const LayoutNode* node, Colour background, HWND dialog)
    : node_(node), background_(background), dialog_(dialog), text_(Utf8ToWide(node->text)) {}

CWndClassInfo CSkinControl::GetWndClassInfo() {
  CWndClassInfo info;
  info.style = CS_DBLCLKS;
  info.cursor = nullptr;  // the style's cursor, or the parent's
  return info;
}

HWND CSkinControl::Create(HWND parent) {
  RECT rc = {0, 0, 0, 0};
  return CWindowImpl::Create(parent, &rc, nullptr, 0, 0, static_cast<UINT>(node_->id));
}

const Style& CSkinControl::style() const { return CToolkit::Get().styles().Get(node_->cls); }

bool CSkinControl::Clickable() const { return node_->id != 0 && !node_->IsPanel(); }

Colour CSkinControl::panel_background() const {
  return node_->IsPanel() && node_->has_crbg ? node_->crbg : background_;
}

std::string CSkinControl::SkinName() const {
  return node_->skin.empty() ? style().skin : node_->skin;
}

CSkinControl::State CSkinControl::state() const {
  if (!::IsWindowEnabled(m_hWnd)) return kDisabled;
  if (pressed_) return kPressed;
  return hover_ ? kHover : kNormal;
}

SIZE CSkinControl::MeasureText() {
  SIZE size = {0, 0};
  const Style& s = style();
  WindowDC window(m_hWnd);
  HDC dc = window.dc();
  if (!dc || text_.empty()) return size;
  Selection font(dc, CToolkit::Get().Font(s.font));
  const gdip::Api* api = s.gdipluscalctxt ? gdip::Get() : nullptr;
  gdip::Graphics graphics;
  gdip::Font gp_font;
  gdip::StringFormat format;
  if (api && api->CreateFromHDC(dc, graphics.receive()) == 0 &&
      api->CreateFontFromDC(dc, gp_font.receive()) == 0 && MakeFormat(api, DT_SINGLELINE, &format)) {
    api->SetTextRenderingHint(graphics.get(), s.text_rendering_hint);
    gdip::RectF layout = {0, 0, 32767.0f, 32767.0f}, box = {0, 0, 0, 0};
    api->MeasureString(graphics.get(), text_.c_str(), static_cast<INT>(text_.size()), gp_font.get(),
                       &layout, format.get(), &box, nullptr, nullptr);
    size.cx = static_cast<LONG>(box.Width + 0.999f);
    size.cy = static_cast<LONG>(box.Height + 0.999f);
  } else {
    RECT rc = {0, 0, 0, 0};
    ::DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &rc, DT_CALCRECT | DT_SINGLELINE);
    size.cx = rc.right;
    size.cy = rc.bottom;
  }
  size.cx += 2 * s.x_margin;
  return size;
}

SIZE CSkinControl::ContentSize(int parent_width) {
  SIZE size = {0, 0};
  switch (node_->kind) {
    case NodeKind::kText:
      return MeasureText();
    case NodeKind::kHr:
      size.cx = parent_width;
      size.cy = node_->size;
      return size;
    case NodeKind::kImgBtn:
    case NodeKind::kSkinBtn: {
      const Skin* skin = CToolkit::Get().skins().Find(SkinName());
      if (skin && skin->kind == Skin::Kind::kPng) {
        if (const SkinImage* image = CToolkit::Get().Image(skin->src)) {
          size.cx = skin->subwidth > 0 ? skin->subwidth : image->width;
          size.cy = image->height;
        }
        return size;
      }
      if (node_->kind == NodeKind::kSkinBtn) {
        size = MeasureText();
        size.cx += 8;
        size.cy += 8;
      }
      return size;
    }
    default:
      return size;
  }
}

void CSkinControl::LayoutChildren() {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  for (CSkinControl* child : children_) {
    const Position& pos = child->node().pos;
    if (!pos.IsSet() || !child->m_hWnd) continue;  // stays where it is
    SIZE content = {0, 0};
    if (pos.count == 2) content = child->ContentSize(client.right);
    Rect rc = PlacePosition(pos, client.right, client.bottom, content.cx, content.cy);
    ::MoveWindow(child->m_hWnd, rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
  }
}

LRESULT CSkinControl::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  LayoutChildren();
  return 0;
}

LRESULT CSkinControl::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintScope paint(m_hWnd);
  RECT rc;
  ::GetClientRect(m_hWnd, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return 0;
  OffscreenDC picture(paint.dc(), rc.right, rc.bottom);
  if (!picture.ok()) return 0;
  Draw(picture.dc(), rc);
  ::BitBlt(paint.dc(), 0, 0, rc.right, rc.bottom, picture.dc(), 0, 0, SRCCOPY);
  return 0;
}

void CSkinControl::Draw(HDC dc, const RECT& rc) {
  if (node_->IsPanel()) {
    FillSolid(dc, rc, panel_background());
    return;
  }
  if (node_->kind == NodeKind::kHr) {
    FillSolid(dc, rc, node_->has_crbg ? node_->crbg : style().crtext);
    return;
  }
  DrawBackground(dc, rc, background_);
  std::string skin = SkinName();
  if (!skin.empty()) DrawSkin(dc, rc, skin);
  if (node_->kind != NodeKind::kImgBtn) DrawLabel(dc, rc);
}

void CSkinControl::DrawBackground(HDC dc, const RECT& rc, Colour colour) {
  const gdip::Api* api = style().bggdiplus ? gdip::Get() : nullptr;
  gdip::Graphics graphics;
  gdip::Brush brush;
  if (api && api->CreateFromHDC(dc, graphics.receive()) == 0 &&
      api->CreateSolidFill(gdip::ToArgb(colour), brush.receive()) == 0) {
    api->FillRectangleI(graphics.get(), brush.get(), rc.left, rc.top, rc.right - rc.left,
                        rc.bottom - rc.top);
    return;
  }
  FillSolid(dc, rc, colour);
}

void CSkinControl::DrawSkin(HDC dc, const RECT& rc, const std::string& skin_name) {
  const Skin* skin = CToolkit::Get().skins().Find(skin_name);
  if (!skin) return;
  State st = state();
  if (skin->kind == Skin::Kind::kButton) {
    FillSolid(dc, rc, skin->bg);
    RECT face = rc;
    if (CToolkit::Get().button_border()) ::InflateRect(&face, -2, -2);
    Colour up = st == kPressed ? skin->bguppush : st == kHover ? skin->bguphover : skin->bgup;
    Colour down = st == kPressed ? skin->bgdownpush : st == kHover ? skin->bgdownhover : skin->bgdown;
    RECT upper = face, lower = face;
    upper.bottom = lower.top = face.top + (face.bottom - face.top) / 2;
    FillSolid(dc, upper, up);
    FillSolid(dc, lower, down);
    if (CToolkit::Get().button_border()) OutlineSolid(dc, face, skin->border);
    return;
  }
  const SkinImage* image = CToolkit::Get().Image(skin->src);
  const gdip::Api* api = gdip::Get();
  gdip::Graphics graphics;
  if (!image || !api || api->CreateFromHDC(dc, graphics.receive()) != 0) return;
  int frame_width = skin->subwidth > 0 ? skin->subwidth : image->width;
  int frames = frame_width > 0 ? image->width / frame_width : 0;
  if (frames <= 0) return;
  int frame = static_cast<int>(st) % frames;
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w != frame_width || h != image->height) {
    api->SetInterpolationMode(graphics.get(), gdip::kInterpolationHighQualityBicubic);
    api->SetPixelOffsetMode(graphics.get(), gdip::kPixelOffsetHalf);
  }
  api->DrawImageRectRectI(graphics.get(), image->image.get(), rc.left, rc.top, w, h,
                          frame * frame_width, 0, frame_width, image->height, gdip::kUnitPixel,
                          nullptr, nullptr, nullptr);
}

void CSkinControl::DrawLabel(HDC dc, const RECT& rc) {
  if (text_.empty()) return;
  const Style& s = style();
  State st = state();
  Colour colour = st == kDisabled ? s.crdisabled
                  : (st != kNormal && s.has_crhover) ? s.crhover : s.crtext;
  RECT area = rc;
  area.left += s.x_margin;
  area.right -= s.x_margin;
  Selection font(dc, CToolkit::Get().Font(s.font));
  // GDI+ takes TrueType and OpenType faces only; any other face is drawn by GDI.
  if (s.gdiplus && DrawTextWithGdiPlus(dc, area, text_, colour)) return;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, colour);
  ::DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &area, s.textmode & ~kMeasureOnly);
}

bool CSkinControl::DrawTextWithGdiPlus(HDC dc, const RECT& rc, const std::wstring& text,
                                       Colour colour) {
  const Style& s = style();
  const gdip::Api* api = gdip::Get();
  if (!api) return false;
  gdip::Graphics graphics;
  gdip::Font font;
  gdip::Brush brush;
  gdip::StringFormat format;
  if (api->CreateFromHDC(dc, graphics.receive()) != 0 ||
      api->CreateFontFromDC(dc, font.receive()) != 0 ||
      api->CreateSolidFill(gdip::ToArgb(colour, s.alpha_text), brush.receive()) != 0 ||
      !MakeFormat(api, s.textmode, &format))
    return false;
  api->SetTextRenderingHint(graphics.get(), s.text_rendering_hint);
  gdip::RectF layout = {static_cast<float>(rc.left), static_cast<float>(rc.top),
                        static_cast<float>(rc.right - rc.left), static_cast<float>(rc.bottom - rc.top)};
  return api->DrawString(graphics.get(), text.c_str(), static_cast<INT>(text.size()), font.get(),
                         &layout, format.get(), brush.get()) == 0;
}

LRESULT CSkinControl::OnSetCursor(UINT, WPARAM, LPARAM lp, BOOL& handled) {
  Cursor cursor = style().cursor;
  if (LOWORD(lp) != HTCLIENT || cursor == Cursor::kUnchanged) {
    handled = FALSE;
    return 0;
  }
  ::SetCursor(::LoadCursorW(nullptr, cursor == Cursor::kHand ? IDC_HAND : IDC_ARROW));
  return TRUE;
}

LRESULT CSkinControl::OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) {
  if (!tracking_) {
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hWnd, 0};
    tracking_ = ::TrackMouseEvent(&track) != FALSE;
  }
  if (!hover_) {
    hover_ = true;
    Redraw();
  }
  return 0;
}

LRESULT CSkinControl::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  tracking_ = false;
  hover_ = false;
  Redraw();
  return 0;
}

LRESULT CSkinControl::OnButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!Clickable()) {
    handled = FALSE;
    return 0;
  }
  pressed_ = true;
  ::SetCapture(m_hWnd);
  Redraw();
  return 0;
}

LRESULT CSkinControl::OnButtonUp(UINT, WPARAM, LPARAM lp, BOOL& handled) {
  if (!pressed_) {
    handled = FALSE;
    return 0;
  }
  pressed_ = false;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  Redraw();
  POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  if (!::PtInRect(&client, pt)) return 0;
  // Last: what the dialog does with the click may destroy this window.
  NMHDR notice = {m_hWnd, static_cast<UINT_PTR>(node_->id), kClickCode};
  ::SendMessageW(dialog_, WM_NOTIFY, static_cast<WPARAM>(node_->id), reinterpret_cast<LPARAM>(&notice));
  return 0;
}

LRESULT CSkinControl::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&) {
  if (pressed_) {
    pressed_ = false;
    Redraw();
  }
  return 0;
}

LRESULT CSkinControl::OnEnable(UINT, WPARAM, LPARAM, BOOL&) {
  Redraw();
  return 0;
}

}  // namespace toolkit
