/*
 * Keeps numbered strings read from XML and puts them into texts that refer to them. Load fills the
 * map; Substitute takes each referenced string through Find. Strings must be loaded before texts
 * are substituted.
 */
#include "ui/toolkit/string_table.h"

#include <tinyxml.h>

#include "ui/toolkit/value_formats.h"
#include "ui/toolkit/xml_text.h"

namespace toolkit {

bool StringTable::Load(const std::string& xml) {
  strings_.clear();
  XmlDocument doc;
  const TiXmlElement* root = doc.Parse(xml, "string");
  if (!root) return false;
  for (const TiXmlElement* s = root->FirstChildElement("s"); s; s = s->NextSiblingElement("s")) {
    // Null for an element without text, which std::string cannot take.
    const char* text = s->GetText();
    // The first of two equal ids counts.
    strings_.emplace(ParseNumber(Attribute(s, "id")), text ? text : "");
  }
  return true;
}

const std::string* StringTable::Find(int id) const {
  auto it = strings_.find(id);
  return it == strings_.end() ? nullptr : &it->second;
}

// With string 5 as "Open", "%str5% now" gives "Open now"; inserted text is not scanned again.
std::string StringTable::Substitute(const std::string& text) const {
  static const char kOpen[] = "%str";
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t open = text.find(kOpen, at);
    if (open == std::string::npos) break;
    size_t digits = open + sizeof(kOpen) - 1;
    size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - digits < 9) ++end;
    const std::string* value = nullptr;
    // Nine digits at most keep the id within int; a tenth fails the test for the closing sign.
    if (end > digits && end < text.size() && text[end] == '%') {
      int id = ParseNumber(text.substr(digits, end - digits));
      if (id > 0) value = Find(id);
    }
    if (value) {
      out.append(text, at, open - at);
      out += *value;
      at = end + 1;
    } else {
      out.append(text, at, digits - at);
      // Resumes right after "%str", so "%str%str5%" still finds the second one.
      at = digits;
    }
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace toolkit
