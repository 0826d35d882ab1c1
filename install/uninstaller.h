// Removal of the host for the current user, and the entry in the system's
// list of installed programs through which a person starts it: the
// installed copy run with "/uninstall".
#pragma once

#include <string>

#include "util/file_path.h"

extern const wchar_t kUninstallKeyPath[];  // under HKEY_CURRENT_USER

// Writes the entry for the installed executable `exe` of version `version`;
// true when the key and its values were written.
bool RegisterUninstallEntry(const FilePath& exe, const std::wstring& version);

// Removes the native-messaging key, the manifest, the installed files and
// the uninstall entry. Every step is tried; the first failing one stores its
// error code (11 to 14), and the entry stays while anything else is left so
// that the removal can be started again.
class HostUninstaller {
 public:
  HostUninstaller() = default;

  // True when nothing of the installation is left (a running copy moved
  // aside counts as removed: it goes at a later start, or by hand).
  bool Uninstall();
  // Whether there was anything to remove.
  bool removed_anything() const { return removed_anything_; }
  int error_code() const { return error_code_; }

  bool RemoveHostKey();
  bool RemoveManifest();
  bool RemoveInstalledFiles();
  bool RemoveUninstallEntry();

 private:
  bool Fail(int code) {
    if (error_code_ == 0) error_code_ = code;
    return false;
  }

  bool removed_anything_ = false;
  int error_code_ = 0;
};
