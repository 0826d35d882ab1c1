// The channel's byte I/O over the pipes the browser gave the process.
#pragma once

#include <windows.h>

#include "channel/byte_io.h"

class PipeSource : public ByteSource {
 public:
  explicit PipeSource(HANDLE handle) : handle_(handle) {}
  long Read(void* buffer, size_t size) override;

 private:
  HANDLE handle_;
};

class PipeSink : public ByteSink {
 public:
  explicit PipeSink(HANDLE handle) : handle_(handle) {}
  void Write(const void* data, size_t size) override;
  void Flush() override;

 private:
  HANDLE handle_;
};
