#include "install/uninstaller.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "install/install_places.h"
#include "install/update_lock.h"
#include "util/file_ops.h"
#include "util/scoped_handle.h"
#include "util/scoped_reg_key.h"

const wchar_t kUninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\quillent";
const wchar_t kRemovalHelperSwitch[] = L"finishremoval";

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
  UpdateLock lock;
  if (!lock.Acquire()) return Fail(15);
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
  return gone || Fail(11);
}

bool HostUninstaller::RemoveManifest() {
  FilePath manifest;
  if (!GetManifestPath(&manifest)) return Fail(12);
  if (!PathExists(manifest)) return true;
  removed_anything_ = true;
  // An installation made where the manifest's path is too long for the
  // file helpers (by a version that did not refuse it) is removed too.
  return DeletePath(manifest, false) || DeleteFileAnyLength(manifest) || Fail(12);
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
    left_files_ = true;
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

bool RemovalHelper::Prepare() {
  // Before the removal: this program's file is moved aside by it.
  FilePath self, unique;
  if (!GetRunningExePath(&self) || !CreateTempFile(&unique)) return false;
  // A program's name: a new one, beside the unique name just made.
  copy_ = FilePath(unique.value() + L".exe");
  const bool copied = ::CopyFileW(self.c_str(), copy_.c_str(), TRUE) != FALSE;
  ::DeleteFileW(unique.c_str());
  if (!copied) {
    ::DeleteFileW(copy_.c_str());
    return false;
  }
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  own_file_.Reset(::CreateFileW(copy_.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                &inheritable, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!own_file_.valid()) {
    ::DeleteFileW(copy_.c_str());
    return false;
  }
  return true;
}

bool RemovalHelper::Start() {
  if (!own_file_.valid()) return false;
  HANDLE raw = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &raw, SYNCHRONIZE,
                         TRUE, 0)) {
    return false;
  }
  ScopedHandle waited_for(raw);
  std::wstring command = L"\"" + copy_.value() + L"\" /" + kRemovalHelperSwitch + L" /h:" +
                         std::to_wstring(reinterpret_cast<uintptr_t>(raw));
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  // The copy inherits these two and nothing else (not the pipes of
  // whoever started this process).
  HANDLE inherited[] = {own_file_.get(), waited_for.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  STARTUPINFOEXW info = {};
  info.StartupInfo.cb = sizeof(info);
  info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (size == 0 || !::InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &size)) return false;
  bool started = false;
  if (::UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof(inherited), nullptr, nullptr)) {
    PROCESS_INFORMATION pi = {};
    FilePath folder = copy_.ParentPath();
    started = ::CreateProcessW(copy_.c_str(), line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                               nullptr, folder.c_str(), &info.StartupInfo, &pi) != FALSE;
    if (started) {
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
    }
  }
  ::DeleteProcThreadAttributeList(info.lpAttributeList);
  // Started or not, this process lets go of the copy: it goes with the
  // last handle, the copy's own once it ends.
  own_file_.Reset(nullptr);
  return started;
}

void RunRemovalHelper(const wchar_t* process_handle_text) {
  const DWORD kWaitForEndMs = 30000, kRetryMs = 100, kRetryForMs = 10000;
  HANDLE process = reinterpret_cast<HANDLE>(
      static_cast<uintptr_t>(process_handle_text ? std::wcstoul(process_handle_text, nullptr, 10) : 0));
  if (process) {
    ::WaitForSingleObject(process, kWaitForEndMs);
    ::CloseHandle(process);
  }
  FilePath folder;
  if (!GetInstallFolder(&folder)) return;
  UpdateLock lock;
  if (!lock.Acquire()) return;
  for (DWORD waited = 0; waited < kRetryForMs; waited += kRetryMs) {
    // Installed again meanwhile: its files are no leftovers.
    ScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kHostKeyPath, 0, KEY_READ, key.receive()) == ERROR_SUCCESS) return;
    std::vector<FilePath> files;
    FileFinder finder(folder, false, FileFinder::kFiles, L"quillent.exe*");
    for (FilePath path = finder.Next(); !path.empty(); path = finder.Next()) files.push_back(path);
    bool all = true;
    for (const FilePath& path : files) all = DeletePath(path, false) && all;
    if (all) {
      DeletePath(folder, false);
      return;
    }
    ::Sleep(kRetryMs);
  }
}
