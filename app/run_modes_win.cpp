#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include "app/cmd_line_parser.h"
#include "app/run_mode.h"
#include "app/run_modes.h"
#include "app/saved_handles.h"
#include "app/startup_hooks.h"
#include "install/trial_start.h"
#include "controller/msg_window.h"
#include "platform/message_loop.h"

namespace {

LONG WINAPI EndOnFault(EXCEPTION_POINTERS* info) {
  // Never the system's error dialog: end the process with the fault's code.
  ::TerminateProcess(::GetCurrentProcess(), info ? info->ExceptionRecord->ExceptionCode : 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

void InstallFaultFilter() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(EndOnFault);
}

// The frames make the user's Desktop the current directory (for the
// engine's file dialogs): a DLL saved there must never be found by a bare
// name the engine loads. The DLL directory takes the current directory's
// place in the search. Windows drops the current directory for an empty
// one too, Wine 8 does not: the system folder, searched anyway, is named.
void KeepCurrentDirectoryOutOfDllSearch() {
  wchar_t system[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  ::SetDllDirectoryW(n > 0 && n < MAX_PATH ? system : L"");
}

}  // namespace

int RunExtensionMode(HINSTANCE instance, bool trial) {
  if (!trial) RemoveUpdateLeftoversAtStart();
  PrepareIESettingsAtStart(!trial);
  ::OleInitialize(nullptr);
  ::DefWindowProcW(nullptr, 0, 0, 0);
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&icc);
  AppModule().Init(instance);
  InitControlHostingAtStart();
  LoadToolkitResourcesAtStart();
  InstallWinINetHooksAtStart();
  CMsgWindow::Instance()->Run();
  AppModule().Term();
  ::OleUninitialize();
  return ExitCodeOf(RunMode::kExtension);
}

int RunDevtoolsMode(const wchar_t* pid_text, const wchar_t* hwnd_text) {
  long pid = WideToLong(pid_text);
  long window = WideToLong(hwnd_text);
  AttachToolsToProcessFromCommandLine(static_cast<DWORD>(pid),
                                      reinterpret_cast<HWND>(static_cast<LONG_PTR>(window)));
  return ExitCodeOf(RunMode::kDevtools);
}

int RunInstallerMode() {
  RunInstallerAndShowResult();
  return ExitCodeOf(RunMode::kInstaller);
}

int RunUninstallMode() {
  RunUninstallerAndShowResult();
  return ExitCodeOf(RunMode::kUninstall);
}

int QuillentMain(HINSTANCE instance, const wchar_t* cmd_line) {
  TakeStandardHandles();
  InstallFaultFilter();
  KeepCurrentDirectoryOutOfDllSearch();
  CCmdLineParser switches(cmd_line ? cmd_line : L"", false);
  switch (SelectRunMode(switches)) {
    case RunMode::kExtension:
      return RunExtensionMode(instance, switches.HasKey(kTrialSwitch));
    case RunMode::kDevtools:
      return RunDevtoolsMode(switches.GetVal(L"p"), switches.GetVal(L"h"));
    case RunMode::kRemovalHelper:
      RunRemovalHelperAndEnd(switches.GetVal(L"h"));
      return ExitCodeOf(RunMode::kRemovalHelper);
    case RunMode::kUninstall:
      return RunUninstallMode();
    case RunMode::kInstaller:
      break;
  }
  return RunInstallerMode();
}
