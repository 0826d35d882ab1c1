#include "ui/toolkit/control_picture.h"

namespace toolkit {

bool ControlPicture::Show(HDC dc, const RECT& rc, int state, Painter* painter) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  MemoryDC source(dc);
  if (!source.dc()) return false;
  const bool kept = bitmap_.get() && w == width_ && h == height_ && state == state_;
  if (!kept) {
    // A text control resized with its window gets a new bitmap only now and then.
    if (!bitmap_.get() || w > capacity_.cx || h > capacity_.cy) {
      capacity_ = {PictureSide(w, capacity_.cx), PictureSide(h, capacity_.cy)};
      bitmap_ = CompatibleBitmap(dc, capacity_.cx, capacity_.cy);
    }
    width_ = w;
    height_ = h;
    state_ = state;
    if (!bitmap_.get()) {
      capacity_ = {0, 0};
      return false;
    }
  }
  Selection selected(source.dc(), bitmap_.get());
  if (!kept) painter->PaintInto(source.dc(), {0, 0, w, h});
  return ::BitBlt(dc, rc.left, rc.top, w, h, source.dc(), 0, 0, SRCCOPY) != FALSE;
}

}  // namespace toolkit
