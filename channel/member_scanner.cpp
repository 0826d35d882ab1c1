/*
 * Follows the top-level members of one JSON object while its text arrives in pieces, without
 * building a tree. Feed walks each piece: plain stretches inside strings go to Run in bulk, and
 * the other bytes go one at a time to Step, the state machine. All state lives in the scanner, so
 * a piece may end anywhere, even inside an escape. On the way it records the positions of long
 * string values, passes one watched value to the observer as it arrives, and gathers the text of
 * short members in kept_.
 */
#include "channel/member_scanner.h"

#include <cstdint>
#include <cstring>

namespace {

// What the JSON parser skips between tokens.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

// Whether one of the eight bytes is a quote, a backslash or NUL.
bool HasStop(uint64_t eight) {
  // A zero byte minus one sets its top bit, and ~v rules out bytes that had it set already. A
  // borrow can mark a byte above a real zero, which does no harm, as only the presence of one is
  // asked. The XOR turns the sought character into zero: 0x22 ^ 0x22 is 0.
  auto has_zero = [](uint64_t v) { return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull; };
  return has_zero(eight) | has_zero(eight ^ 0x2222222222222222ull) | has_zero(eight ^ 0x5C5C5C5C5C5C5C5Cull);
}

// The end of the run of plain bytes from `at`: the first quote, backslash
// or NUL, or `end`. `high` is set when a byte of the run is 0x80 or above.
const char* PlainRun(const char* at, const char* end, bool* high) {
  uint64_t bits = 0;
  for (uint64_t eight; end - at >= 8; at += 8) {
    std::memcpy(&eight, at, 8);
    // The word only tells that a stop is near; the byte loop below finds its exact place, and also
    // handles the last bytes when fewer than eight remain.
    if (HasStop(eight)) break;
    bits |= eight;
  }
  for (; at < end && *at != '"' && *at != '\\' && *at != '\0'; ++at) bits |= static_cast<unsigned char>(*at);
  *high = (bits & 0x8080808080808080ull) != 0;
  return at;
}

// Keys longer than this are never watched.
const size_t kLongestWatchedKey = 64;

}  // namespace

void MemberScanner::Feed(const char* data, size_t size) {
  size_t i = 0;
  while (i < size && state_ != kDone && state_ != kFailed) {
    const char c = data[i];
    // NUL fails the scan anywhere, even in a string. This test must come first: PlainRun stops at
    // NUL, so a run begun on one would be empty and the loop would not advance.
    if (c == '\0') {
      state_ = kFailed;
      break;
    }
    // A byte right after a backslash must go through Step, which clears escape_; taken as part of
    // a run it would leave the flag set.
    const bool in_string = state_ == kString || state_ == kKey || (state_ == kNested && nested_string_);
    if (in_string && !escape_ && c != '"' && c != '\\') {
      // The bulk of a long text: plain bytes up to its next quote or escape.
      bool high = false;
      const size_t j = static_cast<size_t>(PlainRun(data + i, data + size, &high) - data);
      Run(data + i, j - i, high, offset_ + i);
      i = j;
      continue;
    }
    Step(c, offset_ + i);
    ++i;
  }
  // Advanced only after the loop, because positions inside it are offset_ + i. The whole piece
  // counts, even when scanning stopped early.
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
      // A closing brace is accepted only in kKeyOrEnd, so {} is complete but {"a":1,} fails.
      if (c == '"') {
        BeginMember();
        Keep(&c, 1);
        escape_ = key_inexact_ = false;
        key_.clear();
        state_ = kKey;
      } else if (c == '}' && state_ == kKeyOrEnd) {
        state_ = kDone;
        end_ = at + 1;
      } else if (!IsSpace(c)) {
        state_ = kFailed;
      }
      return;
    case kKey:
      Keep(&c, 1);
      // An escaped key is marked inexact, since key_ holds only its plain runs; such a key never
      // matches the watched one.
      if (escape_) escape_ = false;
      else if (c == '\\') escape_ = key_inexact_ = true;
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
        escape_ = escaped_ = high_ = false;
        content_begin_ = at + 1;
        state_ = kString;
        // Only the first string value under the watched key is passed on. A match whose value is
        // not a string leaves watched_ unset, so a later duplicate can still be taken.
        watching_ = observer_ && !watched_ && !key_inexact_ && key_ == watch_key_;
        watched_ = watched_ || watching_;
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
      // The observer gets the raw text, with backslashes and escaped characters as they stand but
      // without the closing quote.
      if (escape_ || c != '"') {
        high_ = high_ || (static_cast<unsigned char>(c) & 0x80);
        if (watching_) observer_->Text(&c, 1, at);
      }
      if (escape_) {
        escape_ = false;
      } else if (c == '\\') {
        escape_ = escaped_ = true;
      } else if (c == '"') {
        EndString(at);
      }
      return;
    case kNested:
      Keep(&c, 1);
      // Brackets inside a nested string must not change the depth, so strings are followed here
      // too.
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
      // A scalar has no closing mark of its own; the byte that ends it belongs to what follows.
      // The member is closed first, then the same byte is handled again as a comma, brace or
      // space.
      EndMember();
      state_ = kCommaOrEnd;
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

void MemberScanner::Run(const char* data, size_t size, bool high, size_t at) {
  Keep(data, size);
  if (state_ == kKey) {
    // Keys are gathered only for a watcher.
    if (!observer_) return;
    // A key may arrive in several runs, so the sum is tested: 60 bytes and then 5 make it inexact,
    // while 64 in all still fit.
    if (key_.size() + size <= kLongestWatchedKey) key_.append(data, size);
    else key_inexact_ = true;
  } else if (state_ == kString) {
    high_ = high_ || high;
    if (watching_) observer_->Text(data, size, at);
  }
}

void MemberScanner::EndString(size_t at) {
  // Built before EndMember moves ordinal_ on. In {"a":"xy"} the content begins at 6 and the
  // closing quote is at 8, so the length is 2, escapes counted as written.
  const StringMember member{ordinal_, content_begin_, at, escaped_, !high_};
  if (at - content_begin_ >= min_length_) long_strings_.push_back(member);
  if (watching_) {
    watching_ = false;
    observer_->TextEnd(member);
  }
  EndMember();
  state_ = kCommaOrEnd;
}

void MemberScanner::BeginMember() {
  in_member_ = true;
  member_.clear();
  member_too_long_ = false;
}

void MemberScanner::EndMember() {
  in_member_ = false;
  // Every finished member counts, kept or not, so ordinals match positions in the object.
  ++ordinal_;
  // One member may hold keep_limit_ bytes and all together 16 times that, the comma included. One
  // that does not fit is left out whole, and a smaller one after it may still be kept.
  if (!keep_limit_ || member_too_long_ || kept_.size() + member_.size() + 1 > 16 * keep_limit_) return;
  if (!kept_.empty()) kept_ += ',';
  kept_ += member_;
}

void MemberScanner::Keep(const char* data, size_t size) {
  if (!keep_limit_ || !in_member_ || member_too_long_) return;
  if (member_.size() + size > keep_limit_) {
    member_too_long_ = true;
    // The swap gives the memory back, which clear() need not do. The flag then stops further
    // gathering until BeginMember.
    std::string().swap(member_);
    return;
  }
  member_.append(data, size);
}
