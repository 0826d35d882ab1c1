#include "install/host_installer.h"

#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <cJSON.h>

#include <cstdint>
#include <functional>

#include "channel/client_messages.h"
#include "install/uninstaller.h"
#include "install/update_lock.h"
#include "util/ascii.h"
#include "util/file_digest.h"
#include "util/file_ops.h"
#include "util/ktime.h"
#include "util/json_text.h"
#include "util/pe_image.h"
#include "util/scoped_reg_key.h"
#include "util/utf8.h"
#include "util/version.h"

const char kHostName[] = "com.quillent.helper";
const wchar_t kHostKeyPath[] = L"Software\\Google\\Chrome\\NativeMessagingHosts\\com.quillent.helper";
const wchar_t kExtensionId[] = L"aknbjelhdpcgfimoknaebhjdgplcfmie";
const wchar_t kInstalledExeName[] = L"quillent.exe";

namespace {

const wchar_t kManifestName[] = L"quillent\\com.quillent.helper.json";

bool OpenHostKey(ScopedRegKey* key) { return ::RegOpenKeyW(HKEY_CURRENT_USER, kHostKeyPath, key->receive()) == ERROR_SUCCESS; }

bool CreateHostKey(ScopedRegKey* key) {
  return ::RegCreateKeyExW(HKEY_CURRENT_USER, kHostKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, key->receive(), nullptr) == ERROR_SUCCESS;
}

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
  std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD got = bytes;
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &got) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  buffer.resize(got / sizeof(wchar_t));
  size_t zero = buffer.find(L'\0');
  if (zero != std::wstring::npos) buffer.resize(zero);
  *text = buffer;
  return true;
}

bool ManifestPath(FilePath* path) {
  FilePath appdata;
  if (!GetLocalAppDataFolder(&appdata)) return false;
  std::wstring text = appdata.value();
  if (text.empty() || !FilePath::IsSeparator(text.back())) text += L'\\';
  *path = FilePath(text + kManifestName);
  return true;
}

// Both paths name one existing file: the same text, or the same file reached
// by another spelling.
bool IsSameFile(const FilePath& a, const FilePath& b) {
  if (a == b) return true;
  HANDLE ha = ::CreateFileW(a.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = ::CreateFileW(b.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  bool same = false;
  if (hb != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    same = ::GetFileInformationByHandle(ha, &ia) && ::GetFileInformationByHandle(hb, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow && (ia.nFileIndexHigh || ia.nFileIndexLow);
    ::CloseHandle(hb);
  }
  ::CloseHandle(ha);
  return same;
}

}  // namespace

bool GetLocalAppDataFolder(FilePath* folder) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) || !path[0])
    return false;
  *folder = FilePath(path);
  return true;
}

bool GetInstallFolder(FilePath* folder) {
  FilePath appdata;
  if (!GetLocalAppDataFolder(&appdata)) return false;
  std::wstring text = appdata.value();
  if (!FilePath::IsSeparator(text.back())) text += L'\\';
  *folder = FilePath(text + L"quillent");
  return true;
}

bool GetRunningExePath(FilePath* path) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  *path = FilePath(std::wstring(buffer, n));
  return true;
}

std::string BuildManifestText(const FilePath& exe, const std::wstring& extension_id) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return std::string();
  std::string origin = "chrome-extension://" + WideToUtf8(extension_id) + "/";
  cJSON_AddStringToObject(root, "name", kHostName);
  cJSON_AddStringToObject(root, "description", "quillent");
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
  HUSKEY created = nullptr;
  if (::SHRegCreateUSKeyW(kHostKeyPath, KEY_ALL_ACCESS, nullptr, &created, SHREGSET_HKCU) == ERROR_SUCCESS)
    ::SHRegCloseUSKey(created);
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
  if (!EnsureInstallFolder()) return Fail(1);
  FilePath target;
  if (!GetInstallPath(&target)) return Fail(2);
  // Held until the version is recorded: no other host replaces the file in
  // between.
  UpdateLock lock;
  FilePath source;
  if (!lock.Acquire() || !GetRunningExePath(&source) || !ReplaceAndCheck(source, FileDigestText(source), target))
    return Fail(3);
  FilePath manifest = WriteManifest(target, kExtensionId);
  if (manifest.empty()) return Fail(4);
  if (!RegisterHost(manifest, kExtensionId)) return Fail(5);
  if (!SetRegisteredVersion(Utf8ToWide(HOST_VERSION))) return Fail(6);
  return true;
}

bool HostInstaller::NeedsUpdate() {
  std::wstring registered;
  if (!ReadRegisteredVersion(&registered) || registered.empty()) return true;
  int order = CompareVersionStrings(HOST_VERSION, WideToUtf8(registered));
  if (order != 0) return order > 0;
  FilePath installed, running;
  if (!GetInstallPath(&installed)) return true;
  std::string running_digest;
  if (GetRunningExePath(&running)) running_digest = FileDigestText(running);
  return running_digest != FileDigestText(installed);
}

bool HostInstaller::ReplaceHost() {
  FilePath target;
  if (!GetInstallPath(&target)) return Fail(7);
  FilePath source;
  if (!GetRunningExePath(&source) || !PathExists(source)) return Fail(8);
  UpdateLock lock;
  if (!lock.Acquire() || !ReplaceAndCheck(source, FileDigestText(source), target)) return Fail(9);
  if (!SetRegisteredVersion(Utf8ToWide(HOST_VERSION))) return Fail(10);
  return true;
}

namespace {

// Anything else installed in the host's place would leave the browser
// unable to start a host at all.
bool IsWindowsGuiProgramFile(const FilePath& path) {
  std::string start;
  return ReadFileStart(path, kPeHeaderSearchSize, &start) &&
         IsWindowsGuiProgram(reinterpret_cast<const uint8_t*>(start.data()), start.size());
}

}  // namespace

bool HostInstaller::ReplaceHost(const std::string& payload, const std::string& version,
                                const std::string& md5) {
  FilePath target;
  if (!GetInstallPath(&target)) return Fail(7);
  std::wstring offered = Utf8ToWide(version);
  FilePath source;
  if (CompareVersionStrings(HOST_VERSION, version) == 0 || !WriteDownloadedFile(payload, &source))
    return Fail(8);
  // The decoded copy is of no use once the update is over, whatever its
  // outcome.
  ScopedFileDeletion downloaded(source);
  std::string digest;
  if (!FileDigest(source, &digest) || !AsciiEqualsIgnoreCase(md5.c_str(), digest.c_str()) ||
      !IsWindowsGuiProgramFile(source)) {
    return Fail(8);
  }
  UpdateLock lock;
  if (!lock.Acquire() || !ReplaceAndCheck(source, digest, target)) return Fail(9);
  if (!SetRegisteredVersion(offered)) return Fail(10);
  return true;
}

bool HostInstaller::EnsureInstallFolder() {
  FilePath folder;
  if (!GetInstallFolder(&folder)) return false;
  return IsDirectory(folder) || CreateDirectories(folder);
}

bool HostInstaller::GetInstallPath(FilePath* path) {
  FilePath folder;
  if (!GetInstallFolder(&folder)) return false;
  *path = FilePath(folder.value() + L"\\" + kInstalledExeName);
  return true;
}

FilePath HostInstaller::WriteManifest(const FilePath& exe, const std::wstring& extension_id) {
  FilePath manifest;
  if (!ManifestPath(&manifest)) return FilePath();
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
  if (!SetString(key.get(), nullptr, manifest.value())) return false;
  SetString(key.get(), L"extension_id", extension_id);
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

FilePath WithTickCount(const FilePath& path, const wchar_t* tag, uint32_t step) {
  return FilePath(path.value() + tag + std::to_wstring(static_cast<int32_t>(::GetTickCount() + step)));
}

bool WithFreeName(const FilePath& base, const wchar_t* tag, const std::function<bool(const FilePath&)>& make,
                  FilePath* made) {
  for (uint32_t step = 0; step < kFreeNameTries; ++step) {
    FilePath name = WithTickCount(base, tag, step);
    if (make(name)) {
      *made = name;
      return true;
    }
    // A name that is taken is passed over; any other failure ends the search.
    if (!PathExists(name)) return false;
  }
  return false;
}

namespace {

// `staged` takes the name of `target`.
bool PutInPlace(const FilePath& staged, const FilePath& target) {
  if (!PathExists(target)) return RenamePath(staged, target);
  if (MovePath(staged, target)) return true;
  // A running program's file cannot be replaced but can be renamed: it goes
  // aside under a free name and waits there for a later start to remove it.
  // When it cannot even be moved aside, nothing is touched.
  FilePath aside;
  if (!WithFreeName(target, L"", [&](const FilePath& name) { return RenamePath(target, name); }, &aside))
    return false;
  if (RenamePath(staged, target)) {
    DeletePath(aside, false);
    return true;
  }
  RenamePath(aside, target);
  return false;
}

}  // namespace

bool HostInstaller::ReplaceFile(const FilePath& source, const FilePath& target) {
  // Deleting or moving the target would take the source with it.
  if (IsSameFile(source, target)) return true;
  // The new content is made whole under a name of its own beside the
  // target and only then takes the target's name: whoever opens the target
  // finds one complete file, the old or the new.
  FilePath staged;
  if (!WithFreeName(target, L".new", [&](const FilePath& name) { return CopyFileToNew(source, name); }, &staged))
    return false;
  if (PutInPlace(staged, target)) return true;
  DeletePath(staged, false);
  return false;
}

bool HostInstaller::ReplaceAndCheck(const FilePath& source, const std::string& digest, const FilePath& target) {
  return !digest.empty() && ReplaceFile(source, target) && FileDigestText(target) == digest;
}
