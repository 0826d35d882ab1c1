/*
 * Walks a JSON object byte by byte with a state machine, so the text can arrive in pieces cut
 * anywhere, even inside an escape. Feed skips quickly over plain bytes inside strings and hands
 * the others to Step, which changes the state. Offsets count from the start of the whole text, not
 * of the piece. A member opens at its key's quote and closes when its value ends; in between, Keep
 * gathers its text for KeptObject. Once done or failed, later input changes no result.
 */
#include "channel/member_scanner.h"

#include <cstdint>
#include <cstring>

namespace {

// What the JSON parser skips between tokens.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

// Whether one of the eight bytes is a quote, a backslash or NUL.
bool HasStop(uint64_t eight) {
  // A zero byte minus 1 gives 0xFF, whose top bit survives both masks. A borrow may also mark a
  // byte above a real zero, so the result tells only whether there is a stop, not where. XOR with
  // 0x22 or 0x5C turns a quote or a backslash into zero for the same test.
  auto has_zero = [](uint64_t v) { return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull; };
  return has_zero(eight) | has_zero(eight ^ 0x2222222222222222ull) | has_zero(eight ^ 0x5C5C5C5C5C5C5C5Cull);
}

// The end of the run of plain bytes from `at`: the first quote, backslash
// or NUL, or `end`.
const char* PlainRun(const char* at, const char* end) {
  for (uint64_t eight; end - at >= 8; at += 8) {
    std::memcpy(&eight, at, 8);
    if (HasStop(eight)) break;
  }
  while (at < end && *at != '"' && *at != '\\' && *at != '\0') ++at;
  return at;
}

}  // namespace

void MemberScanner::Feed(const char* data, size_t size) {
  size_t i = 0;
  while (i < size && state_ != kDone && state_ != kFailed) {
    const char c = data[i];
    // NUL is tested before the string states, so it ends the scan even inside a string.
    if (c == '\0') {
      state_ = kFailed;
      break;
    }
    const bool in_string = state_ == kString || state_ == kKey || (state_ == kNested && nested_string_);
    // The byte after a backslash must go through Step, which clears escape_; an escaped quote
    // would otherwise look like the end of the string.
    if (in_string && !escape_ && c != '"' && c != '\\') {
      // The bulk of a long text: plain bytes up to its next quote or escape.
      const size_t j = static_cast<size_t>(PlainRun(data + i + 1, data + size) - data);
      Keep(data + i, j - i);
      i = j;
      continue;
    }
    Step(c, offset_ + i);
    ++i;
  }
  offset_ += size;
}

void MemberScanner::Step(char c, size_t at) {
  switch (state_) {
    case kStart:
      if (c == '{') state_ = kKeyOrEnd;
      else if (!IsSpace(c)) state_ = kFailed;
      return;
    case kKeyOrEnd:
    case kKeyStart:
      if (c == '"') {
        // Keep ignores bytes outside a member, so the member is opened before its first quote is
        // kept.
        BeginMember();
        Keep(&c, 1);
        escape_ = false;
        state_ = kKey;
      } else if (c == '}' && state_ == kKeyOrEnd) {
        // Only an object without members may close here: after a comma the state is kKeyStart, so
        // {"a":1,} fails.
        state_ = kDone;
        end_ = at + 1;
      } else if (!IsSpace(c)) {
        state_ = kFailed;
      }
      return;
    case kKey:
      Keep(&c, 1);
      if (escape_) escape_ = false;
      else if (c == '\\') escape_ = true;
      else if (c == '"') state_ = kColon;
      return;
    case kColon:
      Keep(&c, 1);
      if (c == ':') state_ = kValue;
      else if (!IsSpace(c)) state_ = kFailed;
      return;
    case kValue:
      Keep(&c, 1);
      if (IsSpace(c)) return;
      if (c == '"') {
        escape_ = escaped_ = false;
        content_begin_ = at + 1;
        state_ = kString;
      } else if (c == '{' || c == '[') {
        depth_ = 1;
        nested_string_ = escape_ = false;
        state_ = kNested;
      } else if (c == '}' || c == ']' || c == ',' || c == ':') {
        state_ = kFailed;
      } else {
        state_ = kScalar;
      }
      return;
    case kString:
      Keep(&c, 1);
      if (escape_) {
        escape_ = false;
      } else if (c == '\\') {
        escape_ = escaped_ = true;
      } else if (c == '"') {
        // In {"a":"xyz"} the content begins at 6 and the closing quote is at 9, so the length is
        // 3. The entry is made before EndMember advances ordinal_.
        if (at - content_begin_ >= min_length_) long_strings_.push_back({ordinal_, content_begin_, at, escaped_});
        EndMember();
        state_ = kCommaOrEnd;
      }
      return;
    case kNested:
      Keep(&c, 1);
      if (nested_string_) {
        if (escape_) escape_ = false;
        else if (c == '\\') escape_ = true;
        else if (c == '"') nested_string_ = false;
      } else if (c == '"') {
        nested_string_ = true;
      } else if (c == '{' || c == '[') {
        ++depth_;
      } else if ((c == '}' || c == ']') && --depth_ == 0) {
        EndMember();
        state_ = kCommaOrEnd;
      }
      return;
    case kScalar:
      if (!IsSpace(c) && c != ',' && c != '}') {
        Keep(&c, 1);
        return;
      }
      EndMember();
      state_ = kCommaOrEnd;
      // The byte that ends a number or literal belongs to the object, so it is stepped again as a
      // separator, one level deep.
      Step(c, at);
      return;
    case kCommaOrEnd:
      if (c == ',') {
        state_ = kKeyStart;
      } else if (c == '}') {
        state_ = kDone;
        end_ = at + 1;
      } else if (!IsSpace(c)) {
        state_ = kFailed;
      }
      return;
    case kDone:
    case kFailed:
      return;
  }
}

void MemberScanner::BeginMember() {
  in_member_ = true;
  member_.clear();
  member_too_long_ = false;
}

void MemberScanner::EndMember() {
  in_member_ = false;
  ++ordinal_;
  // ordinal_ has already moved on, so members that are not kept still count. The 1 is for the
  // joining comma; with a limit of 4096 the kept text stays within 65536 bytes.
  if (!keep_limit_ || member_too_long_ || kept_.size() + member_.size() + 1 > 16 * keep_limit_) return;
  if (!kept_.empty()) kept_ += ',';
  kept_ += member_;
}

void MemberScanner::Keep(const char* data, size_t size) {
  if (!keep_limit_ || !in_member_ || member_too_long_) return;
  if (member_.size() + size > keep_limit_) {
    member_too_long_ = true;
    // Swapping with an empty string releases the buffer, which clear() need not do.
    std::string().swap(member_);
    return;
  }
  member_.append(data, size);
}
