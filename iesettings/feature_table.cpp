#include "iesettings/feature_table.h"

#include <iterator>

namespace {

// Entries with 0 are part of the list too, so the caller writes them as explicit values instead of
// leaving them out.
const FeatureSetting kFromIE8[] = {
    {"FEATURE_DISABLE_SQM_UPLOAD_FOR_APP", 1},
    {"FEATURE_XSSFILTER", 1},
    {"FEATURE_RESTRICT_ABOUT_PROTOCOL_IE7", 1},
    {"FEATURE_AJAX_CONNECTIONEVENTS", 1},
    {"FEATURE_SHOW_APP_PROTOCOL_WARN_DIALOG", 0},
    {"FEATURE_FEEDS", 1},
    {"FEATURE_VIEWLINKEDWEBOC_IS_UNSAFE", 1},
    {"FEATURE_SCRIPTURL_MITIGATION", 1},
    {"FEATURE_INTERNET_SHELL_FOLDERS", 0},
    {"FEATURE_BLOCK_LMZ_SCRIPT", 0},
    {"FEATURE_BEHAVIORS", 1},
    {"FEATURE_DISABLE_ISO_2022_JP_SNIFFING", 1},
    {"FEATURE_DISABLE_MK_PROTOCOL", 1},
    {"FEATURE_LOCALMACHINE_LOCKDOWN", 1},
    {"FEATURE_MIME_HANDLING", 1},
    {"FEATURE_MIME_SNIFFING", 1},
    {"FEATURE_OBJECT_CACHING", 1},
    {"FEATURE_PROTOCOL_LOCKDOWN", 0},
    {"FEATURE_SAFE_BINDTOOBJECT", 1},
    {"FEATURE_WEBOC_POPUPMANAGEMENT", 0},
    {"FEATURE_WINDOW_RESTRICTIONS", 1},
    {"FEATURE_ZONE_ELEVATION", 1},
    {"FEATURE_ENABLE_SCRIPT_PASTE_URLACTION_IF_PROMPT", 0},
    {"FEATURE_SECURITYBAND", 1},
    {"FEATURE_TABBED_BROWSING", 1},
    {"FEATURE_VALIDATE_NAVIGATE_URL", 1},
    {"FEATURE_WEBOC_DOCUMENT_ZOOM", 1},
};

// Added after the table above, not in place of it.
const FeatureSetting kFromIE9[] = {
    {"FEATURE_USE_LEGACY_JSCRIPT", 0},
    {"FEATURE_LAYOUT9_QUIRKS_EMULATION", 0},
    {"Feature_Enable_Compat_Logging", 0},
    {"FEATURE_ALIGNED_TIMERS", 1},
    {"FEATURE_ALLOW_HIGHFREQ_TIMERS", 1},
    {"FEATURE_USE_WEBOC_OMNAVIGATOR_IMPLEMENTATION", 0},
    {"FEATURE_GPU_RENDERING", 1},
};

}  // namespace

// Version 7 or lower gives an empty list. Version 8 gives 1 + 27 = 28 entries, 9 and 10 give 28 +
// 7 = 35, and 11 gives 36.
std::vector<FeatureSetting> FeatureSettingsFor(int ie_major, uint32_t emulation) {
  std::vector<FeatureSetting> settings;
  if (ie_major > 7) settings.push_back({"FEATURE_BROWSER_EMULATION", emulation});
  if (ie_major >= 8) settings.insert(settings.end(), std::begin(kFromIE8), std::end(kFromIE8));
  if (ie_major >= 9) settings.insert(settings.end(), std::begin(kFromIE9), std::end(kFromIE9));
  // An exact match, unlike the thresholds above.
  if (ie_major == 11) settings.push_back({"FEATURE_IGNORE_ZONE_WHEN_CONSTRUCTING_SECURITYID", 1});
  return settings;
}

const EmulationMode kEmulationModes[] = {
    {7000, "IE 7: pages with a <!DOCTYPE> in IE 7 standards mode, others in quirks mode"},
    {8000, "IE 8: pages with a <!DOCTYPE> in IE 8 standards mode"},
    {8888, "IE 8 standards mode for every page"},
    {9000, "IE 9: pages with a <!DOCTYPE> in IE 9 standards mode"},
    {9999, "IE 9 standards mode for every page"},
    {10000, "IE 10: pages with a <!DOCTYPE> in IE 10 standards mode"},
    {10001, "IE 10 standards mode for every page"},
    {11000, "IE 11: pages with a <!DOCTYPE> in IE 11 edge mode"},
    {11001, "IE 11 edge mode for every page"},
};
const size_t kEmulationModeCount = std::size(kEmulationModes);

bool IsKnownEmulation(uint32_t value) {
  for (const EmulationMode& mode : kEmulationModes)
    if (mode.value == value) return true;
  return false;
}
