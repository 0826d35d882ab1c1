// Printing JSON the way every text of the program is printed: cJSON's
// formatted layout.
#pragma once

#include <string>

struct cJSON;

// cJSON's formatted print of `root`, which is released; "" when printing
// fails (out of memory).
std::string PrintAndRelease(cJSON* root);

// A flat object written straight into text, member by member, in the very
// bytes cJSON's formatted print gives the same tree ("{\n\t\"name\":\tvalue,
// ...\n}", strings escaped as cJSON escapes them), without a tree and its
// allocations: the answers the host sends most. Texts end at their first
// NUL, as cJSON's do. May throw std::bad_alloc.
class JsonObjectText {
 public:
  JsonObjectText& Text(const char* name, const char* value);
  JsonObjectText& Number(const char* name, int value);
  JsonObjectText& Bool(const char* name, bool value);
  // The object's text; the writer is empty afterwards.
  std::string Finish();

 private:
  void Name(const char* name);
  void Quoted(const char* text);

  std::string out_;
};
