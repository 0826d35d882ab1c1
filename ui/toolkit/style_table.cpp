/*
 * Reads style classes from XML into a map and hands them out by reference. Load starts each class
 * from a default Style and passes its attributes one by one to ReadStyleAttribute, so an attribute
 * left out keeps its default. Get falls back to default_, which no method here changes.
 */
#include "ui/toolkit/style_table.h"

#include <tinyxml.h>

#include "ui/toolkit/xml_text.h"

namespace toolkit {
namespace {

// Attributes that are not style attributes are left alone.
void ReadStyleAttribute(const std::string& name, const std::string& value, Style* s) {
  // crhover also sets has_crhover, since a hover colour of 0 is black and could not mark its own
  // absence. An unknown cursor name leaves the cursor as it was.
  if (name == "font") s->font = ParseFontCode(value);
  else if (name == "crtext") s->crtext = ParseColour(value);
  else if (name == "crhover") { s->crhover = ParseColour(value); s->has_crhover = true; }
  else if (name == "crdisabled") s->crdisabled = ParseColour(value);
  else if (name == "textmode") s->textmode = ParseTextMode(value);
  else if (name == "cursor") { Cursor c = ParseCursor(value); if (c != Cursor::kUnchanged) s->cursor = c; }
  else if (name == "skin") s->skin = value;
  else if (name == "x-margin") s->x_margin = ParseNumber(value);
  else if (name == "gdiplus") s->gdiplus = ParseNumber(value) != 0;
  else if (name == "bggdiplus") s->bggdiplus = ParseNumber(value) != 0;
  else if (name == "gdipluscalctxt") s->gdipluscalctxt = ParseNumber(value) != 0;
  else if (name == "gditxtrndhit") s->text_rendering_hint = ParseNumber(value);
  else if (name == "alphatxt") s->alpha_text = ParseNumber(value);
}

}  // namespace

// Compares every field; one added to Style must be added here too, or styles that differ in it
// count as equal.
bool Style::operator==(const Style& o) const {
  return font == o.font && crtext == o.crtext && has_crhover == o.has_crhover &&
         crhover == o.crhover && crdisabled == o.crdisabled && textmode == o.textmode &&
         cursor == o.cursor && skin == o.skin && x_margin == o.x_margin && gdiplus == o.gdiplus &&
         bggdiplus == o.bggdiplus && gdipluscalctxt == o.gdipluscalctxt &&
         text_rendering_hint == o.text_rendering_hint && alpha_text == o.alpha_text;
}

bool StyleTable::Load(const std::string& xml) {
  styles_.clear();
  XmlDocument doc;
  const TiXmlElement* root = doc.Parse(xml, "style");
  if (!root) return false;
  for (const TiXmlElement* e = root->FirstChildElement("class"); e;
       e = e->NextSiblingElement("class")) {
    Style style;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
      ReadStyleAttribute(a->Name(), a->ValueStr(), &style);
    // The first of two classes with one name counts.
    styles_.emplace(Attribute(e, "name"), style);
  }
  return true;
}

// A reference to a stored class ends with the next Load, which clears the map.
const Style& StyleTable::Get(const std::string& name) const {
  auto it = styles_.find(name);
  return it == styles_.end() ? default_ : it->second;
}

}  // namespace toolkit
