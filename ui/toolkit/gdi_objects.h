// Owners of GDI handles and device contexts used while drawing.
#pragma once

#include <windows.h>

namespace toolkit {

// A font, brush, pen or bitmap, deleted with DeleteObject.
template <class H>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(H h) : h_(h) {}
  ~GdiObject() { Reset(); }
  GdiObject(GdiObject&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  GdiObject& operator=(GdiObject&& o) noexcept {
    if (this != &o) {
      Reset(o.h_);
      o.h_ = nullptr;
    }
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  void Reset(H h = nullptr) {
    if (h_) ::DeleteObject(h_);
    h_ = h;
  }
  H get() const { return h_; }

 private:
  H h_ = nullptr;
};

// Selects an object into a device context for the scope.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(object ? ::SelectObject(dc, object) : nullptr) {}
  ~Selection() {
    if (old_) ::SelectObject(dc_, old_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// BeginPaint/EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND hwnd) : hwnd_(hwnd) { dc_ = ::BeginPaint(hwnd, &ps_); }
  ~PaintScope() { ::EndPaint(hwnd_, &ps_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }
  // What is to be painted.
  const RECT& area() const { return ps_.rcPaint; }

 private:
  HWND hwnd_;
  HDC dc_;
  PAINTSTRUCT ps_;
};

// A window's device context, from GetDC to ReleaseDC.
class WindowDC {
 public:
  explicit WindowDC(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
  ~WindowDC() {
    if (dc_) ::ReleaseDC(hwnd_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC dc() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// A memory device context, from CreateCompatibleDC to DeleteDC.
class MemoryDC {
 public:
  explicit MemoryDC(HDC like) : dc_(::CreateCompatibleDC(like)) {}
  ~MemoryDC() {
    if (dc_) ::DeleteDC(dc_);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
};

// A picture of `width` x `height` pixels compatible with `like`.
inline GdiObject<HBITMAP> CompatibleBitmap(HDC like, int width, int height) {
  return GdiObject<HBITMAP>(::CreateCompatibleBitmap(like, width, height));
}

// Sides rounded up to this when a picture grows, so that a window being
// made larger gets a new one only now and then.
constexpr int kPictureStep = 64;
inline int PictureSide(int wanted, int had) {
  int side = wanted > had ? wanted : had;
  return (side + kPictureStep - 1) / kPictureStep * kPictureStep;
}

// A memory DC with a bitmap of its own selected into it for as long as both
// are kept: selecting a bitmap costs more than copying its pixels.
class BitmapDC {
 public:
  BitmapDC() = default;
  ~BitmapDC() { Reset(); }
  BitmapDC(const BitmapDC&) = delete;
  BitmapDC& operator=(const BitmapDC&) = delete;
  BitmapDC& operator=(BitmapDC&& o) noexcept {
    if (this != &o) {
      Reset();
      dc_ = o.dc_;
      old_ = o.old_;
      bitmap_ = std::move(o.bitmap_);
      size_ = o.size_;
      o.dc_ = nullptr;
      o.old_ = nullptr;
      o.size_ = {0, 0};
    }
    return *this;
  }

  // A bitmap of `width` x `height` compatible with `like` in place of the
  // one it had; false, and empty, when it cannot be made.
  bool Make(HDC like, int width, int height) {
    Reset();
    dc_ = ::CreateCompatibleDC(like);
    bitmap_ = CompatibleBitmap(like, width, height);
    if (!dc_ || !bitmap_.get()) {
      Reset();
      return false;
    }
    old_ = ::SelectObject(dc_, bitmap_.get());
    size_ = {width, height};
    return true;
  }
  void Reset() {
    if (dc_) {
      if (old_) ::SelectObject(dc_, old_);
      ::DeleteDC(dc_);
    }
    dc_ = nullptr;
    old_ = nullptr;
    bitmap_.Reset();
    size_ = {0, 0};
  }
  // Null while there is none.
  HDC dc() const { return dc_; }
  const SIZE& size() const { return size_; }

 private:
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  GdiObject<HBITMAP> bitmap_;
  SIZE size_ = {0, 0};
};

// An off-screen picture kept between paints: drawn into and then copied
// out in one go so that a repaint never flickers. It only grows: made again
// when a larger one is asked for. UI thread only.
class BackBuffer {
 public:
  // Its DC for a picture of that size (at its top left), compatible with
  // `like`; null when it cannot be made. `*kept` says whether what was drawn
  // into it before, at that same size, is still there.
  HDC Prepare(HDC like, int width, int height, bool* kept) {
    const SIZE& had = picture_.size();
    *kept = picture_.dc() && width == width_ && height == height_;
    width_ = width;
    height_ = height;
    if (picture_.dc() && width <= had.cx && height <= had.cy) return picture_.dc();
    *kept = false;
    picture_.Make(like, PictureSide(width, had.cx), PictureSide(height, had.cy));
    return picture_.dc();
  }
  void Reset() { picture_.Reset(); }

 private:
  BitmapDC picture_;
  int width_ = 0, height_ = 0;
};

}  // namespace toolkit
