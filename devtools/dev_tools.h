// The IE developer tools for a tab's page: in this process through the
// tools' COM class, or from a second copy of the program in devtools mode.
#pragma once

#include <windows.h>

#include <string>

struct IEDevToolsSite;

// The engine's "Internet Explorer_Server" window below a view's host
// window; null when it is not there.
HWND FindIEServerWindow(HWND window);
// Makes the site's tools object on first use and shows it. UI thread.
bool AttachDevTools(IEDevToolsSite* site, BOOL show, HWND server_window);
// Starts this program again in devtools mode for this process and window.
bool LaunchDevToolsProcess(HWND window);
// The work of the devtools mode: "AttachTools" of the system's
// F12\F12AppFrame.dll for the process and window.
bool AttachToolsToProcess(DWORD pid, HWND window);
// The folder of a class's registered in-process server.
bool GetInProcServerFolder(const CLSID& clsid, std::wstring* folder);
// Opens the Internet Options control panel through the system's rundll32.
bool OpenInternetOptions();
