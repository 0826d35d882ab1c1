/*
 * Reads a layout document into a tree of nodes and works out where its areas go. ParseLayout takes
 * the root's attributes and its areas, and ReadControls fills each area, recursing into nested dlg
 * panels. Header and footer heights become edge positions at parsing; PlaceArea later reads them
 * back to find what is left for the body.
 */
#include "ui/toolkit/layout.h"

#include <tinyxml.h>

#include <cstring>

#include "ui/toolkit/string_table.h"
#include "ui/toolkit/xml_text.h"

namespace toolkit {
namespace {

struct KindName {
  const char* name;
  NodeKind kind;
};
const KindName kControls[] = {{"text", NodeKind::kText},       {"imgbtn", NodeKind::kImgBtn},
                              {"skinbtn", NodeKind::kSkinBtn}, {"hr", NodeKind::kHr},
                              {"dlg", NodeKind::kDlg}};
const KindName kAreas[] = {
    {"header", NodeKind::kHeader}, {"body", NodeKind::kBody}, {"footer", NodeKind::kFooter}};

// Names must match exactly, case included; without a match `kind` is left alone.
template <size_t N>
bool FindKind(const KindName (&table)[N], const std::string& name, NodeKind* kind) {
  for (const KindName& k : table)
    if (name == k.name) {
      *kind = k.kind;
      return true;
    }
  return false;
}

void ReadCommon(const TiXmlElement* e, const StringTable& strings, LayoutNode* node) {
  node->pos = ParsePosition(Attribute(e, "pos"));
  node->cls = Attribute(e, "class");
  node->id = ParseNumber(Attribute(e, "id"));
  node->skin = Attribute(e, "skin");
  // TinyXML gives null for an element that does not begin with text.
  const char* text = e->GetText();
  node->text = strings.Substitute(text ? text : "");
  if (HasAttribute(e, "crbg")) {
    node->has_crbg = true;
    node->crbg = ParseColour(Attribute(e, "crbg"));
  }
  // Read only when present, so a missing size keeps the default of 1.
  if (HasAttribute(e, "size")) node->size = ParseNumber(Attribute(e, "size"));
}

void ReadControls(const TiXmlElement* parent, const StringTable& strings,
                  std::vector<LayoutNode>* out) {
  for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
    LayoutNode node;
    if (!FindKind(kControls, e->ValueStr(), &node.kind)) continue;  // unknown elements are skipped
    ReadCommon(e, strings, &node);
    // Only dlg nests; elements inside other controls are ignored. The children must be read before
    // the node is moved away.
    if (node.kind == NodeKind::kDlg) ReadControls(e, strings, &node.children);
    out->push_back(std::move(node));
  }
}

Position EdgeArea(NodeKind kind, int height) {
  // The header is "0,0,-0,h", the footer "0,-h,-0,-0".
  Position pos;
  // The items are left, top, right and bottom. A negative one counts from the far edge, and since
  // -0 means that edge itself, the sign needs its own flag.
  pos.count = 4;
  pos.items[2].negative = true;
  pos.items[3].n = height;
  if (kind == NodeKind::kFooter) {
    pos.items[1].negative = true;
    pos.items[1].n = height;
    pos.items[3].negative = true;
    pos.items[3].n = 0;
  }
  return pos;
}

int AreaHeight(const Layout& layout, NodeKind kind) {
  // A footer has a negative bottom and keeps its height in the top item; a header keeps it in the
  // bottom item. The first area of the kind counts, and none gives 0.
  for (const LayoutNode& a : layout.areas)
    if (a.kind == kind) return a.pos.items[3].negative ? a.pos.items[1].n : a.pos.items[3].n;
  return 0;
}

}  // namespace

bool LayoutNode::IsPanel() const {
  return kind == NodeKind::kHeader || kind == NodeKind::kBody || kind == NodeKind::kFooter ||
         kind == NodeKind::kDlg;
}

bool ParseLayout(const std::string& xml, const StringTable& strings, Layout* out) {
  XmlDocument doc;
  const TiXmlElement* root = doc.Parse(xml, "layer");
  if (!root) return false;
  Layout layout;
  layout.width = ParseNumber(Attribute(root, "width"));
  layout.height = ParseNumber(Attribute(root, "height"));
  layout.title = strings.Substitute(Attribute(root, "title"));
  layout.appwin = ParseNumber(Attribute(root, "appwin")) != 0;
  layout.child = ParseNumber(Attribute(root, "child")) != 0;
  // A child window ignores noborder, so the flag is never set together with child.
  layout.noborder = !layout.child && ParseNumber(Attribute(root, "noborder")) != 0;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    LayoutNode area;
    if (!FindKind(kAreas, e->ValueStr(), &area.kind)) continue;
    ReadCommon(e, strings, &area);
    // Replaces any "pos" that ReadCommon took from a header or footer.
    if (area.kind != NodeKind::kBody) area.pos = EdgeArea(area.kind, ParseNumber(Attribute(e, "height")));
    ReadControls(e, strings, &area.children);
    layout.areas.push_back(std::move(area));
  }
  *out = std::move(layout);
  return true;
}

Rect PlaceArea(const Layout& layout, const LayoutNode& area, int width, int height) {
  if (area.kind != NodeKind::kBody) return PlacePosition(area.pos, width, height, 0, 0);
  Rect rc;
  rc.right = width;
  // With a client height of 300, a header of 40 and a footer of 50, the body runs from 40 to 250.
  rc.top = AreaHeight(layout, NodeKind::kHeader);
  rc.bottom = height - AreaHeight(layout, NodeKind::kFooter);
  // In a window too low for both edges the body becomes empty instead of upside down: at height 80
  // the bottom would be 30, and is raised to 40.
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

}  // namespace toolkit
