// Loaded into the running host by the fake control: tells whether the
// process's own standard handles were taken away.
#include <windows.h>

extern "C" __declspec(dllexport) int __stdcall StandardHandlesTaken(const wchar_t*) {
  return ::GetStdHandle(STD_INPUT_HANDLE) == INVALID_HANDLE_VALUE &&
         ::GetStdHandle(STD_OUTPUT_HANDLE) == INVALID_HANDLE_VALUE &&
         ::GetStdHandle(STD_ERROR_HANDLE) == INVALID_HANDLE_VALUE;
}
