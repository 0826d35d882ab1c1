// The pixels one control drew last, kept with the size and state they show:
// a control's own drawing (its background, skin and label, GDI+ text among
// them) is most of what a repaint costs, and a control shows the same face
// at the same size repaint after repaint. What a control draws covers its
// whole rectangle and depends on nothing around it, so a copy of it is the
// same as drawing it again. UI thread only.
#pragma once

#include <windows.h>

#include "ui/toolkit/gdi_objects.h"

namespace toolkit {

class ControlPicture {
 public:
  // What the control draws into a DC whose (0, 0) is its top-left corner.
  class Painter {
   public:
    virtual void PaintInto(HDC dc, const RECT& rc) = 0;

   protected:
    ~Painter() = default;
  };

  ControlPicture() = default;
  ControlPicture(const ControlPicture&) = delete;
  ControlPicture& operator=(const ControlPicture&) = delete;

  // Copies into `rc` of `dc` the picture of the control in `state`, which
  // `painter` draws first when the one kept has another size or state.
  // False when no picture can be made: the caller draws it itself.
  bool Show(HDC dc, const RECT& rc, int state, Painter* painter);

 private:
  GdiObject<HBITMAP> bitmap_;
  SIZE capacity_ = {0, 0};
  int width_ = 0, height_ = 0, state_ = -1;
};

}  // namespace toolkit
