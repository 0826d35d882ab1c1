// A window layout: root "layer" with "header", "body" and "footer" areas
// holding controls ("text", "imgbtn", "skinbtn", "hr", "dlg").
#pragma once

#include <string>
#include <vector>

#include "ui/toolkit/value_formats.h"

namespace toolkit {

class StringTable;

enum class NodeKind { kHeader, kBody, kFooter, kDlg, kText, kImgBtn, kSkinBtn, kHr };

struct LayoutNode {
  NodeKind kind = NodeKind::kText;
  Position pos;         // headers and footers get theirs from "height"
  std::string cls;      // style class
  int id = 0;           // command identifier
  std::string skin;
  std::string text;     // "%strN%" already replaced
  bool has_crbg = false;
  Colour crbg = 0;
  int size = 1;         // hr thickness
  std::vector<LayoutNode> children;

  bool IsPanel() const;
};

struct Layout {
  int width = 0;
  int height = 0;
  std::string title;  // UTF-8
  bool appwin = false;
  bool noborder = false;
  bool child = false;
  std::vector<LayoutNode> areas;  // headers, bodies and footers in document order
};

// False when `xml` is not a layout.
bool ParseLayout(const std::string& xml, const StringTable& strings, Layout* out);

// Where an area goes in a window of the given client size: the header at the
// top, the footer at the bottom, the body between them.
Rect PlaceArea(const Layout& layout, const LayoutNode& area, int width, int height);

}  // namespace toolkit
