// Takes a request's long text while the body that holds it is still being
// read, so that the work on the text is done by the time its last byte
// comes. Reader thread.
#pragma once

#include <cstddef>

class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  // The next bytes of the text, as they arrive.
  virtual void Take(const char* data, size_t size) = 0;
  // The text is whole and lies at `text` in the body, where the request's
  // parsed tree will point (NUL-terminated there once the body is parsed).
  // `as_parsed` is false when the bytes taken are not the text as the tree
  // holds it (it held an escape or a byte above 0x7F).
  virtual void End(const char* text, size_t length, bool as_parsed) = 0;
};
