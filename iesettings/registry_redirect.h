// Which of the engine's registry opens are sent to the program's own
// feature-control key.
#pragma once

enum class OpenRedirect {
  kNone,
  // The call opens HKEY_CURRENT_USER "Software\quillent\Main\FeatureControl\".
  kOwnFeatureControl,
  // The call opens the caller's subkey under the program's feature-control
  // root handle.
  kUnderOwnRoot,
};

// `hive_root`: the key is HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE;
// `own_key`: the key is the program's main key or feature-control root;
// `own_root_open`: the feature-control root was open at start-up.
OpenRedirect ClassifyRegistryOpen(bool hive_root, bool own_key, bool own_root_open, const char16_t* subkey);

// The replacement subkey for kOwnFeatureControl.
extern const char16_t kOwnFeatureControlPath[];
