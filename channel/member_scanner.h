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
    bool ascii;    // every byte of the text is below 0x80
  };

  // Told of one member's string value as its text goes by.
  class TextObserver {
   public:
    // The next bytes between the quotes, as fed (an escape's too).
    virtual void Text(const char* data, size_t size) = 0;
    // The closing quote was seen.
    virtual void TextEnd(const StringMember& member) = 0;

   protected:
    ~TextObserver() = default;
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
  // The first top-level member whose key is written exactly `key` (no
  // escapes) and whose value is a string goes to `observer` as it is fed;
  // both must outlive the scanner's feeding. Told before the first feed.
  void Watch(const char* key, TextObserver* observer) {
    watch_key_ = key;
    observer_ = observer;
  }
  // The kept members as one JSON object's text.
  std::string KeptObject() const { return "{" + kept_ + "}"; }

 private:
  enum State { kStart, kKeyOrEnd, kKeyStart, kKey, kColon, kValue, kString, kNested, kScalar, kCommaOrEnd, kDone, kFailed };

  // One byte, at offset `at`, other than those of a run inside a string.
  void Step(char c, size_t at);
  void BeginMember();
  void EndMember();
  void Keep(const char* data, size_t size);
  // Bytes of a key or a string value that go by in a run.
  void Run(const char* data, size_t size, bool high);
  void EndString(size_t at);

  State state_ = kStart;
  size_t offset_ = 0;  // of the next byte fed
  size_t end_ = 0;
  size_t ordinal_ = 0;  // members begun
  bool in_member_ = false;
  // A string being read (key, value or one inside a nested value).
  bool escape_ = false;
  bool escaped_ = false;
  size_t content_begin_ = 0;
  bool high_ = false;  // a byte of 0x80 or above in the string value
  // The key being read, as written; one too long to be watched is cut.
  std::string key_;
  bool key_inexact_ = false;  // escaped or cut: key_ is not the key
  std::string watch_key_;
  TextObserver* observer_ = nullptr;
  bool watching_ = false;
  bool watched_ = false;  // the watched member was found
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
