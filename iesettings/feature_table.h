// The feature-control values the program writes for the installed engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FeatureSetting {
  const char* name;
  uint32_t value;
};

// The features to write, in order, for an engine of major version
// `ie_major`; `emulation` is the document mode for FEATURE_BROWSER_EMULATION.
std::vector<FeatureSetting> FeatureSettingsFor(int ie_major, uint32_t emulation);

// The document modes the engine knows, its FEATURE_BROWSER_EMULATION
// numbers (the same list as the administrators' template and the
// extension): the program stores no other.
struct EmulationMode {
  uint32_t value;
  const char* name;
};
extern const EmulationMode kEmulationModes[];
extern const size_t kEmulationModeCount;
// The document mode without a stored one (the engine's IE 7 mode).
constexpr uint32_t kDefaultEmulation = 7000;
bool IsKnownEmulation(uint32_t value);
