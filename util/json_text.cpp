#include "util/json_text.h"

#include <cJSON.h>

std::string PrintAndRelease(cJSON* root) {
  char* printed = root ? cJSON_Print(root) : nullptr;
  cJSON_Delete(root);
  if (!printed) return std::string();
  std::string text(printed);
  cJSON_free(printed);
  return text;
}

void JsonObjectText::Name(const char* name) {
  if (out_.empty()) {
    out_.reserve(128);  // a common answer whole
    out_ += "{\n\t";
  } else {
    out_ += ",\n\t";
  }
  Quoted(name);
  out_ += ":\t";
}

void JsonObjectText::Quoted(const char* text) {
  static const char kHex[] = "0123456789abcdef";
  out_ += '"';
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text ? text : ""); *at; ++at) {
    const unsigned char c = *at;
    if (c >= 0x20 && c != '"' && c != '\\') {
      out_ += static_cast<char>(c);
      continue;
    }
    out_ += '\\';
    switch (c) {
      case '"': out_ += '"'; break;
      case '\\': out_ += '\\'; break;
      case '\b': out_ += 'b'; break;
      case '\f': out_ += 'f'; break;
      case '\n': out_ += 'n'; break;
      case '\r': out_ += 'r'; break;
      case '\t': out_ += 't'; break;
      default:
        out_ += "u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
    }
  }
  out_ += '"';
}

JsonObjectText& JsonObjectText::Text(const char* name, const char* value) {
  Name(name);
  Quoted(value);
  return *this;
}

JsonObjectText& JsonObjectText::Number(const char* name, int value) {
  Name(name);
  out_ += std::to_string(value);
  return *this;
}

JsonObjectText& JsonObjectText::Bool(const char* name, bool value) {
  Name(name);
  out_ += value ? "true" : "false";
  return *this;
}

std::string JsonObjectText::Finish() {
  std::string text;
  text.swap(out_);
  text += text.empty() ? "{\n}" : "\n}";
  return text;
}
