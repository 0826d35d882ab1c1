/*
 * Changes files and registry keys for the length of a test and reads what the fakes recorded.
 * PlacedFile, DllOverride and ClassRegistration each make their change in the constructor and take
 * it back in the destructor, so an object has to outlive the programs that depend on it.
 * EngineOfVersion combines the first two. WaitForRecords polls through ReadRecords, which reads
 * the whole file anew each time.
 */
#include "tests/devtools/system_files.h"

#include "tests/fakes/devtools/fake_records.h"

std::wstring SystemPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  ::GetSystemDirectoryW(dir, MAX_PATH);
  return std::wstring(dir) + L"\\" + name;
}

// Widens byte by byte, which is right for ASCII paths only: "/b/x.dll" becomes "Z:\b\x.dll".
std::wstring WinePath(const char* unix_path) {
  std::string path = std::string("Z:") + unix_path;
  std::wstring out(path.begin(), path.end());
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

PlacedFile::PlacedFile(const std::wstring& target, const std::wstring& source)
    : target_(target), saved_(target + L".quillent-saved") {
  // A test that died left the system's file aside: put it back first.
  if (::GetFileAttributesW(saved_.c_str()) != INVALID_FILE_ATTRIBUTES)
    ::MoveFileExW(saved_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
  // Looked up only after the recovery above, so a file just put back counts as present and is set
  // aside again.
  had_ = ::GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (had_ && !::MoveFileExW(target_.c_str(), saved_.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
  // The parent folder may not exist yet; only its last level is created, and a failure because it
  // is already there does no harm.
  size_t slash = target_.find_last_of(L'\\');
  ::CreateDirectoryW(target_.substr(0, slash).c_str(), nullptr);
  // An empty source is a success in itself: the target has been moved away and stays absent.
  ok_ = source.empty() || ::CopyFileW(source.c_str(), target_.c_str(), FALSE);
}

PlacedFile::~PlacedFile() {
  ::DeleteFileW(target_.c_str());
  if (had_) ::MoveFileExW(saved_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
}

DllOverride::DllOverride(const std::wstring& app, const std::wstring& module)
    : key_(app.empty() ? L"Software\\Wine\\DllOverrides"
                       : L"Software\\Wine\\AppDefaults\\" + app + L"\\DllOverrides"),
      module_(module) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  // An array rather than a pointer, so sizeof covers the terminating null that REG_SZ data must
  // include.
  const wchar_t kNative[] = L"native";
  ::RegSetValueExW(key, module_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kNative), sizeof(kNative));
  ::RegCloseKey(key);
}

DllOverride::~DllOverride() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), module_.c_str()); }

EngineOfVersion::EngineOfVersion(const std::wstring& version_dll)
    : file_(SystemPath(L"mshtml.dll"), version_dll), native_(L"quillent.exe", L"mshtml") {}

namespace {

std::wstring ClassKey(const std::wstring& clsid) { return L"Software\\Classes\\CLSID\\" + clsid; }

// The size is in bytes and counts the terminator: "Apartment" is stored as (9 + 1) * 2 = 20 bytes.
// A null name sets the key's default value.
void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

ClassRegistration::ClassRegistration(const wchar_t* clsid, const std::wstring& dll) : clsid_(clsid) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (ClassKey(clsid_) + L"\\InprocServer32").c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  // COM takes the server's path from the default value of InprocServer32.
  SetString(key, nullptr, dll);
  SetString(key, L"ThreadingModel", L"Apartment");
  ::RegCloseKey(key);
}

ClassRegistration::~ClassRegistration() { Remove(clsid_.c_str()); }

void ClassRegistration::Remove(const wchar_t* clsid) {
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey(clsid).c_str());
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, ClassKey(clsid).c_str());
}

std::vector<std::string> ReadRecords(const wchar_t* file) {
  std::vector<std::string> lines;
  // Sharing for writing lets the file be read while a fake still has it open. A file that does not
  // exist yet gives no lines.
  HANDLE h = ::CreateFileW(FakeRecordFile(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lines;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got) text.append(buffer, got);
  ::CloseHandle(h);
  size_t start = 0;
  // Only lines ended by a newline count, so a half-written last one is left for a later read:
  // "a\nb" gives just "a".
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

void ClearRecords(const wchar_t* file) { ::DeleteFileW(FakeRecordFile(file).c_str()); }

bool WaitForRecords(const wchar_t* file, size_t count, DWORD timeout_ms) {
  DWORD start = ::GetTickCount();
  // The unsigned difference stays right when the tick count wraps around to zero.
  while (ReadRecords(file).size() < count) {
    if (::GetTickCount() - start > timeout_ms) return false;
    ::Sleep(30);
  }
  return true;
}
