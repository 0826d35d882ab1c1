#include "ui/toolkit/control_pictures.h"

namespace toolkit {

void ControlPictures::Reset() {
  if (dc_) {
    if (old_) ::SelectObject(dc_, old_);
    ::DeleteDC(dc_);
  }
  dc_ = nullptr;
  old_ = nullptr;
  bitmap_.Reset();
  height_ = 0;
  slots_.clear();
}

ControlPictures::Slot* ControlPictures::SlotFor(const Painter* control) {
  for (Slot& slot : slots_)
    if (slot.control == control) return &slot;
  slots_.push_back({control, 0, 0, 0, 0, 0});
  return &slots_.back();
}

bool ControlPictures::Grow(HDC like, Slot* slot, int w, int h) {
  slot->width = PictureSide(w, slot->width);
  int height = PictureSide(h, height_), left = 0;
  for (Slot& s : slots_) {
    s.left = left;
    left += s.width;
    s.shown_w = 0;
  }
  if (!dc_) dc_ = ::CreateCompatibleDC(like);
  GdiObject<HBITMAP> bitmap = dc_ ? CompatibleBitmap(like, left, height) : GdiObject<HBITMAP>();
  if (!bitmap.get()) {
    Reset();
    return false;
  }
  HGDIOBJ was = ::SelectObject(dc_, bitmap.get());
  if (!old_) old_ = was;
  bitmap_ = std::move(bitmap);  // the one it replaces is no longer selected
  height_ = height;
  return true;
}

bool ControlPictures::Show(Painter* control, HDC dc, const RECT& rc, int state) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  Slot* slot = SlotFor(control);
  if (!dc_ || w > slot->width || h > height_) {
    if (!Grow(dc, slot, w, h)) return false;
    slot = SlotFor(control);
  }
  if (slot->shown_w != w || slot->shown_h != h || slot->state != state) {
    RECT into = {slot->left, 0, slot->left + w, h};
    // Nothing it draws reaches a neighbour's columns.
    int saved = ::SaveDC(dc_);
    ::IntersectClipRect(dc_, into.left, into.top, into.right, into.bottom);
    control->PaintInto(dc_, into);
    ::RestoreDC(dc_, saved);
    slot->shown_w = w;
    slot->shown_h = h;
    slot->state = state;
  }
  return ::BitBlt(dc, rc.left, rc.top, w, h, dc_, slot->left, 0, SRCCOPY) != FALSE;
}

}  // namespace toolkit
