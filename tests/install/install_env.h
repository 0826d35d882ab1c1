// What the installer leaves for the current user, as a test sees it: the
// install folder, the manifest file and the registry key with its values.
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/dialogs.h"
#include "util/file_path.h"

extern const wchar_t kHostKey[];
extern const wchar_t kUninstallEntryKey[];  // the list of installed programs

FilePath InstallFolderPath();
FilePath InstalledExePath();
FilePath ManifestFilePath();
FilePath TempFolderPath();

// No install folder, no registry key and no uninstall entry: a profile that
// never saw the host.
void RemoveInstallation();

struct RegValue {
  bool present = false;
  DWORD type = REG_NONE;
  std::wstring text;  // REG_SZ and REG_EXPAND_SZ
  DWORD number = 0;   // REG_DWORD
  DWORD size = 0;     // stored bytes
};
RegValue ReadHostValue(const wchar_t* name);  // null: the default value
RegValue ReadValue(const wchar_t* key, const wchar_t* name);  // under HKEY_CURRENT_USER
void WriteHostString(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ);
void WriteHostDword(const wchar_t* name, DWORD number);
void DeleteHostValue(const wchar_t* name);

std::string ReadBytes(const FilePath& path);  // "" when missing
bool WriteBytes(const FilePath& path, const std::string& bytes);
std::string DigestOf(const FilePath& path);

// The manifest text the installer writes for an executable path.
std::string ExpectedManifest(const FilePath& exe);

// Starts `exe` with `args` as a person would, reads and closes the message
// box it shows, and waits for it to end.
struct InstallerRun {
  bool box_shown = false;
  MessageBoxSeen box;
  bool ended = false;
  DWORD exit_code = 0;
};
InstallerRun RunInstaller(const std::wstring& exe, const std::wstring& args = L"");

extern const wchar_t kSuccessCaption[];
extern const wchar_t kSuccessText[];

// Files in the install folder (names only), sorted.
std::wstring ListInstallFolder();
// Names of files in the install folder beginning with "quillent.exe" and
// followed only by a number: executables moved aside.
int CountMovedAside();

// Lays out a complete installation of `exe` the way the installer does,
// without running it; "last_update_time" is `last_update_time`.
bool InstallByHand(const FilePath& exe, DWORD last_update_time);

// The profile's local application-data folder, moved for a test and put
// back afterwards.
class LocalAppDataMoved {
 public:
  explicit LocalAppDataMoved(const std::wstring& folder) {
    saved_ = ReadValue(kShellFolders, L"Local AppData");
    Write(kMovedType, folder);
  }
  ~LocalAppDataMoved() {
    if (saved_.present) Write(saved_.type, saved_.text);
  }
  // A run that ended before putting the folder back left it moved.
  static void Repair() {
    if (ReadValue(kShellFolders, L"Local AppData").type == kMovedType)
      Write(REG_EXPAND_SZ, L"%USERPROFILE%\\AppData\\Local");
  }

 private:
  // The profile's own value is REG_EXPAND_SZ.
  static const DWORD kMovedType = REG_SZ;
  static constexpr const wchar_t* kShellFolders =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static void Write(DWORD type, const std::wstring& text) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    ::RegSetValueExW(key, L"Local AppData", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  RegValue saved_;
};
