/*
 * Scans a command line from left to right into a map from switch name to value, which the lookups
 * then read. Names go through the same case folding when stored and when looked up, so both sides
 * agree. Each new parse starts from an empty map.
 */
#include "app/cmd_line_parser.h"

#include <cwctype>

namespace {
constexpr wchar_t kSwitchChars[] = L"-/";
constexpr wchar_t kSeparators[] = L" :";
constexpr wchar_t kQuote = L'"';
}  // namespace

CCmdLineParser::CCmdLineParser(const wchar_t* cmd_line, bool case_sensitive)
    : case_sensitive_(case_sensitive) {
  if (cmd_line) Parse(cmd_line);
}

std::wstring CCmdLineParser::Key(std::wstring name) const {
  if (!case_sensitive_) {
    for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
  }
  return name;
}

void CCmdLineParser::Store(const std::wstring& name, const std::wstring& value) {
  if (name.empty()) return;
  switches_.emplace(Key(name), value);  // the first value of a name stays
}

bool CCmdLineParser::Parse(const wchar_t* cmd_line) {
  if (!cmd_line) return false;
  cmd_line_ = cmd_line;
  switches_.clear();
  const std::wstring& text = cmd_line_;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t sw = text.find_first_of(kSwitchChars, pos);
    if (sw == std::wstring::npos) break;
    size_t name_start = sw + 1;
    if (name_start >= text.size()) break;
    size_t sep = text.find_first_of(kSeparators, name_start);
    if (sep == std::wstring::npos) {
      Store(text.substr(name_start), L"");
      break;
    }
    // For "-p:12 -h:34" the first pass has sep 2, value_start 3 and value_end 5, stores p as "12"
    // and resumes at 6.
    std::wstring name = text.substr(name_start, sep - name_start);
    // The size test keeps text[value_start] below in range when a ':' ends the text.
    if (text[sep] == L' ' || sep + 1 == text.size()) {
      Store(name, L"");
      pos = sep + 1;
      continue;
    }
    size_t value_start = sep + 1;
    size_t value_end;
    size_t resume;
    if (text[value_start] == kQuote) {
      ++value_start;
      value_end = text.find(kQuote, value_start);
    } else {
      value_end = text.find(L' ', value_start);
    }
    // Without a closing quote or a further space, the value runs to the end of the text.
    if (value_end == std::wstring::npos) {
      Store(name, text.substr(value_start));
      break;
    }
    resume = value_end + 1;
    Store(name, text.substr(value_start, value_end - value_start));
    pos = resume;
  }
  return !switches_.empty();
}

bool CCmdLineParser::HasKey(const wchar_t* name) const {
  return name && switches_.count(Key(name)) > 0;
}

const wchar_t* CCmdLineParser::GetVal(const wchar_t* name) const {
  if (!name) return nullptr;
  auto it = switches_.find(Key(name));
  // The pointer leads into the map, so it is valid only until the next Parse or the parser's
  // destruction.
  return it == switches_.end() ? nullptr : it->second.c_str();
}
