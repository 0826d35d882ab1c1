/*
 * Passes the command line's process and window on, ignoring the result.
 */
#include "app/startup_hooks.h"
#include "controller/manager_services.h"
#include "devtools/dev_tools.h"

void AttachToolsToProcessFromCommandLine(DWORD pid, HWND window) { AttachToolsToProcess(pid, window); }
