#include "install/host_installer.h"

#include <windows.h>

#include <shlwapi.h>

#include <cJSON.h>

#include <cstdint>

#include "channel/client_messages.h"
#include "install/uninstaller.h"
#include "util/file_digest.h"
#include "util/file_ops.h"
#include "util/ktime.h"
#include "util/json_text.h"
#include "util/scoped_reg_key.h"
#include "util/utf8.h"
#include "util/version.h"

namespace {

bool OpenHostKey(ScopedRegKey* key) {
  return ::RegOpenKeyExW(HKEY_CURRENT_USER, kHostKeyPath, 0, KEY_READ, key->receive()) == ERROR_SUCCESS;
}

bool CreateHostKey(ScopedRegKey* key) {
  return ::RegCreateKeyExW(HKEY_CURRENT_USER, kHostKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, key->receive(), nullptr) == ERROR_SUCCESS;
}

// The size is in bytes and counts the closing zero: "1.2" is stored as (3 + 1) * 2 = 8 bytes.
bool SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
  DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with the zero
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
         ERROR_SUCCESS;
}

// A REG_SZ or REG_EXPAND_SZ value (not expanded), up to its first zero.
bool ReadString(HKEY key, const wchar_t* name, std::wstring* text) {
  DWORD type = 0, bytes = 0;
  if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The extra unit keeps the buffer non-empty for a value of 0 bytes and makes room for an odd
  // size: 7 bytes get 4 units, which is 8 bytes.
  std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD got = bytes;
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &got) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The value may have changed between the two reads, so its type is tested again; one that has
  // grown fails the second read instead.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  buffer.resize(got / sizeof(wchar_t));
  size_t zero = buffer.find(L'\0');
  if (zero != std::wstring::npos) buffer.resize(zero);
  *text = buffer;
  return true;
}

// Both paths name one existing file: the same text, or the same file reached
// by another spelling.
bool IsSameFile(const FilePath& a, const FilePath& b) {
  if (a == b) return true;
  // Access 0 asks only for the file's attributes, which works even while the file is running or
  // held without write sharing.
  HANDLE ha = ::CreateFileW(a.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = ::CreateFileW(b.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  bool same = false;
  if (hb != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // Volume and index together identify a file while both handles are open; an index of 0 is
    // taken as no identity.
    same = ::GetFileInformationByHandle(ha, &ia) && ::GetFileInformationByHandle(hb, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow && (ia.nFileIndexHigh || ia.nFileIndexLow);
    ::CloseHandle(hb);
  }
  ::CloseHandle(ha);
  return same;
}

}  // namespace

std::string BuildManifestText(const FilePath& exe, const std::wstring& extension_id) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return std::string();
  std::string origin = "chrome-extension://" + WideToUtf8(extension_id) + "/";
  cJSON_AddStringToObject(root, "name", kHostName);
  cJSON_AddStringToObject(root, "description", "quillent");
  // cJSON escapes the path's backslashes, so C:\a appears in the text as C:\\a.
  cJSON_AddStringToObject(root, "path", WideToUtf8(exe.value()).c_str());
  cJSON_AddStringToObject(root, "type", "stdio");
  cJSON* origins = cJSON_AddArrayToObject(root, "allowed_origins");
  if (origins) {
    cJSON_AddItemToArray(origins, cJSON_CreateString(origin.c_str()));
    // The companion extension of extension/ (its identifier comes from the key in its manifest).
    cJSON_AddItemToArray(origins, cJSON_CreateString("chrome-extension://fcomjplfpojnocobpcpgmmoenoohnoka/"));
  }
  return PrintAndRelease(root);
}

bool HostInstaller::InstallOrUpdate() {
  if (!IsRegistered()) return Install();
  if (NeedsUpdate()) return ReplaceHost();
  return true;
}

bool HostInstaller::IsRegistered() {
  // Only looked at: a key made here would outlive an uninstall that an
  // update in this process finds.
  ScopedRegKey key;
  if (!OpenHostKey(&key)) return false;
  std::wstring manifest;
  if (!ReadString(key.get(), nullptr, &manifest) || manifest.empty() || !PathExists(FilePath(manifest)))
    return false;
  std::string text;
  if (!ReadWholeFile(FilePath(manifest), &text) || text.empty()) return false;
  cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
  if (!root) return false;
  const cJSON* path = cJSON_GetObjectItem(root, "path");
  std::wstring exe;
  bool named = cJSON_IsString(path) && path->valuestring;
  if (named) exe = Utf8ToWide(path->valuestring);
  cJSON_Delete(root);
  return named && !exe.empty() && PathExists(FilePath(exe));
}

bool HostInstaller::Install() {
  // Every file the installation makes must be one its removal can delete
  // (the file helpers refuse paths of kMaxPathLength characters or more):
  // with the longest of them, the manifest, too long, nothing is made.
  FilePath manifest_path;
  if (!GetManifestPath(&manifest_path) || manifest_path.length() >= kMaxPathLength) return Fail(2);
  if (!EnsureInstallFolder()) return Fail(1);
  FilePath target;
  if (!GetInstallPath(&target)) return Fail(2);
  // Held until the version is recorded: no other host replaces the file in
  // between.
  UpdateLock lock;
  FilePath source;
  if (!lock.Acquire(lock_wait_ms_) || !GetRunningExePath(&source) || !ReplaceAndCheck(source, FileDigestText(source), target))
    return Fail(3);
  FilePath manifest = WriteManifest(target, kExtensionId);
  if (manifest.empty()) return Fail(4);
  if (!RegisterHost(manifest, kExtensionId)) return Fail(5);
  if (!SetRegisteredVersion(Utf8ToWide(HOST_VERSION))) return Fail(6);
  return true;
}

bool HostInstaller::NeedsUpdate() {
  std::wstring registered;
  // Without a recorded version the installed copy's age is unknown, so it is replaced.
  if (!ReadRegisteredVersion(&registered) || registered.empty()) return true;
  int order = CompareVersionStrings(HOST_VERSION, WideToUtf8(registered));
  // Running 1.3.0 over a registered 1.2.0 gives true; the reverse gives false, so a newer
  // installed copy is never downgraded here.
  if (order != 0) return order > 0;
  FilePath installed, running;
  if (!GetInstallPath(&installed)) return true;
  std::string running_digest;
  if (GetRunningExePath(&running)) running_digest = FileDigestText(running);
  // With equal versions the content decides, which lets a rebuilt executable of the same version
  // replace the installed one.
  return running_digest != FileDigestText(installed);
}

// Manifest and manifest registration stay as they are; only the executable, the recorded version
// and the uninstall entry are renewed.
bool HostInstaller::ReplaceHost() {
  FilePath target;
  if (!GetInstallPath(&target)) return Fail(7);
  FilePath source;
  if (!GetRunningExePath(&source) || !PathExists(source)) return Fail(8);
  UpdateLock lock;
  if (!lock.Acquire(lock_wait_ms_) || !ReplaceAndCheck(source, FileDigestText(source), target)) return Fail(9);
  if (!SetRegisteredVersion(Utf8ToWide(HOST_VERSION))) return Fail(10);
  return true;
}

bool HostInstaller::EnsureInstallFolder() {
  FilePath folder;
  if (!GetInstallFolder(&folder)) return false;
  return IsDirectory(folder) || CreateDirectories(folder);
}

bool HostInstaller::GetInstallPath(FilePath* path) { return GetInstalledExePath(path); }

FilePath HostInstaller::WriteManifest(const FilePath& exe, const std::wstring& extension_id) {
  FilePath manifest;
  if (!GetManifestPath(&manifest)) return FilePath();
  std::string text = BuildManifestText(exe, extension_id);
  if (text.empty()) return FilePath();
  // A manifest that exists but was not written (a stale or read-only file,
  // a folder in its place) would leave the browser an outdated or unusable
  // registration, so only a complete write counts.
  long written = WriteWholeFile(manifest, text.data(), text.size());
  if (written != static_cast<long>(text.size()) || !PathExists(manifest)) return FilePath();
  return manifest;
}

bool HostInstaller::RegisterHost(const FilePath& manifest, const std::wstring& extension_id) {
  ScopedRegKey key;
  if (!CreateHostKey(&key)) return false;
  // Only this value decides the result, since it is what leads to the manifest; the two values
  // after it may fail unnoticed.
  if (!SetString(key.get(), nullptr, manifest.value())) return false;
  SetString(key.get(), L"extension_id", extension_id);
  // A REG_DWORD holds 32 bits, so just the low half of the seconds is kept.
  DWORD now = static_cast<DWORD>(static_cast<uint64_t>(KTime().seconds()) & 0xffffffffu);
  ::RegSetValueExW(key.get(), L"last_update_time", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&now),
                   sizeof(now));
  return true;
}

bool HostInstaller::SetRegisteredVersion(const std::wstring& version) {
  ScopedRegKey key;
  if (!CreateHostKey(&key) || !SetString(key.get(), L"version", version)) return false;
  // The list of installed programs shows the version just recorded. The
  // host works without the entry, so its result is not a step's.
  FilePath exe;
  if (GetInstallPath(&exe)) RegisterUninstallEntry(exe, version);
  return true;
}

bool HostInstaller::ReadRegisteredVersion(std::wstring* version) {
  ScopedRegKey key;
  return OpenHostKey(&key) && ReadString(key.get(), L"version", version);
}

// The copying is itself the attempt at a name, so the name found free is the one that the copy
// occupies.
bool HostInstaller::StageCopy(const FilePath& source, const FilePath& target, FilePath* staged) {
  return MakeFreeNameBeside(
      target, kStagedTag, [&](const FilePath& name) { return CopyFileToNew(source, name); }, staged);
}

// Tries the least disruptive way first: a rename when nothing is there, then a direct replacement,
// and only then moving the old file aside.
bool HostInstaller::PutInPlace(const FilePath& staged, const FilePath& target) {
  if (!PathExists(target)) return RenamePath(staged, target);
  if (MovePath(staged, target)) return true;
  FilePath aside;
  if (!MakeFreeNameBeside(
          target, kAsideTag, [&](const FilePath& name) { return RenamePath(target, name); }, &aside)) {
    return false;
  }
  // From the move aside until this rename succeeds, no file bears the target's name.
  if (RenamePath(staged, target)) {
    DeletePath(aside, false);
    return true;
  }
  // Gives the old file its name back; the result stays false either way, and ReplaceFile then
  // deletes the staged copy.
  RenamePath(aside, target);
  return false;
}

bool HostInstaller::ReplaceFile(const FilePath& source, const FilePath& target) {
  // Deleting or moving the target would take the source with it.
  if (IsSameFile(source, target)) return true;
  // The new content is made whole under a name of its own beside the
  // target and only then takes the target's name: whoever opens the target
  // finds one complete file, the old or the new.
  FilePath staged;
  if (!StageCopy(source, target, &staged)) return false;
  if (PutInPlace(staged, target)) return true;
  DeletePath(staged, false);
  return false;
}

// An empty digest is refused first; otherwise a source and a target that both yield no digest
// would compare as equal. When source and target are the same file, nothing is copied and only the
// digest is compared.
bool HostInstaller::ReplaceAndCheck(const FilePath& source, const std::string& digest, const FilePath& target) {
  return !digest.empty() && ReplaceFile(source, target) && FileDigestText(target) == digest;
}
