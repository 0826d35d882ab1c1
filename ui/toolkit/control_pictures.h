// The pixels each control of one window drew last, kept with the size and
// state they show: a control's own drawing (its background, skin and label,
// GDI+ text among them) is most of what a repaint costs, and a control shows
// the same face at the same size repaint after repaint. What a control
// draws covers its whole rectangle and depends on nothing around it, so a
// copy of it is the same as drawing it again. All the pictures are side by
// side in one bitmap, selected into one DC for as long as it is kept:
// selecting a bitmap costs more than copying a control's pixels. UI thread
// only.
#pragma once

#include <windows.h>

#include <vector>

#include "ui/toolkit/gdi_objects.h"

namespace toolkit {

class ControlPictures {
 public:
  // What a control draws into `rc` of `dc`.
  class Painter {
   public:
    virtual void PaintInto(HDC dc, const RECT& rc) = 0;

   protected:
    ~Painter() = default;
  };

  ControlPictures() = default;
  ControlPictures(const ControlPictures&) = delete;
  ControlPictures& operator=(const ControlPictures&) = delete;

  // Copies into `rc` of `dc` the picture of `control` in `state`, which
  // `control` draws first when the one kept has another size or state.
  // False when no picture can be made: the caller draws it itself.
  bool Show(Painter* control, HDC dc, const RECT& rc, int state);
  // Every picture forgotten (the controls are gone).
  void Reset();

 private:
  struct Slot {
    const Painter* control;
    int left, width;         // its columns in the bitmap
    int shown_w, shown_h, state;  // what it holds; shown_w 0 for nothing
  };
  Slot* SlotFor(const Painter* control);
  // Makes the bitmap again with room for `slot` at `w` x `h`, the pictures
  // it held copied into it.
  bool Grow(HDC like, Slot* slot, int w, int h);

  BitmapDC pictures_;
  std::vector<Slot> slots_;
};

}  // namespace toolkit
