/*
 * Runs the install or update to its end, then reports the outcome in one message box.
 */
#include "install/install_result.h"

#include <windows.h>

#include <string>

#include "install/host_installer.h"

void ShowInstallResult() {
  // Kept for the whole function, because the failure text reads its error code after the run.
  HostInstaller installer;
  if (installer.InstallOrUpdate()) {
    ::MessageBoxW(::GetDesktopWindow(),
                  L"Congratulations, the installation is complete and you can use plugins in your browser",
                  L"Install Complete!", MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::wstring text =
      L"Sorry, the installation failed with error code: " + std::to_wstring(installer.error_code());
  ::MessageBoxW(::GetDesktopWindow(), text.c_str(), L"Install Error!", MB_OK | MB_ICONERROR);
}
