// The floor for host_update: a host that reads each message whole, as
// quillent does, and answers it with a reply of quillent's size, doing
// nothing else.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool ReadAll(HANDLE in, void* buffer, DWORD size) {
  char* at = static_cast<char*>(buffer);
  while (size) {
    DWORD got = 0;
    if (!ReadFile(in, at, size > 65536 ? 65536 : size, &got, nullptr) || !got) return false;
    at += got;
    size -= got;
  }
  return true;
}

const char kReply[] =
    "{\n\t\"action\":\t\"client_common_response\",\n\t\"session_id\":\t9,\n\t\"ret\":\t\"-1\",\n"
    "\t\"version\":\t\"2.22.0.0\"\n}";

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (;;) {
    int32_t length = 0;
    if (!ReadAll(in, &length, 4) || length <= 0) break;
    std::vector<char> body(static_cast<size_t>(length) + 1);
    if (!ReadAll(in, body.data(), static_cast<DWORD>(length))) break;
    uint32_t reply_length = sizeof(kReply) - 1;
    DWORD wrote;
    WriteFile(out, &reply_length, 4, &wrote, nullptr);
    WriteFile(out, kReply, reply_length, &wrote, nullptr);
    FlushFileBuffers(out);
  }
  return 1;
}
