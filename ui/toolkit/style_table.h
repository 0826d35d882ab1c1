// Style classes (root "style", children "class" with a "name"). A class
// that is not defined gives the default style.
#pragma once

#include <map>
#include <string>

#include "ui/toolkit/value_formats.h"

namespace toolkit {

struct Style {
  uint32_t font = 0;          // font code; 0 is the default font
  Colour crtext = 0;          // black
  bool has_crhover = false;   // without it a hovered control keeps crtext
  Colour crhover = 0;
  Colour crdisabled = MakeColour(0x80, 0x80, 0x80);
  uint32_t textmode = 0x24;   // DT_LEFT | DT_VCENTER | DT_SINGLELINE
  Cursor cursor = Cursor::kUnchanged;
  std::string skin;
  int x_margin = 0;
  bool gdiplus = false;         // text drawn with GDI+
  bool bggdiplus = false;       // background filled with GDI+
  bool gdipluscalctxt = false;  // text measured with GDI+
  int text_rendering_hint = 0;  // GDI+ TextRenderingHint
  int alpha_text = 255;

  bool operator==(const Style& o) const;
};

class StyleTable {
 public:
  bool Load(const std::string& xml);
  // The class's style, or the default style for an unknown name.
  const Style& Get(const std::string& name) const;
  bool Has(const std::string& name) const { return styles_.count(name) != 0; }
  size_t size() const { return styles_.size(); }

 private:
  std::map<std::string, Style> styles_;
  Style default_;
};

}  // namespace toolkit
