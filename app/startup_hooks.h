// The start-up steps that belong to other subsystems, in the order the entry
// point calls them. Each subsystem defines its own in its own folder.
#pragma once

#include <windows.h>

// Extension mode, in order.
void RemoveUpdateLeftoversAtStart();   // install/
// `write_settings` false: a trial start, which changes nothing that lasts
// (the engine's settings are read, not written).
void PrepareIESettingsAtStart(bool write_settings);  // iesettings/
void InitControlHostingAtStart();      // iehost/
void LoadToolkitResourcesAtStart();    // ui/
void InstallWinINetHooksAtStart();     // network/

// Devtools mode.
void AttachToolsToProcessFromCommandLine(DWORD pid, HWND window);  // devtools/
// Installer mode: install, then show the result in a message box.
void RunInstallerAndShowResult();      // install/
// Uninstall mode: remove, then show the result in a message box.
void RunUninstallerAndShowResult();    // install/
// Removal helper mode: wait for the uninstaller (an inherited process
// handle in decimal) to end, then remove what it had to leave.
void RunRemovalHelperAndEnd(const wchar_t* process_handle_text);  // install/
