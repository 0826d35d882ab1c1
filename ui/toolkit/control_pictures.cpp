#include "ui/toolkit/control_pictures.h"

namespace toolkit {

void ControlPictures::Reset() {
  pictures_.Reset();
  slots_.clear();
}

ControlPictures::Slot* ControlPictures::SlotFor(const Painter* control) {
  for (Slot& slot : slots_)
    if (slot.control == control) return &slot;
  slots_.push_back({control, 0, 0, 0, 0, 0});
  return &slots_.back();
}

bool ControlPictures::Grow(HDC like, Slot* slot, int w, int h) {
  const std::vector<Slot> was = slots_;
  slot->width = PictureSide(w, slot->width);
  int left = 0;
  for (Slot& s : slots_) {
    s.left = left;
    left += s.width;
  }
  BitmapDC grown;
  if (!grown.Make(pictures_.dc() ? pictures_.dc() : like, left, PictureSide(h, pictures_.size().cy))) {
    Reset();
    return false;
  }
  // The pictures drawn so far move to their new places.
  for (size_t i = 0; i < was.size(); ++i)
    if (was[i].shown_w > 0)
      ::BitBlt(grown.dc(), slots_[i].left, 0, was[i].shown_w, was[i].shown_h, pictures_.dc(), was[i].left, 0,
               SRCCOPY);
  pictures_ = std::move(grown);
  return true;
}

bool ControlPictures::Show(Painter* control, HDC dc, const RECT& rc, int state) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  Slot* slot = SlotFor(control);
  if (!pictures_.dc() || w > slot->width || h > pictures_.size().cy) {
    if (!Grow(dc, slot, w, h)) return false;
    slot = SlotFor(control);
  }
  if (slot->shown_w != w || slot->shown_h != h || slot->state != state) {
    RECT into = {slot->left, 0, slot->left + w, h};
    // Nothing it draws reaches a neighbour's columns.
    int saved = ::SaveDC(pictures_.dc());
    ::IntersectClipRect(pictures_.dc(), into.left, into.top, into.right, into.bottom);
    control->PaintInto(pictures_.dc(), into);
    ::RestoreDC(pictures_.dc(), saved);
    slot->shown_w = w;
    slot->shown_h = h;
    slot->state = state;
  }
  return ::BitBlt(dc, rc.left, rc.top, w, h, pictures_.dc(), slot->left, 0, SRCCOPY) != FALSE;
}

}  // namespace toolkit
