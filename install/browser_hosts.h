// Where each Chromium-family browser looks for the native-messaging host on
// Windows: one key per browser, under HKEY_CURRENT_USER for the per-user
// installation and under HKEY_LOCAL_MACHINE for the per-machine package
// (packaging/quillent.wxs names the same keys; a test holds it to this
// list). Each key's default value is the manifest's full path.
#pragma once

#include <cstddef>

#include "util/file_path.h"

struct BrowserHost {
  const wchar_t* browser;
  const wchar_t* key;  // below the root
};

// Google Chrome first: its key (kHostKeyPath) also keeps the per-user
// installation's own values (version, extension_id, last_update_time).
extern const BrowserHost kBrowserHosts[];
extern const size_t kBrowserHostCount;

// The keys of the current user after the first: each names `manifest`.
bool RegisterOtherBrowsers(const FilePath& manifest);
// Each of those keys names `manifest`.
bool OtherBrowsersRegistered(const FilePath& manifest);
// Those keys are deleted (a missing one counts as deleted); `existed` tells
// whether any was there.
bool UnregisterOtherBrowsers(bool* existed);
