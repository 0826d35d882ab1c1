// The program's jobs and the start-up they share.
#pragma once

#include <windows.h>

// Entry function of the program: the command-line text follows the program
// path. Returns the process exit code.
int QuillentMain(HINSTANCE instance, const wchar_t* cmd_line);

// `trial`: the trial start of an update (switch "trial" beside the
// extension's origin), which must change nothing that lasts: no leftovers
// removed, no engine settings written.
int RunExtensionMode(HINSTANCE instance, bool trial);
int RunDevtoolsMode(const wchar_t* pid_text, const wchar_t* hwnd_text);
int RunInstallerMode();
int RunUninstallMode();
