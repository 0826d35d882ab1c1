// GDI+ through its flat functions, from the system folder's gdiplus.dll
// (loaded by full path on first use, never through the import table), and
// one small owner per GDI+ object. UI thread only.
#pragma once

#include <windows.h>

#include <objidl.h>

namespace gdip {

// The flat API's opaque objects and the few values used here.
struct GpImage;
struct GpGraphics;
struct GpFont;
struct GpBrush;
struct GpStringFormat;
typedef int Status;  // 0 is Ok
typedef DWORD ARGB;
struct RectF {
  float X, Y, Width, Height;
};
enum : int { kUnitPixel = 2 };
enum : int { kAlignNear = 0, kAlignCenter = 1, kAlignFar = 2 };
enum : int { kFormatNoWrap = 0x1000 };
enum : int { kInterpolationHighQualityBicubic = 7 };
enum : int { kPixelOffsetHalf = 4 };
enum : int { kPixelFormat32bppPARGB = 0x000E200B };

struct Api {
  Status(WINAPI* CreateBitmapFromStream)(IStream*, GpImage**);
  Status(WINAPI* CreateBitmapFromScan0)(INT, INT, INT, int, BYTE*, GpImage**);
  Status(WINAPI* GetImageGraphicsContext)(GpImage*, GpGraphics**);
  Status(WINAPI* GetImageWidth)(GpImage*, UINT*);
  Status(WINAPI* GetImageHeight)(GpImage*, UINT*);
  Status(WINAPI* DisposeImage)(GpImage*);
  Status(WINAPI* CreateFromHDC)(HDC, GpGraphics**);
  Status(WINAPI* DeleteGraphics)(GpGraphics*);
  Status(WINAPI* SetInterpolationMode)(GpGraphics*, int);
  Status(WINAPI* SetPixelOffsetMode)(GpGraphics*, int);
  Status(WINAPI* SetTextRenderingHint)(GpGraphics*, int);
  Status(WINAPI* DrawImageRectRectI)(GpGraphics*, GpImage*, INT, INT, INT, INT, INT, INT, INT, INT,
                                     int, const void*, void*, void*);
  Status(WINAPI* CreateSolidFill)(ARGB, GpBrush**);
  Status(WINAPI* DeleteBrush)(GpBrush*);
  Status(WINAPI* FillRectangleI)(GpGraphics*, GpBrush*, INT, INT, INT, INT);
  Status(WINAPI* CreateFontFromDC)(HDC, GpFont**);
  Status(WINAPI* DeleteFont)(GpFont*);
  Status(WINAPI* CreateStringFormat)(INT, LANGID, GpStringFormat**);
  Status(WINAPI* DeleteStringFormat)(GpStringFormat*);
  Status(WINAPI* SetStringFormatAlign)(GpStringFormat*, int);
  Status(WINAPI* SetStringFormatLineAlign)(GpStringFormat*, int);
  Status(WINAPI* DrawString)(GpGraphics*, const WCHAR*, INT, const GpFont*, const RectF*,
                             const GpStringFormat*, const GpBrush*);
  Status(WINAPI* MeasureString)(GpGraphics*, const WCHAR*, INT, const GpFont*, const RectF*,
                                const GpStringFormat*, RectF*, INT*, INT*);
};

// The started library, or null when gdiplus.dll cannot be loaded or
// started. Started once and kept until the process ends.
const Api* Get();

// Owns one GDI+ object and frees it with the API's function for it.
template <class T, Status(WINAPI* Api::*Free)(T*)>
class Object {
 public:
  Object() = default;
  explicit Object(T* p) : p_(p) {}
  ~Object() { Reset(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  void Reset(T* p = nullptr) {
    if (p_ && Get()) (Get()->*Free)(p_);
    p_ = p;
  }
  T* get() const { return p_; }
  T** receive() {
    Reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

using Image = Object<GpImage, &Api::DisposeImage>;
using Graphics = Object<GpGraphics, &Api::DeleteGraphics>;
using Font = Object<GpFont, &Api::DeleteFont>;
using Brush = Object<GpBrush, &Api::DeleteBrush>;
using StringFormat = Object<GpStringFormat, &Api::DeleteStringFormat>;

// A COLORREF with an alpha value as GDI+ colour.
inline ARGB ToArgb(COLORREF c, int alpha = 255) {
  return (static_cast<ARGB>(alpha & 0xFF) << 24) | (static_cast<ARGB>(GetRValue(c)) << 16) |
         (static_cast<ARGB>(GetGValue(c)) << 8) | GetBValue(c);
}

}  // namespace gdip
