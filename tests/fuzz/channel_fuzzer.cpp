// Fuzzes the whole reading path: frame headers, bodies, JSON and every
// request parser. The first input byte sets how many bytes each read hands
// over, so that splits at every place are tried. The input as one body must
// also parse the same with its texts kept in the body (from one byte on,
// where the reader keeps only long ones) as parsed whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <cJSON.h>

#include <cstdlib>
#include <vector>

#include "channel/native_message.h"
#include "channel/request_body.h"
#include "tests/native/recording_delegate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  RecordingDelegate delegate;
  MemorySource in(std::string(reinterpret_cast<const char*>(data + 1), size - 1), chunk);
  MemorySink out;
  NativeMessage channel(&delegate, &in, &out);
  channel.ReadLoop();

  std::vector<char> body(data + 1, data + size);
  body.push_back('\0');
  const char* end = nullptr;
  cJSON* whole = cJSON_ParseWithOpts(body.data(), &end, 0);
  CleanTexts(whole);
  cJSON* kept = ParseBody(body.data(), size - 1, 1);
  CleanTexts(kept);
  // Compared as printed: cJSON_Compare takes an infinite number for unequal
  // to itself.
  char* whole_text = whole ? cJSON_PrintUnformatted(whole) : nullptr;
  char* kept_text = kept ? cJSON_PrintUnformatted(kept) : nullptr;
  if ((whole == nullptr) != (kept == nullptr) || (whole_text && kept_text && std::strcmp(whole_text, kept_text)))
    std::abort();
  cJSON_free(kept_text);
  cJSON_free(whole_text);
  cJSON_Delete(kept);
  cJSON_Delete(whole);
  return 0;
}
