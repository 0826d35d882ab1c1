// The least a native-messaging host can do: read one frame, answer one.
//   echo_host.exe [REPLY_BYTES]
// With REPLY_BYTES the answer is the request padded with spaces (or cut) to
// that size, so that it writes as much as the host it stands beside.
// Built as echo_host_imports.exe it also imports the DLLs quillent.exe
// imports and carries its manifest: a start that costs what loading them does.
#include <windows.h>

#ifdef QUILLENT_ECHO_SAME_IMPORTS
#include <commctrl.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wininet.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The number after the program's name on its command line, 0 without one.
int32_t ReplySize(const char* line) {
  const char* at = line;
  while (*at == ' ') ++at;
  return *at ? static_cast<int32_t>(std::atoi(at)) : 0;
}
#ifdef QUILLENT_ECHO_SAME_IMPORTS
// One function of each DLL, so that the loader brings them all in.
using AnyFunction = void (*)();
AnyFunction volatile g_imports[] = {
    reinterpret_cast<AnyFunction>(&RegCloseKey),          reinterpret_cast<AnyFunction>(&InitCommonControlsEx),
    reinterpret_cast<AnyFunction>(&GetStockObject),       reinterpret_cast<AnyFunction>(&CoTaskMemFree),
    reinterpret_cast<AnyFunction>(&SysFreeString),        reinterpret_cast<AnyFunction>(&SHGetFolderPathW),
    reinterpret_cast<AnyFunction>(&PathFileExistsW),            reinterpret_cast<AnyFunction>(&GetDesktopWindow),
    reinterpret_cast<AnyFunction>(&InternetGetCookieExW),
};
#endif
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  const int32_t reply_size = ReplySize(args);
  std::vector<char> body;
  for (;;) {
    int32_t length = 0;
    if (!ReadAll(in, &length, 4) || length <= 0) break;
    body.resize(4 + length);
    if (!ReadAll(in, body.data() + 4, length)) break;
    if (reply_size > 0) {
      body.resize(4 + reply_size, ' ');
      length = reply_size;
    }
    // The same calls as the host's writer: the length, the body, a flush.
    DWORD wrote;
    WriteFile(out, &length, 4, &wrote, nullptr);
    WriteFile(out, body.data() + 4, length, &wrote, nullptr);
    FlushFileBuffers(out);
  }
  return 1;
}
