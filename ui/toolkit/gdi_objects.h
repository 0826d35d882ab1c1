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

// An off-screen picture of a given size compatible with `dc`, drawn into
// and then copied out in one go so that a repaint never flickers.
class OffscreenDC {
 public:
  OffscreenDC(HDC dc, int width, int height)
      : dc_(::CreateCompatibleDC(dc)), bitmap_(::CreateCompatibleBitmap(dc, width, height)),
        selection_(dc_.get(), bitmap_.get()) {}
  ~OffscreenDC() = default;  // the selection is undone before the DC goes
  OffscreenDC(const OffscreenDC&) = delete;
  OffscreenDC& operator=(const OffscreenDC&) = delete;
  HDC dc() const { return dc_.get(); }
  bool ok() const { return dc_.get() && bitmap_.get(); }

 private:
  struct OwnedDC {
    explicit OwnedDC(HDC dc) : dc(dc) {}
    ~OwnedDC() {
      if (dc) ::DeleteDC(dc);
    }
    HDC get() const { return dc; }
    HDC dc;
  };
  OwnedDC dc_;
  GdiObject<HBITMAP> bitmap_;
  Selection selection_;
};

}  // namespace toolkit
