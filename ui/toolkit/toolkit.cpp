#include "ui/toolkit/toolkit.h"

#include <cstring>

#include "platform/com.h"
#include "ui/toolkit/default_font.h"
#include "ui/toolkit/scaled_frames.h"
#include "util/os_version.h"
#include "util/utf8.h"

namespace toolkit {
namespace {

const wchar_t kXml[] = L"XML";
const wchar_t kPng[] = L"PNG";

// A stream over a copy of the bytes, for the PNG decoder.
IStream* StreamOver(const std::string& bytes) {
  // CreateStreamOnHGlobal needs movable memory, and its TRUE argument makes the stream free it on
  // release. Only the failure path frees it by hand.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return nullptr;
  void* data = ::GlobalLock(memory);
  if (data) memcpy(data, bytes.data(), bytes.size());
  ::GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (!data || FAILED(::CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    ::GlobalFree(memory);
    return nullptr;
  }
  return stream;
}

}  // namespace

// The resource memory stays with the module and needs no freeing; the bytes are copied. On failure
// the output is untouched.
bool LoadResourceBytes(int id, const wchar_t* type, std::string* bytes) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!info) return false;
  HGLOBAL loaded = ::LoadResource(module, info);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data) return false;
  bytes->assign(static_cast<const char*>(data), ::SizeofResource(module, info));
  return true;
}

CToolkit& CToolkit::Get() {
  static CToolkit toolkit;
  return toolkit;
}

CToolkit::CToolkit() : default_font_(), scaled_frames_(new ScaledFrames) {
  default_font_.lfHeight = -kDefaultFontHeight;
  default_font_.lfWeight = FW_NORMAL;
  default_font_.lfCharSet = DEFAULT_CHARSET;
}

CToolkit::~CToolkit() = default;

bool CToolkit::LoadStrings(int id) {
  layouts_.clear();  // their texts come from the string table
  std::string xml;
  return LoadResourceBytes(id, kXml, &xml) && strings_.Load(xml);
}

bool CToolkit::LoadDefaultFont() {
  std::wstring face = Utf8ToWide(DefaultFontFace(GetOsVersionClass(), strings_));
  wcsncpy(default_font_.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  // wcsncpy writes no terminator when the face fills its limit.
  default_font_.lfFaceName[LF_FACESIZE - 1] = 0;
  fonts_.clear();  // every font code is relative to the default font
  return !face.empty();
}

bool CToolkit::LoadSkins(int id) {
  std::string xml;
  return LoadResourceBytes(id, kXml, &xml) && skins_.Load(xml);
}

bool CToolkit::LoadStyles(int id) {
  std::string xml;
  return LoadResourceBytes(id, kXml, &xml) && styles_.Load(xml);
}

bool CToolkit::LoadLayout(int id, Layout* out) {
  auto it = layouts_.find(id);
  if (it == layouts_.end()) {
    std::string xml;
    Layout layout;
    // A failure is not cached, and the caller's layout stays unchanged.
    if (!LoadResourceBytes(id, kXml, &xml) || !ParseLayout(xml, strings_, &layout)) return false;
    it = layouts_.emplace(id, std::move(layout)).first;
  }
  *out = it->second;
  return true;
}

HFONT CToolkit::Font(uint32_t code) {
  auto it = fonts_.find(code);
  if (it != fonts_.end()) return it->second.get();
  // The stored height is negative, so its sign is turned for FontForCode and back again for lf.
  // With a default of 13, code 0x0204 gives a bold font with lfHeight -15.
  FontSpec wanted = FontForCode(code, -default_font_.lfHeight);
  LOGFONTW lf = default_font_;
  lf.lfHeight = -wanted.height;
  lf.lfWeight = wanted.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = wanted.italic ? TRUE : FALSE;
  lf.lfUnderline = wanted.underline ? TRUE : FALSE;
  HFONT font = ::CreateFontIndirectW(&lf);
  // A failed font is not cached, so the next call tries again. Later calls get the same handle, so
  // callers must not delete it.
  if (font) fonts_.emplace(code, GdiObject<HFONT>(font));
  return font;
}

const SkinImage* CToolkit::Image(int src) {
  auto it = images_.find(src);
  if (it != images_.end()) return it->second.get();
  std::unique_ptr<SkinImage> decoded;
  std::string png;
  const gdip::Api* api = gdip::Get();
  if (api && LoadResourceBytes(src, kPng, &png)) {
    CComPtr<IStream> stream;
    // Attach takes over the stream's reference without adding one, so leaving the block releases
    // it.
    stream.Attach(StreamOver(png));
    auto image = std::make_unique<SkinImage>();
    UINT w = 0, h = 0;
    if (stream.p && api->CreateBitmapFromStream(stream.p, image->image.receive()) == 0 &&
        api->GetImageWidth(image->image.get(), &w) == 0 &&
        api->GetImageHeight(image->image.get(), &h) == 0) {
      image->width = static_cast<int>(w);
      image->height = static_cast<int>(h);
      decoded = std::move(image);
    }
  }
  // A failure is kept too, so that it is not retried on every paint.
  const SkinImage* result = decoded.get();
  // The move empties decoded, so result has to be read before it.
  images_.emplace(src, std::move(decoded));
  return result;
}

}  // namespace toolkit
