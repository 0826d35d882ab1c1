// Follows the top level of one JSON object as its text goes by, without
// parsing it: where each member's string value lies, and, on request, the
// short members themselves. Lets the reader keep long texts out of the
// parsed tree, and answer a request whose body it could only read past.
// Any thread; one text per scanner.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class MemberScanner {
 public:
  // A top-level member whose value is a string.
  struct StringMember {
    size_t ordinal;        // its place among the object's members, from 0
    size_t content_begin;  // offsets in the text, between the quotes
    size_t content_end;
    bool escaped;  // the text holds a backslash
  };

  // With `keep_limit` above 0 the scanner also keeps the text of each
  // member no longer than that, up to 16 times that in all: KeptObject.
  explicit MemberScanner(size_t keep_limit = 0) : keep_limit_(keep_limit) {}

  // Takes the next piece of the text. Scanning stops at the end of the
  // object, at a NUL byte (where a parser stops reading) and at the first
  // byte that cannot be part of an object's text.
  void Feed(const char* data, size_t size);

  // The object's closing brace was seen; `End` is the offset just past it.
  bool Complete() const { return state_ == kDone; }
  size_t End() const { return end_; }
  // String members whose text is at least `min_length` bytes long, as the
  // scanner was told before it started.
  const std::vector<StringMember>& LongStrings() const { return long_strings_; }
  void CollectStringsOf(size_t min_length) { min_length_ = min_length; }
  // The kept members as one JSON object's text.
  std::string KeptObject() const { return "{" + kept_ + "}"; }

 private:
  enum State { kStart, kKeyOrEnd, kKeyStart, kKey, kColon, kValue, kString, kNested, kScalar, kCommaOrEnd, kDone, kFailed };

  // One byte, at offset `at`, other than those of a run inside a string.
  void Step(char c, size_t at);
  void BeginMember();
  void EndMember();
  void Keep(const char* data, size_t size);

  State state_ = kStart;
  size_t offset_ = 0;  // of the next byte fed
  size_t end_ = 0;
  size_t ordinal_ = 0;  // members begun
  bool in_member_ = false;
  // A string being read (key, value or one inside a nested value).
  bool escape_ = false;
  bool escaped_ = false;
  size_t content_begin_ = 0;
  // A nested value.
  int depth_ = 0;
  bool nested_string_ = false;
  size_t min_length_ = static_cast<size_t>(-1);
  std::vector<StringMember> long_strings_;
  const size_t keep_limit_;
  std::string member_;  // the member being kept
  bool member_too_long_ = false;
  std::string kept_;
};
