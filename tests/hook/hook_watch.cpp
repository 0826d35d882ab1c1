#include "tests/hook/hook_watch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "tests/hook/hook_watch_state.h"

namespace hook_watch {
namespace {

WatchState* g_state = nullptr;

std::wstring WatcherPath() {
  std::wstring path = QUILLENT_HOOK_WATCHER;
  // A Unix path from the build: Wine maps it through drive Z:.
  if (!path.empty() && path[0] == L'/') {
    for (wchar_t& c : path) if (c == L'/') c = L'\\';
    path = L"Z:" + path;
  }
  return path;
}

// Starts the watcher with this process's handle and the shared state.
bool StartWatcher() {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(WatchState), nullptr);
  if (!mapping) return false;
  g_state = static_cast<WatchState*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(WatchState)));
  HANDLE self = nullptr;
  if (!g_state || !::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                                     PROCESS_TERMINATE | SYNCHRONIZE, TRUE, 0)) {
    return false;
  }
  const std::wstring exe = WatcherPath();
  wchar_t args[64];
  std::swprintf(args, 64, L" %lu %lu %u", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mapping)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self)), kLimitMs);
  std::wstring cmd = L"\"" + exe + L"\"" + args;
  STARTUPINFOW si = {sizeof(si)};
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

std::string NameOf(const ::testing::TestInfo& test) {
  return std::string(test.test_suite_name()) + "." + test.name();
}

// Watches from the program's start to its end; a suite's set-up and
// tear-down (where hooks are often installed) count as steps of their own.
class Listener : public ::testing::EmptyTestEventListener {
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    if (!StartWatcher()) {
      std::fprintf(stderr, "hook watch: the watcher %ls could not be started (error %lu)\n", WatcherPath().c_str(),
                   ::GetLastError());
      std::fflush(stderr);
      std::exit(1);
    }
    Step("the program's start");
  }
  void OnTestSuiteStart(const ::testing::TestSuite& suite) override {
    Step(std::string(suite.name()) + ", setting up");
  }
  void OnTestStart(const ::testing::TestInfo& test) override { Step(NameOf(test)); }
  void OnTestEnd(const ::testing::TestInfo& test) override { Step(NameOf(test) + ", ended"); }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { Pause(); }
};

const bool g_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
  return true;
}();

}  // namespace

void Step(const std::string& what) {
  if (!g_state) return;
  ::InterlockedExchange(&g_state->watching, 0);
  std::snprintf(g_state->step, sizeof(g_state->step), "%s", what.c_str());
  ::InterlockedIncrement(&g_state->generation);
  ::InterlockedExchange(&g_state->watching, 1);
}

void Pause() {
  if (g_state) ::InterlockedExchange(&g_state->watching, 0);
}

}  // namespace hook_watch
