#include "app/run_mode.h"

#include <cwchar>

RunMode SelectRunMode(const CCmdLineParser& switches) {
  if (switches.HasKey(L"extension")) return RunMode::kExtension;
  if (switches.HasKey(L"devtools") && switches.HasKey(L"p") && switches.HasKey(L"h"))
    return RunMode::kDevtools;
  if (switches.HasKey(L"finishremoval") && switches.HasKey(L"h")) return RunMode::kRemovalHelper;
  if (switches.HasKey(L"uninstall")) return RunMode::kUninstall;
  return RunMode::kInstaller;
}

int ExitCodeOf(RunMode mode) {
  return mode == RunMode::kInstaller || mode == RunMode::kUninstall || mode == RunMode::kRemovalHelper ? 0 : 1;
}

long WideToLong(const wchar_t* text) { return text ? std::wcstol(text, nullptr, 10) : 0; }
