#include "app/startup_hooks.h"
#include "controller/manager_services.h"

void PrepareIESettingsAtStart() {}

bool WriteBrowserEmulation(int) { return false; }
