#include "app/startup_hooks.h"

void AttachToolsToProcessFromCommandLine(DWORD, HWND) {}

#include "controller/manager_services.h"

bool OpenInternetOptions() { return false; }
