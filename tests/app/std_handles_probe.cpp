// Loaded into the running host by the fake control: tells whether the
// process's own standard handles were taken away.
#include <windows.h>

#include <io.h>

#include <cstdio>

extern "C" __declspec(dllexport) int __stdcall StandardHandlesTaken(const wchar_t*) {
  return ::GetStdHandle(STD_INPUT_HANDLE) == INVALID_HANDLE_VALUE &&
         ::GetStdHandle(STD_OUTPUT_HANDLE) == INVALID_HANDLE_VALUE &&
         ::GetStdHandle(STD_ERROR_HANDLE) == INVALID_HANDLE_VALUE;
}

// A fault inside the host, as a broken page or plug-in might cause, on a
// thread of its own (a fault inside a window procedure called across
// threads is handled by the window manager on some systems).
static DWORD WINAPI FaultingThread(void*) {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

extern "C" __declspec(dllexport) int __stdcall Fault(const wchar_t*) {
  HANDLE thread = ::CreateThread(nullptr, 0, FaultingThread, nullptr, 0, nullptr);
  if (thread) ::CloseHandle(thread);
  return thread != nullptr;
}

// Writes through the C runtime as a library or component inside the host
// might: descriptors 1 and 2, printf and stderr. The bytes written by the
// two descriptor writes.
extern "C" __declspec(dllexport) int __stdcall WriteThroughRuntime(const wchar_t*) {
  int written = ::_write(1, "descriptor-1", 12) + ::_write(2, "descriptor-2", 12);
  std::printf("printf-text\n");
  std::fprintf(stderr, "stderr-text\n");
  std::fflush(stdout);
  std::fflush(stderr);
  return written;
}

// Reads through descriptor 0 as a library might: what it gets (0 at the end
// of input), never the browser's requests.
extern "C" __declspec(dllexport) int __stdcall ReadThroughRuntime(const wchar_t*) {
  char buffer[64];
  return ::_read(0, buffer, sizeof(buffer));
}
