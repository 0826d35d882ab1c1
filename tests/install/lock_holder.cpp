// Takes the current user's update lock as another host would.
//   lock_holder.exe hold EVENT PARENT_PID   holds it until the parent ends
//                                           (120 s at most)
//   lock_holder.exe abandon EVENT           ends while holding it
// EVENT is set once the lock is held.
#include <windows.h>

#include <cwchar>
#include <string>

#include "tests/install/update_lock_name.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  const std::wstring name = UpdateLockName();
  HANDLE lock = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (!lock) return 3;
  DWORD got = ::WaitForSingleObject(lock, 30000);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) return 4;
  HANDLE held = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (held) ::SetEvent(held);
  if (mode == L"abandon") ::ExitProcess(0);  // without releasing the lock
  if (argc < 4) return 2;
  HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
  if (parent) ::WaitForSingleObject(parent, 120000);
  ::ReleaseMutex(lock);
  return 0;
}
