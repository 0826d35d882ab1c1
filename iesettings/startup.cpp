#include "app/startup_hooks.h"
#include "controller/manager_services.h"
#include "iesettings/feature_table.h"
#include "iesettings/ie_feature_control.h"
#include "iesettings/process_emulation.h"

void PrepareIESettingsAtStart(bool write_settings) { IEFeatureControl::Instance()->Init(write_settings); }

// The mode is the engine's own emulation number, stored as given when the
// engine knows it; any other number is refused and nothing is stored.
EmulationResult WriteBrowserEmulation(int mode) {
  if (mode < 0 || !IsKnownEmulation(static_cast<uint32_t>(mode))) return EmulationResult::kUnknownMode;
  return IEFeatureControl::Instance()->SetBrowserEmulation(static_cast<DWORD>(mode)) ? EmulationResult::kStored
                                                                                      : EmulationResult::kNotStored;
}

// The mode of this process alone, answered from memory (process_emulation).
// The engine reads the value only from a key it can open, so the key is
// made when missing (empty: no value is stored).
bool SetProcessDocumentMode(int mode) {
  if (mode <= 0 || !IsKnownEmulation(static_cast<uint32_t>(mode)) || !SetProcessEmulation(static_cast<uint32_t>(mode)))
    return false;
  IEFeatureControl::EnsureBrowserEmulationKey();
  return true;
}
