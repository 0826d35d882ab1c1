#include "tests/install/install_env.h"

#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "tools/host_client/host_process.h"
#include "util/file_digest.h"
#include "util/file_ops.h"

const wchar_t kHostKey[] = L"Software\\Google\\Chrome\\NativeMessagingHosts\\com.quillent.helper";
const wchar_t* const kOtherBrowserKeys[2] = {
    L"Software\\Chromium\\NativeMessagingHosts\\com.quillent.helper",
    L"Software\\Microsoft\\Edge\\NativeMessagingHosts\\com.quillent.helper",
};
const wchar_t kSuccessCaption[] = L"Install Complete!";
const wchar_t kSuccessText[] =
    L"Congratulations, the installation is complete and you can use plugins in your browser";

// Only names the folder; nothing is created here. The program and manifest paths are built from
// it, so the three cannot drift apart.
FilePath InstallFolderPath() {
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return FilePath(path).Join(L"quillent");
}

FilePath InstalledExePath() { return InstallFolderPath().Join(L"quillent.exe"); }

FilePath ManifestFilePath() { return InstallFolderPath().Join(L"com.quillent.helper.json"); }

FilePath TempFolderPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, path);
  // GetTempPathW ends its result with a backslash, which is dropped so that the path has the same
  // form as the other folders.
  return FilePath(path).StripTrailingSeparators();
}

const wchar_t kUninstallEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\quillent";

void RemoveInstallation() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kHostKey);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kHostKey);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallEntryKey);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallEntryKey);
  for (const wchar_t* key : kOtherBrowserKeys) ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
  DeletePath(InstallFolderPath(), true);
}

RegValue ReadHostValue(const wchar_t* name) { return ReadValue(kHostKey, name); }

RegValue ReadValue(const wchar_t* key_path, const wchar_t* name) {
  RegValue v;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
  BYTE data[4096] = {};
  // Two bytes are held back from the zeroed buffer, so text stored without a terminator still ends
  // in a zero character. Data above 4094 bytes does not fit and leaves the value marked as not
  // present.
  DWORD size = sizeof(data) - 2;
  if (::RegQueryValueExW(key, name, nullptr, &v.type, data, &size) == ERROR_SUCCESS) {
    v.present = true;
    // The stored size in bytes, terminator included if there is one; the text below stops at the
    // first zero and may be shorter.
    v.size = size;
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
      v.text = reinterpret_cast<const wchar_t*>(data);
    } else if (v.type == REG_DWORD) {
      memcpy(&v.number, data, sizeof(DWORD));
    }
  }
  ::RegCloseKey(key);
  return v;
}

void WriteHostString(const wchar_t* name, const std::wstring& text, DWORD type) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kHostKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
    return;
  ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

void WriteHostDword(const wchar_t* name, DWORD number) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kHostKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
    return;
  ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  ::RegCloseKey(key);
}

void DeleteHostValue(const wchar_t* name) {
  HKEY key = nullptr;
  // Opens instead of creating, so deleting from a key that does not exist does not bring the key
  // into being.
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kHostKey, 0, KEY_ALL_ACCESS, &key)) return;
  ::RegDeleteValueW(key, name);
  ::RegCloseKey(key);
}

std::string ReadBytes(const FilePath& path) {
  std::string bytes;
  ReadWholeFile(path, &bytes);
  return bytes;
}

bool WriteBytes(const FilePath& path, const std::string& bytes) {
  // A partial write counts as a failure: the number of bytes written must equal the number given.
  return WriteWholeFile(path, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

std::string DigestOf(const FilePath& path) { return FileDigestText(path); }

// The exact manifest bytes, tabs included and with no newline at the end, so any change in the
// installer's formatting shows in a comparison. JSON needs each backslash doubled: C:\a becomes
// C:\\a.
std::string ExpectedManifest(const FilePath& exe) {
  std::string path;
  for (wchar_t c : exe.value()) {
    if (c == L'\\') path += "\\\\";
    else path += static_cast<char>(c);  // the test profile's path is ASCII
  }
  return "{\n"
         "\t\"name\":\t\"com.quillent.helper\",\n"
         "\t\"description\":\t\"quillent\",\n"
         "\t\"path\":\t\"" + path + "\",\n"
         "\t\"type\":\t\"stdio\",\n"
         "\t\"allowed_origins\":\t[\"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/\", "
         "\"chrome-extension://fcomjplfpojnocobpcpgmmoenoohnoka/\"]\n"
         "}";
}

InstallerRun RunInstaller(const std::wstring& exe, const std::wstring& args) {
  InstallerRun run;
  HostProcess process;
  // If the program does not start, the run is returned with its initial values.
  if (!process.Start(exe, args)) return run;
  run.box_shown = WaitForMessageBox(process.pid(), 60000, &run.box);
  // The box holds the program up until it is answered, so OK has to be pressed before waiting for
  // the end. Each wait lasts at most 60 seconds.
  if (run.box_shown) PressOk(run.box.window);
  run.ended = process.Wait(60000, &run.exit_code);
  return run;
}

std::wstring ListInstallFolder() {
  std::vector<std::wstring> names;
  FileFinder finder(InstallFolderPath(), false, FileFinder::kFiles | FileFinder::kFolders, L"");
  for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) names.push_back(p.FileName().value());
  // The file system promises no order, so the names are sorted to let a test compare the whole
  // listing with one string, for example "com.quillent.helper.json quillent.exe".
  std::sort(names.begin(), names.end());
  std::wstring out;
  for (const std::wstring& n : names) out += (out.empty() ? L"" : L" ") + n;
  return out;
}

int CountMovedAside() {
  int count = 0;
  FileFinder finder(InstallFolderPath(), false, FileFinder::kFiles, L"quillent.exe*");
  for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) {
    // 12 is the length of "quillent.exe". What follows must be digits, with or without one leading
    // dash: quillent.exe-123 and quillent.exe7 count, while quillent.exe itself and
    // quillent.exe.bak do not.
    std::wstring rest = p.FileName().value().substr(12);
    if (!rest.empty() && rest[0] == L'-') rest.erase(0, 1);
    if (!rest.empty() && rest.find_first_not_of(L"0123456789") == std::wstring::npos) ++count;
  }
  return count;
}

bool InstallByHand(const FilePath& exe, DWORD last_update_time) {
  // The removal helper of a test before may still be taking its folder away
  // (it goes once the programs it waits for have ended): tried again for a while.
  const DWORD start = ::GetTickCount();
  while (!CreateDirectories(InstallFolderPath()) || !::CopyFileW(exe.c_str(), InstalledExePath().c_str(), FALSE)) {
    if (::GetTickCount() - start > 10000) return false;
    ::Sleep(50);
  }
  if (!WriteBytes(ManifestFilePath(), ExpectedManifest(InstalledExePath()))) return false;
  WriteHostString(nullptr, ManifestFilePath().value());
  WriteHostString(L"extension_id", L"aknbjelhdpcgfimoknaebhjdgplcfmie");
  WriteHostDword(L"last_update_time", last_update_time);
  WriteHostString(L"version", L"2.22.0.0");
  for (const wchar_t* path : kOtherBrowserKeys) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) return false;
    const std::wstring manifest = ManifestFilePath().value();
    ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(manifest.c_str()),
                     static_cast<DWORD>((manifest.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  return ReadHostValue(L"version").present;
}
