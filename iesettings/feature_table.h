// The feature-control values the program writes for the installed engine.
#pragma once

#include <cstdint>
#include <vector>

struct FeatureSetting {
  const char* name;
  uint32_t value;
};

// The features to write, in order, for an engine of major version
// `ie_major`; `emulation` is the document mode for FEATURE_BROWSER_EMULATION.
std::vector<FeatureSetting> FeatureSettingsFor(int ie_major, uint32_t emulation);
