#include "app/startup_hooks.h"

void RemoveUpdateLeftoversAtStart() {}
void RunInstallerAndShowResult() {}

#include "controller/manager_services.h"

bool RunSelfUpdate(const UpdateParams&) { return false; }
