/*
 * Turns the skins XML into a map from name to Skin and looks skins up in it. Load passes each
 * child of the root to ReadSkin and stores those it accepts. Find gives a pointer into the map, so
 * it must not be kept across another Load.
 */
#include "ui/toolkit/skin_table.h"

#include <tinyxml.h>

#include "ui/toolkit/xml_text.h"

namespace toolkit {
namespace {

// Sets only the fields of the matched kind; the others keep their defaults. False makes Load skip
// the element.
bool ReadSkin(const TiXmlElement* e, Skin* skin) {
  if (e->ValueStr() == "png") {
    skin->kind = Skin::Kind::kPng;
    skin->src = ParseNumber(Attribute(e, "src"));
    skin->subwidth = ParseNumber(Attribute(e, "subwidth"));
    return true;
  }
  if (e->ValueStr() == "button") {
    skin->kind = Skin::Kind::kButton;
    skin->border = ParseColour(Attribute(e, "border"));
    skin->bg = ParseColour(Attribute(e, "bg"));
    skin->bgup = ParseColour(Attribute(e, "bgup"));
    skin->bgdown = ParseColour(Attribute(e, "bgdown"));
    skin->bguphover = ParseColour(Attribute(e, "bguphover"));
    skin->bgdownhover = ParseColour(Attribute(e, "bgdownhover"));
    skin->bguppush = ParseColour(Attribute(e, "bguppush"));
    skin->bgdownpush = ParseColour(Attribute(e, "bgdownpush"));
    return true;
  }
  return false;  // a kind this toolkit does not draw
}

}  // namespace

bool SkinTable::Load(const std::string& xml) {
  skins_.clear();
  XmlDocument doc;
  const TiXmlElement* root = doc.Parse(xml, "skins");
  if (!root) return false;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    Skin skin;
    // emplace leaves an existing entry alone, so the first of two equal names counts.
    if (ReadSkin(e, &skin)) skins_.emplace(Attribute(e, "name"), skin);
  }
  return true;
}

const Skin* SkinTable::Find(const std::string& name) const {
  auto it = skins_.find(name);
  return it == skins_.end() ? nullptr : &it->second;
}

}  // namespace toolkit
