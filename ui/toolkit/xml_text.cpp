/*
 * Wraps a TinyXML document so that callers get a root element only after an error-free parse and a
 * name match, then read attributes through helpers that accept a null element.
 */
#include "ui/toolkit/xml_text.h"

#include <tinyxml.h>

namespace toolkit {

struct XmlDocument::Impl {
  TiXmlDocument doc;
};

XmlDocument::XmlDocument() : impl_(new Impl) {}
XmlDocument::~XmlDocument() { delete impl_; }

const TiXmlElement* XmlDocument::Parse(const std::string& xml, const char* root_name) {
  // Clearing destroys the old tree, so elements from an earlier Parse become invalid.
  impl_->doc.Clear();
  impl_->doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (impl_->doc.Error()) return nullptr;
  const TiXmlElement* root = impl_->doc.RootElement();
  if (!root || root->ValueStr() != root_name) return nullptr;
  return root;
}

std::string Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element ? element->Attribute(name) : nullptr;
  return value ? std::string(value) : std::string();
}

bool HasAttribute(const TiXmlElement* element, const char* name) {
  return element && element->Attribute(name) != nullptr;
}

}  // namespace toolkit
