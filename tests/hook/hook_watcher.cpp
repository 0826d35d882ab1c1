// The watcher of tests/hook/hook_watch.h, in a process of its own:
//   hook_watcher <mapping handle> <program handle> <limit in ms>
// (both handles inherited). Ends with the program, or ends the program, with
// a message, when one of its steps goes on past the limit.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "tests/hook/hook_watch_state.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoul(argv[1], nullptr, 10)));
  HANDLE program = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoul(argv[2], nullptr, 10)));
  const DWORD limit = std::wcstoul(argv[3], nullptr, 10);
  auto* state = static_cast<const hook_watch::WatchState*>(
      ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(hook_watch::WatchState)));
  if (!state) return 3;
  LONG generation = -1;
  ULONGLONG since = 0;
  while (::WaitForSingleObject(program, 50) == WAIT_TIMEOUT) {
    const ULONGLONG now = ::GetTickCount64();
    if (!state->watching || state->generation != generation) {
      generation = state->generation;
      since = now;
      continue;
    }
    if (now - since < limit) continue;
    char message[700];
    const int n = std::snprintf(message, sizeof(message),
                                "hook watch: \"%.480s\" has not come back within %lu s, and the program is ended "
                                "(a thread installing a hook that never returns holds every other thread of the "
                                "process suspended with it).\n",
                                state->step, static_cast<unsigned long>(limit / 1000));
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), message, static_cast<DWORD>(n), &written, nullptr);
    ::TerminateProcess(program, 124);
    return 1;
  }
  return 0;
}
