// The channel's byte I/O, kept behind an interface so that the channel has
// no platform dependency (pipes on Windows, buffers in tests and fuzzers).
#pragma once

#include <cstddef>

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // One blocking read of up to `size` bytes: the count read, 0 at the end of
  // input, negative on failure.
  virtual long Read(void* buffer, size_t size) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // One blocking write; failures are not reported.
  virtual void Write(const void* data, size_t size) = 0;
  virtual void Flush() = 0;
};
