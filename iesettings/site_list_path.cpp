#include "iesettings/site_list_path.h"

#include <cctype>

namespace {

bool StartsWithIgnoreCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool Slash(char c) { return c == '\\' || c == '/'; }

}  // namespace

SiteListSource ClassifySiteList(const std::string& text) {
  if (text.empty()) return SiteListSource::kNone;
  if (StartsWithIgnoreCase(text, "http://") || StartsWithIgnoreCase(text, "https://")) {
    return text.size() > 8 ? SiteListSource::kAddress : SiteListSource::kInvalid;
  }
  if (text.size() >= 4 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' && Slash(text[2])) {
    return SiteListSource::kFile;
  }
  if (text.size() >= 5 && text[0] == '\\' && text[1] == '\\') {
    // \\server\share\file: a server name, not a device path (\\.\ or \\?\).
    if (text[2] == '.' || text[2] == '?' || Slash(text[2])) return SiteListSource::kInvalid;
    const size_t server_end = text.find('\\', 2);
    if (server_end == std::string::npos || server_end + 1 >= text.size()) return SiteListSource::kInvalid;
    return SiteListSource::kFile;
  }
  return SiteListSource::kInvalid;
}
