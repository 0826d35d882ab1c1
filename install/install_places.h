// Where the host is installed for the current user, and the names the
// install code gives the files it makes beside the installed executable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "util/file_path.h"

extern const char kHostName[];              // "com.quillent.helper"
extern const wchar_t kHostKeyPath[];        // under HKEY_CURRENT_USER
extern const wchar_t kExtensionId[];
extern const wchar_t kInstalledExeName[];   // "quillent.exe"
extern const wchar_t kManifestFileName[];   // "com.quillent.helper.json"

// The local application-data folder, as the system reports it now.
bool GetLocalAppDataFolder(FilePath* folder);
// The local application-data folder, a separator and "quillent".
bool GetInstallFolder(FilePath* folder);
// The install folder and "quillent.exe".
bool GetInstalledExePath(FilePath* path);
// The install folder and the manifest's name.
bool GetManifestPath(FilePath* path);
// The path of the running executable.
bool GetRunningExePath(FilePath* path);

// Files made beside a target are named "<target><tag><number>", the number
// below kFreeNameTries in kFreeNameDigits decimal digits, so that every
// name of a tag has one length and matches the clean-up pattern
// "quillent.exe*".
extern const wchar_t kAsideTag[];     // the old file of a replacement
extern const wchar_t kStagedTag[];    // a copy on its way into the target's place
extern const wchar_t kDownloadTag[];  // a decoded update
const size_t kFreeNameDigits = 3;
const uint32_t kFreeNameTries = 1000;

FilePath NameBeside(const FilePath& target, const wchar_t* tag, uint32_t number);
// Runs `make` on NameBeside(target, tag, n) for n = 0, 1, 2, … until it
// succeeds, passing over names that exist; `make` must fail on a name that
// is taken, so that nothing is overwritten. A name the file operations
// could not delete again (kMaxPathLength characters or more) is never
// made. False when `make` fails on a free name or no name was free.
bool MakeFreeNameBeside(const FilePath& target, const wchar_t* tag,
                        const std::function<bool(const FilePath&)>& make, FilePath* made);
