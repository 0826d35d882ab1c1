// Loaded into the host process by the fake control's "calldll" command:
// counts what the system does not report for another process under Wine.
#include <windows.h>

extern "C" __declspec(dllexport) int __stdcall CountHandles(const wchar_t*) {
  int count = 0;
  DWORD flags = 0;
  for (UINT_PTR value = 4; value < 0x10000; value += 4)
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  return count;
}
