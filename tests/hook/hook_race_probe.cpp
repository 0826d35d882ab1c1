// Installs hooks while other threads are calling the hooked functions: the
// program's registry or WinINet hooks ("registry", "wininet"), or, round by
// round, a fixture function whose first bytes are short instructions that
// the calling threads are often stopped between ("prologue"); or while
// other threads allocate and free ("allocating"). Exits 0 when
// every call came back right, 2 when a call gave a wrong result, the fault's
// code when one faulted.
#include <windows.h>

#include <wininet.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "iesettings/registry_hooks.h"
#include "platform/hook/inline_hook.h"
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

using AddFn = int(__cdecl*)(int, int);
AddFn g_add_system = nullptr;
int __cdecl AddReplacement(int a, int b) { return 1000 + g_add_system(a, b); }

std::wstring ProbeFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

// Each round hooks a fresh copy of the fixture DLL while threads call its
// function without pause.
int HookWhileThreadsRunThePrologue() {
  const std::wstring fixture = ProbeFolder() + L"hook_fixture.dll";
  wchar_t temp[MAX_PATH];
  if (!::GetTempPathW(MAX_PATH, temp)) return 3;
  constexpr int kRounds = 60;
  constexpr int kThreads = 3;
  for (int round = 0; round < kRounds; ++round) {
    std::wstring copy = std::wstring(temp) + L"quillent_prologue_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                        std::to_wstring(round) + L".dll";
    if (!::CopyFileW(fixture.c_str(), copy.c_str(), FALSE)) return 3;
    HMODULE module = ::LoadLibraryW(copy.c_str());
    AddFn add = module ? reinterpret_cast<AddFn>(reinterpret_cast<void*>(::GetProcAddress(module, "tight_prologue_add")))
                       : nullptr;
    if (!add) return 3;
    g_add_system = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&, t] {
        ++running;
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
          int b = i & 0xFF;
          int r = add(t, b);
          if (r != t + b && r != 1000 + t + b) ++wrong;
        }
      });
    }
    while (running.load() < kThreads) ::Sleep(0);
    // The slot is filled before the jump goes in: calls reach the
    // replacement at once.
    bool hooked = hook::InstallInlineHook(reinterpret_cast<void*>(add), reinterpret_cast<void*>(AddReplacement),
                                          reinterpret_cast<void**>(&g_add_system))
                      .ok();
    ::Sleep(1);
    stop = true;
    for (std::thread& caller : callers) caller.join();
    if (!hooked || add(1, 2) != 1003 || wrong.load()) return 2;
    ::FreeLibrary(module);
    ::DeleteFileW(copy.c_str());
  }
  return 0;
}

int __cdecl NeverCalled(int, int) { return -1; }

// Installs 200 hooks while threads allocate and free without pause: a
// thread suspended while it holds the heap's lock must not be waited on by
// the install (it would wait for ever).
int HookWhileThreadsAllocate() {
  HMODULE module = ::LoadLibraryW((ProbeFolder() + L"hook_fixture.dll").c_str());
  void* add = module ? reinterpret_cast<void*>(::GetProcAddress(module, "hot_patch_add")) : nullptr;
  if (!add) return 3;
  constexpr int kThreads = 3;
  std::atomic<bool> stop{false};
  std::atomic<int> running{0};
  std::vector<std::thread> allocators;
  for (int t = 0; t < kThreads; ++t) {
    allocators.emplace_back([&, t] {
      ++running;
      for (unsigned i = t; !stop.load(std::memory_order_relaxed); ++i) {
        std::vector<char> bytes(16 + (i * 37) % 4000);
        bytes[0] = static_cast<char>(i);
        std::wstring text(1 + i % 100, L'x');
      }
    });
  }
  while (running.load() < kThreads) ::Sleep(0);
  int hooked = 0;
  for (int n = 0; n < 200; ++n) {
    void* original = nullptr;
    // Hooked again and again: each new jump goes over the last one.
    if (hook::InstallInlineHook(add, reinterpret_cast<void*>(NeverCalled), &original).ok()) ++hooked;
  }
  stop = true;
  for (std::thread& allocator : allocators) allocator.join();
  return hooked == 200 ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(EndOnFault);
  if (argc > 1 && wcscmp(argv[1], L"prologue") == 0) return HookWhileThreadsRunThePrologue();
  if (argc > 1 && wcscmp(argv[1], L"allocating") == 0) return HookWhileThreadsAllocate();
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
