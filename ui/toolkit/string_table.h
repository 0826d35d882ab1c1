// The string table (root "string", children "s" with a decimal "id"), and
// the "%strN%" references of layout texts.
#pragma once

#include <map>
#include <string>

namespace toolkit {

class StringTable {
 public:
  // False when the text is not a string table; the table is then empty.
  bool Load(const std::string& xml);
  // Null when there is no string `id`.
  const std::string* Find(int id) const;
  // Every "%strN%" with a known N replaced by string N.
  std::string Substitute(const std::string& text) const;
  size_t size() const { return strings_.size(); }

 private:
  std::map<int, std::string> strings_;
};

}  // namespace toolkit
