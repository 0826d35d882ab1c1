/*
 * Forwards the program's start-up step to the WinINet hook installation.
 */
#include "app/startup_hooks.h"
#include "network/wininet_hooks.h"

void InstallWinINetHooksAtStart() { InstallWinINetHooks(); }
