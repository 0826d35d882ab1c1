#include "iesettings/ie_feature_control.h"

#include "devtools/ie_version.h"
#include "iesettings/feature_table.h"
#include "iesettings/registry_hooks.h"
#include "util/scoped_reg_key.h"
#include "util/system_library.h"
#include "util/utf8.h"

const wchar_t kMainKeyPath[] = L"Software\\quillent\\Main\\";
const wchar_t kFeatureControlPath[] = L"Software\\quillent\\Main\\FeatureControl\\";

namespace {

const wchar_t kBrowserEmulationPath[] = L"Software\\quillent\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const wchar_t kIExplore[] = L"iexplore.exe";
constexpr REGSAM kReadWrite = 0x2001F;  // KEY_READ | KEY_WRITE
constexpr DWORD kSetFeatureOnProcess = 2;
// Features switched on through urlmon: security band, ActiveX install
// restriction, MIME handling.
constexpr int kProcessFeatures[] = {9, 10, 2};

LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Opens the key if it exists and creates it otherwise, so writers need no separate first-run path.
bool CreateKeyForWriting(HKEY root, const wchar_t* subkey, ScopedRegKey* key) {
  return ::RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, key->receive(), nullptr) ==
         ERROR_SUCCESS;
}

}  // namespace

IEFeatureControl* IEFeatureControl::Instance() {
  // Built on the first call and destroyed at process exit; the language makes that first
  // construction thread-safe.
  static IEFeatureControl instance;
  return &instance;
}

// The two keys stay open to the end: the registry hooks use them until the
// process is gone.
IEFeatureControl::~IEFeatureControl() = default;

std::wstring IEFeatureControl::ProgramFileName() {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result equal to MAX_PATH means the path was cut off, and its last part would be a wrong
  // name.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring full(path, n);
  size_t slash = full.find_last_of(L"\\/");
  // "C:\App\host.exe" gives "host.exe"; the + 1 skips the separator.
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

bool IEFeatureControl::Init(bool write_settings) {
  // A stored number the engine does not know (a mode 1 that an older
  // extension sent for "on") is no document mode: the default goes over it.
  emulation_ = kDefaultEmulation;
  DWORD stored = 0;
  if (ReadBrowserEmulation(&stored) && IsKnownEmulation(stored)) emulation_ = stored;
  ie_major_version_ = GetIEMajorVersion();

  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kMainKeyPath, 0, kReadWrite, &main_key_) != ERROR_SUCCESS) {
    main_key_ = nullptr;
  }
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kFeatureControlPath, 0, kReadWrite, &feature_root_) != ERROR_SUCCESS) {
    feature_root_ = nullptr;
  }
  InstallRegistryHooks(main_key_, feature_root_);
  EnableProcessFeatures();

  ScopedRegKey root;
  if (write_settings && CreateKeyForWriting(HKEY_CURRENT_USER, kFeatureControlPath, &root))
    WriteFeatureTable(root.get(), ie_major_version_, emulation_);
  return true;
}

void IEFeatureControl::EnableProcessFeatures() {
  using SetFeatureFn = HRESULT(WINAPI*)(int feature, DWORD flags, BOOL enable);
  HMODULE urlmon = LoadSystemLibrary(L"urlmon.dll");
  // Without the library or the export the process features stay as they are, and Init carries on.
  if (!urlmon) return;
  auto set_feature = reinterpret_cast<SetFeatureFn>(
      reinterpret_cast<void*>(::GetProcAddress(urlmon, "CoInternetSetFeatureEnabled")));
  if (!set_feature) return;
  for (int feature : kProcessFeatures) set_feature(feature, kSetFeatureOnProcess, TRUE);
}

bool IEFeatureControl::ReadBrowserEmulation(DWORD* value) {
  return ReadEmulationValue(HKEY_CURRENT_USER, kBrowserEmulationPath, value);
}

bool IEFeatureControl::SetBrowserEmulation(DWORD value) {
  return StoreEmulationValue(HKEY_CURRENT_USER, kBrowserEmulationPath, value);
}

void IEFeatureControl::EnsureBrowserEmulationKey() {
  ScopedRegKey key;
  CreateKeyForWriting(HKEY_CURRENT_USER, kBrowserEmulationPath, &key);
}

bool IEFeatureControl::ReadEmulationValue(HKEY root, const wchar_t* subkey, DWORD* value) {
  if (!value) return false;
  ScopedRegKey key;
  if (::RegOpenKeyExW(root, subkey, 0, kReadWrite, key.receive()) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof(data);
  LONG status = ::RegQueryValueExW(key.get(), ProgramFileName().c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(&data), &size);
  // The query also succeeds for other types of four bytes or fewer, so the type is checked before
  // the data is used.
  if (status != ERROR_SUCCESS || type != REG_DWORD) return false;
  *value = data;
  return true;
}

bool IEFeatureControl::StoreEmulationValue(HKEY root, const wchar_t* subkey, DWORD value) {
  ScopedRegKey key;
  if (!CreateKeyForWriting(root, subkey, &key)) return false;
  SetDword(key.get(), kIExplore, value);
  // Only the write under the program's own name decides the result; the iexplore.exe copy is not
  // checked.
  return SetDword(key.get(), ProgramFileName().c_str(), value) == ERROR_SUCCESS;
}

void IEFeatureControl::WriteFeature(HKEY root, const wchar_t* feature, DWORD value) {
  ScopedRegKey key;
  if (!CreateKeyForWriting(root, feature, &key)) return;
  SetDword(key.get(), ProgramFileName().c_str(), value);
  SetDword(key.get(), kIExplore, value);
}

// Each setting becomes a subkey holding two values, so the 36 settings of version 11 make 72
// writes. From version 8 on the first is the emulation value, so a first run stores the default
// and the next Init reads it back.
void IEFeatureControl::WriteFeatureTable(HKEY root, int ie_major, DWORD emulation) {
  for (const FeatureSetting& setting : FeatureSettingsFor(ie_major, emulation)) {
    WriteFeature(root, Utf8ToWide(setting.name).c_str(), setting.value);
  }
}
