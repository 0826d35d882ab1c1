// What a window draws when asked to print its client area (WM_PRINTCLIENT),
// read back as 32-bit pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>

class Picture {
 public:
  explicit Picture(HWND dialog) {
    ::GetClientRect(dialog, &rc_);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = rc_.right;
    info.bmiHeader.biHeight = -rc_.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = ::CreateCompatibleDC(nullptr);
    bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = ::SelectObject(dc_, bitmap_);
    ::SendMessageW(dialog, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
    ::GdiFlush();
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  int width() const { return rc_.right; }
  int height() const { return rc_.bottom; }
  // 0xRRGGBB.
  uint32_t At(int x, int y) const { return bits_ ? bits_[y * rc_.right + x] & 0xFFFFFF : 0xDEAD; }
  // Pixels within 0x18 of `colour` in every channel inside the rectangle.
  int Near(uint32_t colour, const RECT& in) const {
    int n = 0;
    for (int y = in.top; y < in.bottom; ++y)
      for (int x = in.left; x < in.right; ++x) {
        uint32_t p = At(x, y);
        bool close = true;
        for (int shift : {0, 8, 16})
          close = close && abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) <= 0x18;
        if (close) ++n;
      }
    return n;
  }

 private:
  RECT rc_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  uint32_t* bits_ = nullptr;
};

