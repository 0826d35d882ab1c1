// Takes a request's long text while the body that holds it is still being
// read, so that the work on the text is done by the time its last byte
// comes. A sink that decodes the text into a form of its own may let the
// reader leave the text itself out of the body, and gives it back when the
// request turns out to need it after all. Reader thread.
#pragma once

#include <cstddef>

class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  // The next bytes of the text, as they arrive.
  virtual void Take(const char* data, size_t size) = 0;
  // Still taking: false once it has given up (it then takes nothing more).
  virtual bool Taking() const = 0;
  // Writes into `text` the first `size` bytes it took, which were whole
  // groups of four Base64 characters (of the alphabet, no padding) that
  // the reader left out of the body; false when it cannot.
  virtual bool GiveBack(char* text, size_t size) = 0;
  // The text is whole and lies at `text` in the body, where the request's
  // parsed tree will point (NUL-terminated there once the body is parsed).
  // `as_parsed` is false when the bytes taken are not the text as the tree
  // holds it (it held an escape or a byte above 0x7F).
  virtual void End(const char* text, size_t length, bool as_parsed) = 0;
  // The request's text at `text` was taken whole and as parsed: the
  // request need not hold it.
  virtual bool Holds(const char* text) const = 0;
};
