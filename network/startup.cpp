#include "app/startup_hooks.h"

void InstallWinINetHooksAtStart() {}
