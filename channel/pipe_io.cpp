#include "channel/pipe_io.h"

long PipeSource::Read(void* buffer, size_t size) {
  // One ReadFile takes at most 64 KiB, so that a huge announced body never
  // asks the pipe for more than it can hand over at once.
  DWORD want = size > 65536 ? 65536 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(handle_, buffer, want, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

void PipeSink::Write(const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    DWORD wrote = 0;
    if (!::WriteFile(handle_, at, static_cast<DWORD>(size), &wrote, nullptr) || wrote == 0) return;
    at += wrote;
    size -= wrote;
  }
}

void PipeSink::Flush() { ::FlushFileBuffers(handle_); }
