#include "ui/toolkit/skin_control.h"

#include <algorithm>

#include "ui/toolkit/gdi_objects.h"
#include "ui/toolkit/gdiplus_api.h"
#include "ui/toolkit/scaled_frames.h"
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
  // DT_LEFT and DT_TOP are zero and cannot be tested for, so near is what remains when no other
  // flag is set. Centre wins if both are given.
  int align = (mode & DT_CENTER) ? gdip::kAlignCenter : (mode & DT_RIGHT) ? gdip::kAlignFar : gdip::kAlignNear;
  int line = (mode & DT_VCENTER) ? gdip::kAlignCenter : (mode & DT_BOTTOM) ? gdip::kAlignFar : gdip::kAlignNear;
  api->SetStringFormatAlign(format, align);
  api->SetStringFormatLineAlign(format, line);
}

bool MakeFormat(const gdip::Api* api, UINT mode, gdip::StringFormat* format) {
  // Text wraps only with DT_WORDBREAK and without DT_SINGLELINE, the same rule DrawLabel uses to
  // choose between cutting and wrapping.
  int flags = (mode & DT_SINGLELINE) || !(mode & DT_WORDBREAK) ? gdip::kFormatNoWrap : 0;
  if (api->CreateStringFormat(flags, 0, format->receive()) != 0) return false;
  FormatFromTextMode(api, format->get(), mode);
  return true;
}

// Left between a cut text and the control that cuts it.
constexpr int kTextGap = 4;
const wchar_t kEllipsis[] = L"\x2026";

// Tells whether the left edge is counted from the panel's right side; centred positions are left
// out. FitChildren gives these controls their room first.
bool RightAligned(const LayoutNode& node) {
  return node.pos.IsSet() && node.pos.items[0].negative && !node.pos.items[0].centre;
}

// Rectangles that only touch do not overlap, and an empty one overlaps nothing.
bool Overlap(const RECT& a, const RECT& b) {
  RECT both;
  return ::IntersectRect(&both, &a, &b) != FALSE;
}

}  // namespace

CSkinControl::CSkinControl(const LayoutNode* node, Colour background)
    : node_(node), background_(background), text_(Utf8ToWide(node->text)) {}

const Style& CSkinControl::style() const { return CToolkit::Get().styles().Get(node_->cls); }

Colour CSkinControl::panel_background() const {
  // Only a panel's crbg is a background; on an hr the same value is the line's colour.
  return node_->IsPanel() && node_->has_crbg ? node_->crbg : background_;
}

std::string CSkinControl::SkinName() const {
  // A skin named on the control wins over the one from its style class.
  return node_->skin.empty() ? style().skin : node_->skin;
}

Cursor CSkinControl::cursor() const { return style().cursor; }

CSkinControl::State CSkinControl::state() const {
  // Disabled wins over pressed, and pressed over hover. DrawSkin also uses the resulting number to
  // choose a picture frame.
  if (!enabled_) return kDisabled;
  if (pressed_) return kPressed;
  return hover_ ? kHover : kNormal;
}

SIZE CSkinControl::MeasureText(HDC dc, const std::wstring& text) {
  auto known = measured_.find(text);
  if (known != measured_.end()) return known->second;
  SIZE size = MeasureTextNow(dc, text);
  // Without a DC nothing was measured: measured again when there is one.
  if (dc) measured_.emplace(text, size);
  return size;
}

SIZE CSkinControl::MeasureInWindow(HWND dialog, const std::wstring& text) {
  auto known = measured_.find(text);
  if (known != measured_.end()) return known->second;
  WindowDC window(dialog);
  return MeasureText(window.dc(), text);
}

SIZE CSkinControl::MeasureTextNow(HDC dc, const std::wstring& text) {
  SIZE size = {0, 0};
  const Style& s = style();
  if (!dc || text.empty()) return size;
  Selection font(dc, CToolkit::Get().Font(s.font));
  const gdip::Api* api = s.gdipluscalctxt ? gdip::Get() : nullptr;
  gdip::Graphics graphics;
  gdip::Font gp_font;
  gdip::StringFormat format;
  if (api && api->CreateFromHDC(dc, graphics.receive()) == 0 &&
      api->CreateFontFromDC(dc, gp_font.receive()) == 0 && MakeFormat(api, DT_SINGLELINE, &format)) {
    api->SetTextRenderingHint(graphics.get(), s.text_rendering_hint);
    gdip::RectF layout = {0, 0, 32767.0f, 32767.0f}, box = {0, 0, 0, 0};
    api->MeasureString(graphics.get(), text.c_str(), static_cast<INT>(text.size()), gp_font.get(),
                       &layout, format.get(), &box, nullptr, nullptr);
    size.cx = static_cast<LONG>(box.Width + 0.999f);
    size.cy = static_cast<LONG>(box.Height + 0.999f);
  } else {
    RECT rc = {0, 0, 0, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_CALCRECT | DT_SINGLELINE);
    size.cx = rc.right;
    size.cy = rc.bottom;
  }
  return size;
}

const std::wstring& CSkinControl::FittedText(HDC dc, int width) {
  // The result is kept for one width only. Whatever else changes the text or its font must also
  // make this width stale, or the old cut would be drawn.
  if (width == fitted_width_) return fitted_;
  fitted_width_ = width;
  fitted_ = text_;
  if (MeasureText(dc, text_).cx <= width) return fitted_;
  // The longest beginning that fits with the ellipsis after it.
  size_t low = 0, high = text_.size();
  // Spaces before the cut are dropped so the ellipsis follows a letter directly.
  auto cut = [&](size_t n) {
    std::wstring part = text_.substr(0, n);
    while (!part.empty() && part.back() == L' ') part.pop_back();
    return part + kEllipsis;
  };
  // Binary search, taking longer beginnings to be wider. If 5 of 8 characters fit: 4 fits, 6 does
  // not, 5 fits, done. The midpoint is rounded up because with low 4 and high 5, rounding down
  // would try 4 forever.
  while (low < high) {
    size_t mid = (low + high + 1) / 2;
    if (MeasureText(dc, cut(mid)).cx <= width) low = mid;
    else high = mid - 1;
  }
  // When not even one character fits, this is the ellipsis alone.
  fitted_ = cut(low);
  return fitted_;
}

SIZE CSkinControl::ContentSize(HWND dialog, int parent_width) {
  SIZE size = {0, 0};
  switch (node_->kind) {
    case NodeKind::kText: {
      size = MeasureInWindow(dialog, text_);
      size.cx += 2 * style().x_margin;
      return size;
    }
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
        size = MeasureInWindow(dialog, text_);
        size.cx += 2 * style().x_margin + 8;
        size.cy += 8;
      }
      return size;
    }
    default:
      return size;
  }
}

void CSkinControl::Place(HWND dialog, const RECT& rc) {
  rect_ = rc;
  if (!children_.empty()) LayoutChildren(dialog);
}

void CSkinControl::LayoutChildren(HWND dialog) {
  int width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
  for (CSkinControl* child : children_) {
    const Position& pos = child->node().pos;
    SIZE content = {0, 0};
    // Four numbers already give the whole rectangle, so the measuring is skipped.
    if (pos.count != 4) content = child->ContentSize(dialog, width);
    // Without a usable position a control sits in the corner with its size.
    Rect at = {0, 0, content.cx, content.cy};
    if (pos.IsSet()) at = PlacePosition(pos, width, height, content.cx, content.cy);
    // Positions are relative to the panel. In a panel at 10,40 a child at 5,5 lands at 15,45.
    RECT rc = {rect_.left + at.left, rect_.top + at.top, rect_.left + at.right, rect_.top + at.bottom};
    child->Place(dialog, rc);
  }
  // Runs after all children are placed, since it compares their rectangles with one another.
  FitChildren(dialog);
}

// Controls never overlap: those aligned to the right edge keep their places
// first (the one nearest the edge first), then the others in their order.
// A text that runs into a kept control is cut short; anything else that
// does not fit inside the panel beside the kept ones is not shown. Lines run
// under everything.
void CSkinControl::FitChildren(HWND dialog) {
  std::vector<CSkinControl*> order;
  for (CSkinControl* c : children_)
    if (RightAligned(c->node())) order.push_back(c);
  std::stable_sort(order.begin(), order.end(),
                   [](const CSkinControl* a, const CSkinControl* b) { return a->rect_.right > b->rect_.right; });
  for (CSkinControl* c : children_)
    if (!RightAligned(c->node())) order.push_back(c);
  std::vector<RECT> kept;
  for (CSkinControl* c : order) {
    c->fits_ = true;
    if (!c->shown_ || c->node().kind == NodeKind::kHr) continue;
    RECT rc = c->rect_;
    if (c->node().kind == NodeKind::kText)
      for (const RECT& k : kept)
        if (Overlap(rc, k) && k.left > rc.left) rc.right = std::min(rc.right, k.left - kTextGap);
    bool fits = rc.right > rc.left && rc.left >= rect_.left && rc.right <= rect_.right;
    for (const RECT& k : kept) fits = fits && !Overlap(rc, k);
    if (fits && c->node().kind == NodeKind::kText && !c->text_.empty() && rc.right < c->rect_.right) {
      // Cut short: at least its first letter and the ellipsis.
      fits = c->MeasureInWindow(dialog, c->text_.substr(0, 1) + kEllipsis).cx <= rc.right - rc.left;
    }
    c->fits_ = fits;
    if (!fits) continue;
    c->rect_ = rc;
    kept.push_back(rc);
  }
}

void CSkinControl::Draw(HDC dc, ControlPictures* pictures) {
  if (!visible()) return;
  int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, rect_.left, rect_.top, rect_.right, rect_.bottom);
  if (rect_.right > rect_.left && rect_.bottom > rect_.top) {
    // Panels and lines are one fill: nothing to keep.
    bool own_face = !node_->IsPanel() && node_->kind != NodeKind::kHr;
    if (!own_face || !pictures->Show(this, dc, rect_, state())) DrawSelf(dc, rect_);
  }
  for (CSkinControl* child : children_) child->Draw(dc, pictures);
  ::RestoreDC(dc, saved);
}

void CSkinControl::DrawSelf(HDC dc, const RECT& rc) {
  if (node_->IsPanel()) {
    FillSolid(dc, rc, panel_background());
    return;
  }
  if (node_->kind == NodeKind::kHr) {
    // A line without its own colour takes the text colour of its style.
    FillSolid(dc, rc, node_->has_crbg ? node_->crbg : style().crtext);
    return;
  }
  // Painted first because a skin picture may have transparent parts.
  DrawBackground(dc, rc, background_);
  std::string skin = SkinName();
  if (!skin.empty()) DrawSkin(dc, rc, skin);
  // An imgbtn never shows its text.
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
  if (!image) return;
  int frame_width = skin->subwidth > 0 ? skin->subwidth : image->width;
  int frames = frame_width > 0 ? image->width / frame_width : 0;
  if (frames <= 0) return;
  int frame = static_cast<int>(st) % frames;
  if (CToolkit::Get().scaled_frames().Draw(dc, rc, *image, frame * frame_width, frame_width)) return;
  const gdip::Api* api = gdip::Get();
  gdip::Graphics graphics;
  if (!api || api->CreateFromHDC(dc, graphics.receive()) != 0) return;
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
  // Disabled comes first; the hover colour, if the style has one, also serves while pressed.
  Colour colour = st == kDisabled ? s.crdisabled
                  : (st != kNormal && s.has_crhover) ? s.crhover : s.crtext;
  RECT area = rc;
  area.left += s.x_margin;
  area.right -= s.x_margin;
  // Wrapping text is laid out by DrawText; a single line is cut to fit.
  bool one_line = (s.textmode & DT_SINGLELINE) || !(s.textmode & DT_WORDBREAK);
  // FittedText selects the font for its own measuring, so it can run before the selection below.
  const std::wstring& text = one_line ? FittedText(dc, area.right - area.left) : text_;
  Selection font(dc, CToolkit::Get().Font(s.font));
  // GDI+ takes TrueType and OpenType faces only; any other face is drawn by GDI.
  if (s.gdiplus && DrawTextWithGdiPlus(dc, area, text, colour)) return;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, colour);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, s.textmode & ~kMeasureOnly);
}

// Needs the font already selected into `dc`. False means GDI+ could not draw the text and the
// caller should use GDI, where alpha_text has no effect and the text is opaque.
bool CSkinControl::DrawTextWithGdiPlus(HDC dc, const RECT& rc, const std::wstring& text,
                                       Colour colour) {
  const Style& s = style();
  const gdip::Api* api = gdip::Get();
  if (!api) return false;
  gdip::Graphics graphics;
  gdip::Font font;
  gdip::Brush brush;
  gdip::StringFormat format;
  // Stops at the first failure; the owners above free whatever was already made.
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

}  // namespace toolkit
