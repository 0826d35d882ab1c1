#include "ui/toolkit/scaled_frames.h"

#include "ui/toolkit/gdiplus_api.h"

namespace toolkit {
namespace {
constexpr size_t kMostFrames = 32;
constexpr int kLargestSide = 4096;
}  // namespace

GdiObject<HBITMAP> ScaledFrames::Render(const SkinImage& image, int src_x, int src_w, int w, int h) {
  const gdip::Api* api = gdip::Get();
  if (!api) return GdiObject<HBITMAP>();
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down, as GDI+ lays out its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  GdiObject<HBITMAP> bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap.get() || !bits) return GdiObject<HBITMAP>();
  // The DIB starts transparent; GDI+ draws the frame into it as premultiplied ARGB.
  gdip::Image target;
  gdip::Graphics graphics;
  if (api->CreateBitmapFromScan0(w, h, w * 4, gdip::kPixelFormat32bppPARGB, static_cast<BYTE*>(bits),
                                 target.receive()) != 0 ||
      api->GetImageGraphicsContext(target.get(), graphics.receive()) != 0)
    return GdiObject<HBITMAP>();
  if (w != src_w || h != image.height) {
    api->SetInterpolationMode(graphics.get(), gdip::kInterpolationHighQualityBicubic);
    api->SetPixelOffsetMode(graphics.get(), gdip::kPixelOffsetHalf);
  }
  if (api->DrawImageRectRectI(graphics.get(), image.image.get(), 0, 0, w, h, src_x, 0, src_w, image.height,
                              gdip::kUnitPixel, nullptr, nullptr, nullptr) != 0)
    return GdiObject<HBITMAP>();
  graphics.Reset();  // its drawing is in the bits once it is gone
  target.Reset();
  ::GdiFlush();
  return bitmap;
}

HBITMAP ScaledFrames::Find(const SkinImage& image, int src_x, int src_w, int w, int h) {
  for (auto it = frames_.begin(); it != frames_.end(); ++it) {
    if (it->image != &image || it->src_x != src_x || it->src_w != src_w || it->w != w || it->h != h) continue;
    frames_.splice(frames_.begin(), frames_, it);
    return frames_.front().bitmap.get();
  }
  GdiObject<HBITMAP> bitmap = Render(image, src_x, src_w, w, h);
  if (!bitmap.get()) return nullptr;
  frames_.push_front({&image, src_x, src_w, w, h, std::move(bitmap)});
  if (frames_.size() > kMostFrames) frames_.pop_back();
  return frames_.front().bitmap.get();
}

bool ScaledFrames::Draw(HDC dc, const RECT& rc, const SkinImage& image, int src_x, int src_w) {
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0 || w > kLargestSide || h > kLargestSide || src_w <= 0) return false;
  HBITMAP frame = Find(image, src_x, src_w, w, h);
  if (!frame) return false;
  HDC source = ::CreateCompatibleDC(dc);
  if (!source) return false;
  bool drawn;
  {
    Selection selected(source, frame);
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    drawn = ::GdiAlphaBlend(dc, rc.left, rc.top, w, h, source, 0, 0, w, h, blend) != FALSE;
  }
  ::DeleteDC(source);
  return drawn;
}

}  // namespace toolkit
