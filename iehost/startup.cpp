#include "app/startup_hooks.h"
#include "platform/ax_host.h"

// The host window class and the host's messages, before any frame exists.
void InitControlHostingAtStart() { AtlAxWinInit(); }
