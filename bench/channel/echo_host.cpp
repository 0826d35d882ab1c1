// The least a native-messaging host can do: read one frame, write it back.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace {
bool ReadAll(HANDLE in, void* buf, DWORD size) {
  char* at = static_cast<char*>(buf);
  while (size) {
    DWORD got = 0;
    if (!ReadFile(in, at, size, &got, nullptr) || !got) return false;
    at += got;
    size -= got;
  }
  return true;
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  std::vector<char> body;
  for (;;) {
    int32_t length = 0;
    if (!ReadAll(in, &length, 4) || length <= 0) break;
    body.resize(length);
    if (!ReadAll(in, body.data(), length)) break;
    DWORD wrote;
    WriteFile(out, &length, 4, &wrote, nullptr);
    WriteFile(out, body.data(), length, &wrote, nullptr);
    FlushFileBuffers(out);
  }
  return 1;
}
