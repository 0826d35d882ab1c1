#include "install/uninstall_result.h"

#include <windows.h>

#include <string>

#include "app/startup_hooks.h"
#include "install/uninstaller.h"

namespace {

void ShowBox(const HostUninstaller& uninstaller, bool done);

}  // namespace

void ShowUninstallResult() {
  RemovalHelper helper;
  helper.Prepare();
  HostUninstaller uninstaller;
  bool done = uninstaller.Uninstall();
  ShowBox(uninstaller, done);
  // This program's own file (moved aside when it is the installed copy)
  // can go only once this process has ended.
  if (uninstaller.left_files()) helper.Start();
}

namespace {

void ShowBox(const HostUninstaller& uninstaller, bool done) {
  if (done && !uninstaller.removed_anything()) {
    ::MessageBoxW(::GetDesktopWindow(),
                  L"quillent is not installed for the current user: there was nothing to remove",
                  L"Uninstall", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (done) {
    ::MessageBoxW(::GetDesktopWindow(), L"quillent has been removed for the current user",
                  L"Uninstall Complete!", MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::wstring text =
      L"Sorry, the removal failed with error code: " + std::to_wstring(uninstaller.error_code());
  ::MessageBoxW(::GetDesktopWindow(), text.c_str(), L"Uninstall Error!", MB_OK | MB_ICONERROR);
}

}  // namespace

void RunUninstallerAndShowResult() { ShowUninstallResult(); }

void RunRemovalHelperAndEnd(const wchar_t* process_handle_text) { RunRemovalHelper(process_handle_text); }
