#include "install/machine_install.h"

#include <windows.h>

#include <string>

#include "install/install_places.h"
#include "util/scoped_reg_key.h"

const wchar_t kMachineKeyPath[] = L"Software\\quillent\\Machine";
const wchar_t kMachineFolderValue[] = L"InstallFolder";

namespace {

bool ReadRecordedFolder(std::wstring* folder) {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineKeyPath, 0, KEY_QUERY_VALUE, key.receive()) != ERROR_SUCCESS)
    return false;
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD type = 0, bytes = sizeof(buffer) - sizeof(wchar_t);
  if (::RegQueryValueExW(key.get(), kMachineFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  *folder = std::wstring(buffer, wcsnlen(buffer, bytes / sizeof(wchar_t)));
  return !folder->empty();
}

}  // namespace

bool IsMachineInstallFolder(const FilePath& folder) {
  std::wstring recorded;
  if (!ReadRecordedFolder(&recorded)) return false;
  const std::wstring a = FilePath(recorded).StripTrailingSeparators().value();
  const std::wstring b = folder.StripTrailingSeparators().value();
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool RunsFromMachineInstall() {
  FilePath exe;
  return GetRunningExePath(&exe) && IsMachineInstallFolder(exe.ParentPath());
}
