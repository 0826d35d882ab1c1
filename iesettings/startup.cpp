#include "app/startup_hooks.h"
#include "controller/manager_services.h"
#include "iesettings/ie_feature_control.h"

void PrepareIESettingsAtStart(bool write_settings) { IEFeatureControl::Instance()->Init(write_settings); }

// The mode is the engine's own emulation number, stored as given.
bool WriteBrowserEmulation(int mode) {
  return IEFeatureControl::Instance()->SetBrowserEmulation(static_cast<DWORD>(mode));
}
