#include "channel/request_body.h"

#include <cJSON.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "channel/member_scanner.h"
#include "util/out_of_memory.h"
#include "util/utf8.h"

namespace {

// Makes a string item's text of `length` bytes valid UTF-8, invalid bytes
// becoming U+FFFD; without memory for that, the text ends before its first
// invalid byte.
void CleanText(cJSON* item, size_t length) {
  const size_t valid = ValidUtf8Length(item->valuestring, length);
  if (valid == length) return;
  char* clean = nullptr;
  RunWithinMemory([&] {
    const std::string text = SanitizeUtf8(item->valuestring, length);
    clean = static_cast<char*>(cJSON_malloc(text.size() + 1));
    if (clean) std::memcpy(clean, text.c_str(), text.size() + 1);
  });
  if (!clean) {
    item->valuestring[valid] = '\0';
    return;
  }
  // Only a text the item owns is freed; a referenced one lies inside the body. Clearing the flag
  // afterwards makes cJSON_Delete free the new copy.
  if (!(item->type & cJSON_IsReference)) cJSON_free(item->valuestring);
  item->valuestring = clean;
  item->type &= ~cJSON_IsReference;
}

// cJSON's parse; a failed one sets `out_of_memory` when an allocation
// failed (the C library's malloc says so in errno), rather than the text.
cJSON* Parse(const char* text, bool* out_of_memory) {
  const char* end = nullptr;
  errno = 0;
  cJSON* message = cJSON_ParseWithOpts(text, &end, 0);
  if (!message && errno == ENOMEM) *out_of_memory = true;
  return message;
}

}  // namespace

void CleanTexts(cJSON* message) {
  for (cJSON* item = message ? message->child : nullptr; item; item = item->next) {
    if (cJSON_IsString(item) && item->valuestring && !(item->type & cJSON_IsReference))
      CleanText(item, std::strlen(item->valuestring));
  }
}

cJSON* ParseBody(char* body, size_t size, size_t long_text, bool* out_of_memory) {
  MemberScanner scanner;
  scanner.CollectStringsOf(long_text);
  scanner.Feed(body, size);
  return ParseScannedBody(body, scanner, out_of_memory);
}

cJSON* ParseScannedBody(char* body, const MemberScanner& scanner, bool* out_of_memory) {
  bool no_memory = false;
  if (!out_of_memory) out_of_memory = &no_memory;
  *out_of_memory = false;
  std::vector<MemberScanner::StringMember> kept_out;
  std::vector<cJSON*> items;
  std::string rest;
  bool split = scanner.Complete() && RunWithinMemory([&] {
    for (const MemberScanner::StringMember& text : scanner.LongStrings())
      if (!text.escaped) kept_out.push_back(text);
    items.reserve(kept_out.size());
    // The object's text with those texts emptied ("").
    size_t from = 0;
    for (const MemberScanner::StringMember& text : kept_out) {
      rest.append(body + from, text.content_begin - from);
      from = text.content_end;
    }
    rest.append(body + from, scanner.End() - from);
  });
  if (!split || kept_out.empty()) return Parse(body, out_of_memory);
  cJSON* message = Parse(rest.c_str(), out_of_memory);
  size_t ordinal = 0;
  for (cJSON* item = message ? message->child : nullptr; item && items.size() < kept_out.size(); item = item->next) {
    if (ordinal++ != kept_out[items.size()].ordinal) continue;
    if (!cJSON_IsString(item) || !item->valuestring || *item->valuestring) break;
    items.push_back(item);
  }
  if (items.size() != kept_out.size()) {
    // The scanner and the parser disagree about the members: the parser's
    // own reading of the body stands.
    cJSON_Delete(message);
    *out_of_memory = false;
    return Parse(body, out_of_memory);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    cJSON_free(items[i]->valuestring);
    body[kept_out[i].content_end] = '\0';
    items[i]->valuestring = body + kept_out[i].content_begin;
    items[i]->type |= cJSON_IsReference;
    // Bytes below 0x80 (and no NUL, where the scanner stops) are UTF-8.
    if (!kept_out[i].ascii) CleanText(items[i], kept_out[i].content_end - kept_out[i].content_begin);
  }
  return message;
}
