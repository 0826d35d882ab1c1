// Reading the toolkit's XML resources with TinyXML.
#pragma once

#include <string>

class TiXmlElement;

namespace toolkit {

// A parsed XML text; the elements it hands out live as long as it does.
class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The root element of `xml` (UTF-8, with or without a byte-order mark)
  // when it is named `root_name`; null otherwise.
  const TiXmlElement* Parse(const std::string& xml, const char* root_name);

 private:
  struct Impl;
  Impl* impl_;
};

// An attribute's text, empty when absent.
std::string Attribute(const TiXmlElement* element, const char* name);
bool HasAttribute(const TiXmlElement* element, const char* name);

}  // namespace toolkit
