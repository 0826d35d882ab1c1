// Fuzzes the whole reading path: frame headers, bodies, JSON and every
// request parser. The first input byte sets how many bytes each read hands
// over, so that splits at every place are tried.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "channel/native_message.h"
#include "tests/native/recording_delegate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  RecordingDelegate delegate;
  MemorySource in(std::string(reinterpret_cast<const char*>(data + 1), size - 1), chunk);
  MemorySink out;
  NativeMessage channel(&delegate, &in, &out);
  channel.ReadLoop();
  return 0;
}
