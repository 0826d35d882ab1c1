/*
 * Thin forwarders from the start-up and update entry points to the install code, passing results
 * through unchanged.
 */
#include "app/startup_hooks.h"
#include "controller/manager_services.h"
#include "install/install_result.h"
#include "install/self_update.h"

void RemoveUpdateLeftoversAtStart() { RemoveUpdateLeftovers(); }

void RunInstallerAndShowResult() { ShowInstallResult(); }

bool RunSelfUpdate(const UpdateParams& params) { return RunSelfUpdateRequest(params); }
