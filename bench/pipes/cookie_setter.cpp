// The engine's side of a cookie, driven from outside over loopback TCP: a
// thread connects to 127.0.0.1:PORT and, for each 32-bit count N the driver
// sends, sets N cookies with InternetSetCookieExW, one after the other, as a
// page that sets them in a row does.
//   cookie_setter.dll, export Serve("PORT"): loaded into quillent.exe (the
//     fake control's calldll); the cookie calls go through the host's hooked
//     WinINet, whose report is the message the driver waits for.
//   cookie_host.exe PORT SIZE [shared]: the same calls, then the least a
//     host can do to tell the browser: a message of SIZE bytes written as
//     the host's channel writes (the length, the body, a flush). With
//     "shared", the messages of one count share one flush after the last.
// Every cookie has the same name and a value of the same width, so that each
// report has the same size and the store keeps one cookie. A count with its
// top bit set asks for cookies of an address of the same length that the
// store refuses at once (it has no scheme): the call then costs next to
// nothing, and the host reports it all the same.
#include <winsock2.h>

#include <windows.h>

#include <wininet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kRefused = 0x80000000u;

bool ReceiveAll(SOCKET s, void* data, int size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    int got = recv(s, at, size, 0);
    if (got <= 0) return false;
    at += got, size -= got;
  }
  return true;
}

SOCKET Connect(int port) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa)) return INVALID_SOCKET;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to))) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// What follows each cookie call: nothing inside quillent.exe (its hook
// reports), a message of the report's size in the baseline.
class Teller {
 public:
  Teller(uint32_t size, bool shared_flush)
      : size_(size), shared_flush_(shared_flush), frame_(4 + size, ' '), out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    memcpy(frame_.data(), &size_, 4);
  }
  void Tell(const wchar_t* value) {
    if (!size_) return;
    for (uint32_t i = 0; value[i] && i < size_; ++i) frame_[4 + i] = static_cast<char>(value[i]);
    DWORD wrote;
    WriteFile(out_, frame_.data(), 4, &wrote, nullptr);
    WriteFile(out_, frame_.data() + 4, size_, &wrote, nullptr);
    if (!shared_flush_) FlushFileBuffers(out_);
  }
  // After the last cookie of a count.
  void EndOfCount() {
    if (size_ && shared_flush_) FlushFileBuffers(out_);
  }

 private:
  uint32_t size_;
  bool shared_flush_;
  std::vector<char> frame_;
  HANDLE out_;
};

// Serves counts until the driver closes the connection.
void SetCookies(SOCKET s, Teller* teller) {
  unsigned serial = 0;
  wchar_t value[64];
  for (;;) {
    uint32_t count = 0;
    if (!ReceiveAll(s, &count, 4)) break;
    const wchar_t* url = count & kRefused ? L"cookie-bench-test-refused" : L"http://cookie.bench.test/";
    count &= ~kRefused;
    for (uint32_t i = 0; i < count; ++i) {
      swprintf(value, 64, L"bench=%08u; path=/", ++serial % 100000000u);
      InternetSetCookieExW(url, nullptr, value, 0, 0);
      teller->Tell(value);
    }
    teller->EndOfCount();
  }
  closesocket(s);
}

}  // namespace

#ifdef QUILLENT_COOKIE_BASELINE
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR args, int) {
  char* rest = nullptr;
  int port = static_cast<int>(strtol(args, &rest, 10));
  uint32_t size = static_cast<uint32_t>(strtoul(rest, &rest, 10));
  if (port <= 0 || size == 0) return 2;
  const bool shared = strstr(rest, "shared") != nullptr;
  SOCKET s = Connect(port);
  if (s == INVALID_SOCKET) return 1;
  Teller teller(size, shared);
  SetCookies(s, &teller);
  return 0;
}
#else
namespace {
DWORD WINAPI ServeThread(void* param) {
  SOCKET s = static_cast<SOCKET>(reinterpret_cast<uintptr_t>(param));
  Teller silent(0, false);
  SetCookies(s, &silent);
  return 0;
}
}  // namespace

// Connects, then serves on a thread of its own: the caller (the host's UI
// thread) goes on at once. 1 when connected.
extern "C" __declspec(dllexport) int __stdcall Serve(const wchar_t* arg) {
  SOCKET s = Connect(static_cast<int>(wcstol(arg, nullptr, 10)));
  if (s == INVALID_SOCKET) return 0;
  // The thread keeps the DLL for as long as the process lives.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Serve), &self);
  HANDLE thread = CreateThread(nullptr, 0, ServeThread, reinterpret_cast<void*>(static_cast<uintptr_t>(s)), 0,
                               nullptr);
  if (!thread) return closesocket(s), 0;
  CloseHandle(thread);
  return 1;
}
#endif
