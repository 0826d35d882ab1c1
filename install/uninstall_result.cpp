/*
 * Runs the uninstaller once and shows one of three message boxes for its outcome.
 */
#include "install/uninstall_result.h"

#include <windows.h>

#include <string>

#include "app/startup_hooks.h"
#include "install/uninstaller.h"

void ShowUninstallResult() {
  HostUninstaller uninstaller;
  bool done = uninstaller.Uninstall();
  // Uninstall also returns true when every part was already missing, so success alone cannot tell
  // "removed" from "nothing to remove". A failed run passes both tests by, even if some parts
  // went.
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

void RunUninstallerAndShowResult() { ShowUninstallResult(); }
