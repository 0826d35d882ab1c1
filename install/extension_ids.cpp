#include "install/extension_ids.h"

#include <algorithm>

namespace {

constexpr size_t kIdLength = 32;

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

bool IsIdLetter(char c) { return c >= 'a' && c <= 'p'; }

}  // namespace

bool ParseExtensionIds(const std::string& text, std::vector<std::string>* ids) {
  std::vector<std::string> found;
  size_t pos = 0;
  while (pos < text.size()) {
    if (IsSeparator(text[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    std::string id = text.substr(pos, end - pos);
    if (id.size() != kIdLength || !std::all_of(id.begin(), id.end(), IsIdLetter)) return false;
    if (std::find(found.begin(), found.end(), id) == found.end()) found.push_back(id);
    pos = end;
  }
  ids->swap(found);
  return true;
}

std::string ExtensionIdsError(const std::string& text) {
  return "EXTENSION_IDS \"" + text +
         "\" is not a list of extension identifiers (32 letters from a to p each, "
         "separated by commas or spaces): nothing was installed";
}
