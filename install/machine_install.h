// Whether this host runs from the per-machine package's folder: the package
// records its folder under HKEY_LOCAL_MACHINE (the registry view of a
// 32-bit program, as the package writes it), and a user cannot change that
// key. Such a host never replaces its own file: the administrator updates it
// with a newer package.
#pragma once

#include "util/file_path.h"

extern const wchar_t kMachineKeyPath[];        // "Software\quillent\Machine"
extern const wchar_t kMachineFolderValue[];    // "InstallFolder"

// `folder` is the recorded one: the same path without regard to case or a
// trailing separator.
bool IsMachineInstallFolder(const FilePath& folder);
// The running executable lies in the recorded folder (declared for the
// controller in controller/manager_services.h).
bool RunsFromMachineInstall();
