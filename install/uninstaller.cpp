#include "install/uninstaller.h"

#include <windows.h>

#include <vector>

#include "install/browser_hosts.h"
#include "install/install_places.h"
#include "util/file_ops.h"
#include "util/scoped_reg_key.h"

const wchar_t kUninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\quillent";

namespace {

bool SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
  DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with the zero
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
         ERROR_SUCCESS;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
         ERROR_SUCCESS;
}

bool KeyExists(const wchar_t* path) {
  ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.receive()) == ERROR_SUCCESS;
}

// Deletes a key of the current user with everything under it; a key that
// is not there counts as deleted. `existed` tells whether it was there.
bool DeleteKey(const wchar_t* path, bool* existed) {
  *existed = KeyExists(path);
  if (!*existed) return true;
  ::RegDeleteTreeW(HKEY_CURRENT_USER, path);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, path);
  return !KeyExists(path);
}

}  // namespace

bool RegisterUninstallEntry(const FilePath& exe, const std::wstring& version) {
  FilePath folder;
  if (!GetInstallFolder(&folder)) return false;
  ScopedRegKey key;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring quoted = L"\"" + exe.value() + L"\"";
  bool ok = SetString(key.get(), L"DisplayName", L"quillent");
  ok = SetString(key.get(), L"DisplayVersion", version) && ok;
  ok = SetString(key.get(), L"Publisher", L"quillent") && ok;
  ok = SetString(key.get(), L"InstallLocation", folder.value()) && ok;
  ok = SetString(key.get(), L"DisplayIcon", exe.value()) && ok;
  ok = SetString(key.get(), L"UninstallString", quoted + L" /uninstall") && ok;
  ok = SetDword(key.get(), L"NoModify", 1) && ok;
  ok = SetDword(key.get(), L"NoRepair", 1) && ok;
  return ok;
}

bool HostUninstaller::Uninstall() {
  bool key = RemoveHostKey();
  bool manifest = RemoveManifest();
  bool files = RemoveInstalledFiles();
  // While anything is left, the list of programs keeps offering the removal.
  if (!key || !manifest || !files) return false;
  return RemoveUninstallEntry();
}

bool HostUninstaller::RemoveHostKey() {
  bool existed = false;
  bool gone = DeleteKey(kHostKeyPath, &existed);
  removed_anything_ = removed_anything_ || existed;
  bool others_gone = UnregisterOtherBrowsers(&existed);
  removed_anything_ = removed_anything_ || existed;
  return (gone && others_gone) || Fail(11);
}

bool HostUninstaller::RemoveManifest() {
  FilePath manifest;
  if (!GetManifestPath(&manifest)) return Fail(12);
  if (!PathExists(manifest)) return true;
  removed_anything_ = true;
  return DeletePath(manifest, false) || Fail(12);
}

bool HostUninstaller::RemoveInstalledFiles() {
  FilePath folder;
  if (!GetInstallFolder(&folder)) return Fail(13);
  if (!IsDirectory(folder)) return true;
  removed_anything_ = true;
  std::vector<FilePath> files;
  FileFinder finder(folder, false, FileFinder::kFiles, L"quillent.exe*");
  for (FilePath path = finder.Next(); !path.empty(); path = finder.Next()) files.push_back(path);
  bool ok = true;
  for (const FilePath& path : files) {
    if (DeletePath(path, false)) continue;
    // A running copy (the one showing this removal, or a host the browser
    // runs) cannot be deleted but can be moved aside, as the self-update
    // does; a later start of a host removes it, or the user does.
    if (path.FileName().value() != kInstalledExeName) continue;
    FilePath aside;
    ok = MakeFreeNameBeside(
             path, kAsideTag, [&](const FilePath& name) { return RenamePath(path, name); }, &aside) &&
         ok;
  }
  // The folder goes when nothing else is left in it.
  DeletePath(folder, false);
  return ok || Fail(13);
}

bool HostUninstaller::RemoveUninstallEntry() {
  bool existed = false;
  bool gone = DeleteKey(kUninstallKeyPath, &existed);
  removed_anything_ = removed_anything_ || existed;
  return gone || Fail(14);
}
