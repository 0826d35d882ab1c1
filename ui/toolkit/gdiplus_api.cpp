#include "ui/toolkit/gdiplus_api.h"

#include "util/system_library.h"

namespace gdip {
namespace {

// Must match the field order and types of GDI+'s own startup structure, since the DLL reads it
// directly.
struct StartupInput {
  UINT32 version;
  void* debug_callback;
  BOOL suppress_background_thread;
  BOOL suppress_external_codecs;
};
typedef Status(WINAPI* StartupFn)(ULONG_PTR*, const StartupInput*, void*);

// The slot's declared type decides the cast, and nothing checks it against the exported function,
// so a wrong signature in Api shows only when called.
template <class F>
bool Bind(HMODULE dll, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
  return *slot != nullptr;
}

bool BindAll(HMODULE dll, Api* api) {
  return Bind(dll, "GdipCreateBitmapFromStream", &api->CreateBitmapFromStream) &&
         Bind(dll, "GdipCreateBitmapFromScan0", &api->CreateBitmapFromScan0) &&
         Bind(dll, "GdipGetImageGraphicsContext", &api->GetImageGraphicsContext) &&
         Bind(dll, "GdipGetImageWidth", &api->GetImageWidth) &&
         Bind(dll, "GdipGetImageHeight", &api->GetImageHeight) &&
         Bind(dll, "GdipDisposeImage", &api->DisposeImage) &&
         Bind(dll, "GdipCreateFromHDC", &api->CreateFromHDC) &&
         Bind(dll, "GdipDeleteGraphics", &api->DeleteGraphics) &&
         Bind(dll, "GdipSetInterpolationMode", &api->SetInterpolationMode) &&
         Bind(dll, "GdipSetPixelOffsetMode", &api->SetPixelOffsetMode) &&
         Bind(dll, "GdipSetTextRenderingHint", &api->SetTextRenderingHint) &&
         Bind(dll, "GdipDrawImageRectRectI", &api->DrawImageRectRectI) &&
         Bind(dll, "GdipCreateSolidFill", &api->CreateSolidFill) &&
         Bind(dll, "GdipDeleteBrush", &api->DeleteBrush) &&
         Bind(dll, "GdipFillRectangleI", &api->FillRectangleI) &&
         Bind(dll, "GdipCreateFontFromDC", &api->CreateFontFromDC) &&
         Bind(dll, "GdipDeleteFont", &api->DeleteFont) &&
         Bind(dll, "GdipCreateStringFormat", &api->CreateStringFormat) &&
         Bind(dll, "GdipDeleteStringFormat", &api->DeleteStringFormat) &&
         Bind(dll, "GdipSetStringFormatAlign", &api->SetStringFormatAlign) &&
         Bind(dll, "GdipSetStringFormatLineAlign", &api->SetStringFormatLineAlign) &&
         Bind(dll, "GdipDrawString", &api->DrawString) &&
         Bind(dll, "GdipMeasureString", &api->MeasureString);
}

const Api* Start() {
  static Api api;
  HMODULE dll = LoadSystemLibrary(L"gdiplus.dll");
  if (!dll) return nullptr;
  StartupFn startup = nullptr;
  if (!Bind(dll, "GdiplusStartup", &startup) || !BindAll(dll, &api)) return nullptr;
  // GDI+ keeps its own background thread, which is why no startup output is needed and the last
  // argument below can be null.
  StartupInput input = {1, nullptr, FALSE, FALSE};
  ULONG_PTR token = 0;
  if (startup(&token, &input, nullptr) != 0) return nullptr;
  // Kept loaded and started until the process ends: images and fonts made
  // with it live as long.
  return &api;
}

}  // namespace

const Api* Get() {
  static const Api* api = Start();
  return api;
}

}  // namespace gdip
