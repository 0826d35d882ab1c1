/*
 * Works out the current user's install paths and finds unused names for files made beside a
 * target. The path functions build on one another: the application-data folder gives the install
 * folder, which gives the executable and manifest paths. A failure anywhere in that chain comes
 * back as false with the output untouched.
 */
#include "install/install_places.h"

#include <windows.h>

#include <shlobj.h>

#include "util/file_ops.h"

const char kHostName[] = "com.quillent.helper";
const wchar_t kHostKeyPath[] = L"Software\\Google\\Chrome\\NativeMessagingHosts\\com.quillent.helper";
const wchar_t kExtensionId[] = L"aknbjelhdpcgfimoknaebhjdgplcfmie";
const wchar_t kInstalledExeName[] = L"quillent.exe";
const wchar_t kManifestFileName[] = L"com.quillent.helper.json";

const wchar_t kAsideTag[] = L"";
const wchar_t kStagedTag[] = L".new";
const wchar_t kDownloadTag[] = L".download";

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
  // back() needs a non-empty string, which the path[0] check in GetLocalAppDataFolder provides.
  if (!FilePath::IsSeparator(text.back())) text += L'\\';
  *folder = FilePath(text + L"quillent");
  return true;
}

bool GetInstalledExePath(FilePath* path) {
  FilePath folder;
  if (!GetInstallFolder(&folder)) return false;
  *path = FilePath(folder.value() + L"\\" + kInstalledExeName);
  return true;
}

bool GetManifestPath(FilePath* path) {
  FilePath folder;
  if (!GetInstallFolder(&folder)) return false;
  *path = FilePath(folder.value() + L"\\" + kManifestFileName);
  return true;
}

bool GetRunningExePath(FilePath* path) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  // A path too long for the buffer is cut and reported as MAX_PATH, so it is refused here.
  if (n == 0 || n >= MAX_PATH) return false;
  *path = FilePath(std::wstring(buffer, n));
  return true;
}

FilePath NameBeside(const FilePath& target, const wchar_t* tag, uint32_t number) {
  std::wstring digits = std::to_wstring(number);
  // Number 7 becomes "007". The subtraction is unsigned, so a number with more than
  // kFreeNameDigits digits would wrap it round; callers must stay below 1000.
  digits.insert(0, kFreeNameDigits - digits.size(), L'0');
  return FilePath(target.value() + tag + digits);
}

bool MakeFreeNameBeside(const FilePath& target, const wchar_t* tag,
                        const std::function<bool(const FilePath&)>& make, FilePath* made) {
  for (uint32_t n = 0; n < kFreeNameTries; ++n) {
    FilePath name = NameBeside(target, tag, n);
    // What cannot be deleted would stay for good.
    if (name.length() >= kMaxPathLength) return false;
    // The name is tried before its existence is checked, which leaves no gap between finding it
    // free and taking it.
    if (make(name)) {
      *made = name;
      return true;
    }
    // A name that is taken is passed over; any other failure ends the search.
    if (!PathExists(name)) return false;
  }
  return false;
}
