/*
 * Compares a lower-cased copy of the subkey with fixed names to choose where an open goes. Under a
 * hive root the whole path must match; under other keys a prefix is enough.
 */
#include "iesettings/registry_redirect.h"

#include <cstddef>

const char16_t kOwnFeatureControlPath[] = u"Software\\quillent\\Main\\FeatureControl\\";

namespace {

constexpr size_t kSubkeyBuffer = 260;
const char16_t kEngineFeatureControl[] = u"software\\microsoft\\internet explorer\\main\\featurecontrol";
const char16_t kFeaturePrefix[] = u"feature_";

bool Equals(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (*a != *b) return false;
  }
  return *a == *b;
}

bool StartsWith(const char16_t* text, const char16_t* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

}  // namespace

OpenRedirect ClassifyRegistryOpen(bool hive_root, bool own_key, bool own_root_open, const char16_t* subkey) {
  if (!subkey) return OpenRedirect::kNone;
  // Lower-cased copy, cut to 259 characters (A-Z only, as the engine's
  // names are ASCII).
  char16_t lower[kSubkeyBuffer];
  size_t n = 0;
  // Stopping at index 259 leaves the last of the 260 units for the closing zero.
  for (; subkey[n] && n + 1 < kSubkeyBuffer; ++n) {
    char16_t c = subkey[n];
    lower[n] = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  }
  lower[n] = 0;
  if (hive_root) {
    return Equals(lower, kEngineFeatureControl) ? OpenRedirect::kOwnFeatureControl : OpenRedirect::kNone;
  }
  // Opens through the program's own handles are left alone, as they already lead to its settings.
  if (!own_key && own_root_open && StartsWith(lower, kFeaturePrefix)) return OpenRedirect::kUnderOwnRoot;
  return OpenRedirect::kNone;
}
