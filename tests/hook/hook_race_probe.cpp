// Installs the program's registry or WinINet hooks while other threads are
// calling the hooked exports. Exits 0 when every call came back, the
// fault's code when one faulted.
#include <windows.h>

#include <wininet.h>

#include <atomic>
#include <cwchar>
#include <thread>
#include <vector>

#include "iesettings/registry_hooks.h"
#include "network/wininet_hooks.h"

namespace {

LONG WINAPI EndOnFault(EXCEPTION_POINTERS* info) {
  ::TerminateProcess(::GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void CallRegistry() {
  DWORD size = 0;
  ::RegQueryValueExW(HKEY_CURRENT_USER, L"quillent-no-such-value", nullptr, nullptr, nullptr, &size);
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key) == ERROR_SUCCESS) ::RegCloseKey(key);
  ::RegQueryValueExA(HKEY_CURRENT_USER, "quillent-no-such-value", nullptr, nullptr, nullptr, &size);
}

// Calls that fail at once on a null handle, through the hooked exports.
void CallWinINet() {
  ::HttpOpenRequestW(nullptr, L"GET", L"/", nullptr, nullptr, nullptr, 0, 0);
  ::HttpOpenRequestA(nullptr, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  DWORD value = 2;
  ::InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, sizeof(value));
  ::InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, sizeof(value));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(EndOnFault);
  const bool registry = argc > 1 && wcscmp(argv[1], L"registry") == 0;
  if (!registry) ::LoadLibraryW(L"wininet.dll");
  std::atomic<bool> stop{false};
  std::atomic<int> running{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      ++running;
      while (!stop.load()) {
        registry ? CallRegistry() : CallWinINet();
        // Mostly elsewhere: a thread caught between the first instructions
        // of a function at the moment its jump is written is not what this
        // probe looks for.
        for (volatile int i = 0; i < 2000; ++i) {
        }
      }
    });
  }
  while (running.load() < 3) ::Sleep(0);
  ::Sleep(5);
  if (registry) InstallRegistryHooks(nullptr, nullptr);
  else InstallWinINetHooks();
  ::Sleep(20);
  stop = true;
  for (std::thread& caller : callers) caller.join();
  return 0;
}
