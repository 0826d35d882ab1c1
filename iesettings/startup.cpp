#include "app/startup_hooks.h"

void PrepareIESettingsAtStart() {}

#include "controller/manager_services.h"

bool WriteBrowserEmulation(int) { return false; }
std::string ReadGroupPoliciesText() { return std::string(); }
