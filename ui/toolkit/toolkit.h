// The toolkit's process-wide state, on the UI thread: the string table,
// the default font and one font per font code, the skins with their
// decoded images, and the style classes, all from the executable's own
// resources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ui/toolkit/gdi_objects.h"
#include "ui/toolkit/gdiplus_api.h"
#include "ui/toolkit/layout.h"
#include "ui/toolkit/skin_table.h"
#include "ui/toolkit/string_table.h"
#include "ui/toolkit/style_table.h"

namespace toolkit {

class ScaledFrames;

// The bytes of resource `id` of type `type` (type names ignore case) in
// the executable; false when there is none.
bool LoadResourceBytes(int id, const wchar_t* type, std::string* bytes);

// A decoded PNG and its frames.
struct SkinImage {
  gdip::Image image;
  int width = 0;
  int height = 0;
};

class CToolkit {
 public:
  static CToolkit& Get();

  bool LoadStrings(int id);
  // Face by Windows version (string 0 or 2), 13 pixels high.
  bool LoadDefaultFont();
  bool LoadSkins(int id);
  bool LoadStyles(int id);
  // Parsed once and kept: every banner is made from the same layout.
  bool LoadLayout(int id, Layout* out);

  const StringTable& strings() const { return strings_; }
  const SkinTable& skins() const { return skins_; }
  const StyleTable& styles() const { return styles_; }
  const LOGFONTW& default_font() const { return default_font_; }

  // The font for a font code, made on first use and kept.
  HFONT Font(uint32_t code);
  // The PNG resource `src`, decoded on first use and kept; null when it
  // cannot be read or decoded.
  const SkinImage* Image(int src);
  // The images' frames as controls show them, kept between paints.
  ScaledFrames& scaled_frames() { return *scaled_frames_; }
  // Button skins are inset and outlined with their border colour.
  bool button_border() const { return true; }

 private:
  CToolkit();
  ~CToolkit();

  StringTable strings_;
  SkinTable skins_;
  StyleTable styles_;
  LOGFONTW default_font_;
  std::map<uint32_t, GdiObject<HFONT>> fonts_;
  std::map<int, std::unique_ptr<SkinImage>> images_;
  std::map<int, Layout> layouts_;
  std::unique_ptr<ScaledFrames> scaled_frames_;  // after the images it draws
};

}  // namespace toolkit
