// Registration of this program as the browser's native-messaging host for
// the current user: a private copy of the executable under the local
// application-data folder, a JSON manifest beside it and a registry key
// naming the manifest. Each failing step stores its error code (1 to 10)
// and returns false; a later step never resets it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/file_path.h"

// The system's ReplaceFile macro would rename HostInstaller::ReplaceFile.
#undef ReplaceFile

extern const char kHostName[];         // "com.quillent.helper"
extern const wchar_t kHostKeyPath[];   // under HKEY_CURRENT_USER
extern const wchar_t kExtensionId[];
extern const wchar_t kInstalledExeName[];  // "quillent.exe"

// The local application-data folder, as the system reports it now.
bool GetLocalAppDataFolder(FilePath* folder);
// The local application-data folder, a separator and "quillent".
bool GetInstallFolder(FilePath* folder);

class HostInstaller {
 public:
  HostInstaller() = default;

  int error_code() const { return error_code_; }

  // Installer mode: installs when the registration is incomplete, replaces
  // the installed copy when it is outdated, else changes nothing.
  bool InstallOrUpdate();
  // The key, its manifest and the manifest's executable all exist. Creates
  // the (empty) key when it is missing.
  bool IsRegistered();
  bool Install();
  // The installed copy is older than, or of the same version but other
  // content than, the running file.
  bool NeedsUpdate();
  // The running file replaces the installed executable.
  bool ReplaceHost();
  // A downloaded executable, Base64 `payload` whose MD5 is `md5` (either
  // case), replaces the installed one when `version` differs from ours.
  bool ReplaceHost(std::string_view payload, const std::string& version, const std::string& md5);

  bool EnsureInstallFolder();
  bool GetInstallPath(FilePath* path);
  // The manifest's path, empty when it could not be written.
  FilePath WriteManifest(const FilePath& exe, const std::wstring& extension_id);
  bool RegisterHost(const FilePath& manifest, const std::wstring& extension_id);
  bool SetRegisteredVersion(const std::wstring& version);
  bool ReadRegisteredVersion(std::wstring* version);
  // Puts a copy of source in the target's place even while the target is a
  // running program: the copy is written beside the target under a free
  // name and renamed over it; a target that cannot be replaced is first
  // moved aside under a free name (its name plus a tick count), moved back
  // when the rename fails, and deleted after it when it can be (a running
  // program's file stays for a later start to remove). When the target
  // cannot be moved aside it stays as it is. Files already there are never
  // overwritten. A source that is the target itself is left alone and
  // counts as copied.
  bool ReplaceFile(const FilePath& source, const FilePath& target);
  // Decodes the payload into a new temporary file (or, failing that, a new
  // file under a free name beside the installed executable) and tells its
  // path. A file that could not be written whole is deleted again.
  bool WriteDownloadedFile(std::string_view payload, FilePath* path);

 private:
  // ReplaceFile, then the target's content must have the digest `digest` of
  // the source (taken before).
  bool ReplaceAndCheck(const FilePath& source, const std::string& digest, const FilePath& target);

  bool Fail(int code) {
    error_code_ = code;
    return false;
  }

  int error_code_ = 0;
};

// The manifest text for an executable path (UTF-8 JSON, formatted, without a
// final line break); empty when it cannot be printed.
std::string BuildManifestText(const FilePath& exe, const std::wstring& extension_id);
// The path of the running executable.
bool GetRunningExePath(FilePath* path);
// "<path><tag><GetTickCount + step as signed decimal>".
FilePath WithTickCount(const FilePath& path, const wchar_t* tag = L"", uint32_t step = 0);
// Runs `make` on WithTickCount(base, tag, step) for step 0, 1, 2, … until it
// succeeds, passing over names that exist; `make` must fail on a name that
// is taken, so nothing is overwritten. False when it fails on a free name
// or no free name was found within kFreeNameTries.
const uint32_t kFreeNameTries = 1000;
bool WithFreeName(const FilePath& base, const wchar_t* tag, const std::function<bool(const FilePath&)>& make,
                  FilePath* made);
