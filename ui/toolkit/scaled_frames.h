// Skin image frames drawn at the size a control shows them, kept as
// premultiplied 32-bit bitmaps: scaling an image (bicubic, through GDI+) is
// most of what a banner's paint costs, and a control shows the same frame
// at the same size paint after paint. UI thread only.
#pragma once

#include <windows.h>

#include <list>

#include "ui/toolkit/gdi_objects.h"
#include "ui/toolkit/toolkit.h"

namespace toolkit {

class ScaledFrames {
 public:
  // Draws the part (`src_x`, 0, `src_w`, image height) of `image` into `rc`
  // of `dc`, scaled as GDI+ scales it (high-quality bicubic, half-pixel
  // offset) when the sizes differ. False when it could not: the caller draws
  // it itself.
  bool Draw(HDC dc, const RECT& rc, const SkinImage& image, int src_x, int src_w);

 private:
  struct Frame {
    const SkinImage* image;
    int src_x, src_w, w, h;
    GdiObject<HBITMAP> bitmap;
  };
  // The frame drawn at its size, made on first use; null when it cannot be made.
  HBITMAP Find(const SkinImage& image, int src_x, int src_w, int w, int h);
  static GdiObject<HBITMAP> Render(const SkinImage& image, int src_x, int src_w, int w, int h);

  // Most recently used first; a strip shown at many widths while its window
  // is resized leaves only the last few.
  std::list<Frame> frames_;
};

}  // namespace toolkit
