// The program's jobs and the start-up they share.
#pragma once

#include <windows.h>

// Entry function of the program: the command-line text follows the program
// path. Returns the process exit code.
int QuillentMain(HINSTANCE instance, const wchar_t* cmd_line);

int RunExtensionMode(HINSTANCE instance);
int RunDevtoolsMode(const wchar_t* pid_text, const wchar_t* hwnd_text);
int RunInstallerMode();
int RunUninstallMode();
// The exit code tells the package what happened (install/machine_manifest.h).
int RunMachineManifestMode(const wchar_t* extension_ids);
