// Registration of this program as the browser's native-messaging host for
// the current user: a private copy of the executable under the local
// application-data folder, a JSON manifest beside it and a registry key
// naming the manifest. Each failing step stores its error code (1 to 10)
// and returns false; a later step never resets it. Used on one thread at a
// time: the installer's main thread, or the reader serving host_update.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "install/held_file.h"
#include "install/install_places.h"
#include "install/update_lock.h"
#include "util/file_ops.h"
#include "util/file_path.h"

// The system's ReplaceFile macro would rename HostInstaller::ReplaceFile.
#undef ReplaceFile

class HostInstaller {
 public:
  // `lock_wait_ms`: how long a replacement waits for another host's to end.
  explicit HostInstaller(DWORD lock_wait_ms = UpdateLock::kWaitMs) : lock_wait_ms_(lock_wait_ms) {}

  int error_code() const { return error_code_; }

  // Installer mode: installs when the registration is incomplete, replaces
  // the installed copy when it is outdated, else changes nothing.
  bool InstallOrUpdate();
  // The key, its manifest and the manifest's executable all exist. Only
  // looks: a missing key made here by an update after an uninstall would be
  // left behind.
  bool IsRegistered();
  // Refused at once (code 2) when the manifest's path would be too long
  // for the removal to delete.
  bool Install();
  // The installed copy is older than, or of the same version but other
  // content than, the running file.
  bool NeedsUpdate();
  // The running file replaces the installed executable.
  bool ReplaceHost();
  // A downloaded executable, Base64 `payload` whose MD5 is `md5` (either
  // case), replaces the installed one when `version` differs from ours, it
  // is a program the loader would run, and a trial start of it answers a
  // ping (self_update.cpp).
  bool ReplaceHost(std::string_view payload, const std::string& version, const std::string& md5);
  // The same for a payload already decoded into the file `decoded`, whose
  // MD5 is `digest`: the file itself is moved into place.
  bool ReplaceHostWithDecoded(const FilePath& decoded, const std::string& digest, const std::string& version,
                              const std::string& md5);

  bool EnsureInstallFolder();
  bool GetInstallPath(FilePath* path);
  // The manifest's path, empty when it could not be written.
  FilePath WriteManifest(const FilePath& exe, const std::wstring& extension_id);
  bool RegisterHost(const FilePath& manifest, const std::wstring& extension_id);
  bool SetRegisteredVersion(const std::wstring& version);
  bool ReadRegisteredVersion(std::wstring* version);
  // Puts a copy of source in the target's place even while the target is a
  // running program: the copy is staged beside the target under a free
  // name and then put in place. A source that is the target itself is left
  // alone and counts as copied.
  bool ReplaceFile(const FilePath& source, const FilePath& target);
  // Decodes the payload into a new temporary file (or, failing that, a new
  // file under a free name beside the installed executable) and tells its
  // path and the MD5 of what was written. A file that could not be written
  // whole is deleted again.
  bool WriteDownloadedFile(std::string_view payload, FilePath* path, std::string* digest);
  // Opens the file a download is decoded into, under the same rule.
  bool OpenDownloadFile(WholeFileWriter* out, FilePath* path);

 private:
  // A copy of source under a free name beside the target.
  static bool StageCopy(const FilePath& source, const FilePath& target, FilePath* staged);
  // `staged` takes the name of `target`. A target that cannot be replaced
  // (a running program's file) is first moved aside under a free name,
  // moved back when the rename fails, and deleted after it when it can be
  // (a running program's file stays for a later start to remove). When the
  // target cannot even be moved aside nothing is touched. Files already
  // beside the target are never overwritten.
  static bool PutInPlace(const FilePath& staged, const FilePath& target);
  // The verified update `staged` beside the target, held against writers
  // by `held`, is tried, put in place and its version recorded
  // (self_update.cpp). A copy that is not installed is deleted.
  bool InstallStaged(const FilePath& staged, HeldFile* held, const std::string& digest,
                     const FilePath& target, const std::wstring& version);
  // What a payload replacement checks first: the target, the version and,
  // with `lock` had (`locked`), the registration. False with the code set.
  bool MayReplace(const std::string& version, UpdateLock* lock, FilePath* target, bool* locked);
  // A copy of the verified `source` with content `digest` is staged beside
  // the target, checked again and installed.
  bool CopyAndInstall(const FilePath& source, const std::string& digest, const FilePath& target,
                      const std::wstring& version);
  // ReplaceFile, then the target's content must have the digest `digest` of
  // the source (taken before).
  bool ReplaceAndCheck(const FilePath& source, const std::string& digest, const FilePath& target);

  bool Fail(int code) {
    error_code_ = code;
    return false;
  }

  DWORD lock_wait_ms_;
  int error_code_ = 0;
};

// The manifest text for an executable path (UTF-8 JSON, formatted, without a
// final line break); empty when it cannot be printed.
// `extra_ids`: further extensions allowed, after the program's own two.
std::string BuildManifestText(const FilePath& exe, const std::wstring& extension_id,
                              const std::vector<std::string>& extra_ids = {});
