// The feature settings start-up writes for the engine version the program
// sees, through the real executable: a first start on a machine without the
// program's keys, and a later start that finds them.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>

#include "tests/devtools/system_files.h"
#include "tests/iehost/fake_host.h"

namespace {

const wchar_t kProgramKey[] = L"Software\\quillent";
const wchar_t kRoot[] = L"Software\\quillent\\Main\\FeatureControl";

std::wstring Feature(const wchar_t* name) { return std::wstring(kRoot) + L"\\" + name; }

bool ReadValue(const std::wstring& key, const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(*value), type = 0;
  return ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, value, &size) ==
             ERROR_SUCCESS && type == REG_DWORD;
}

void WriteValue(const std::wstring& key, const wchar_t* name, DWORD value) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_DWORD, &value, sizeof(value));
}

DWORD SubkeyCount(const wchar_t* key) {
  HKEY open = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &open) != ERROR_SUCCESS) return 0;
  DWORD count = 0;
  ::RegQueryInfoKeyW(open, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
  ::RegCloseKey(open);
  return count;
}

// One start of the host with a frame; what the hook probe saw inside.
std::string RunHostAndProbe() {
  FakeHost h;
  if (!h.Start() || h.Create() != 1) return "no frame";
  std::string probe = "Z:" QUILLENT_HOOK_PROBE;
  for (char& c : probe)
    if (c == '/') c = '\\';
  std::string seen = h.fake.Command({"calldll", probe, "FeatureOpenIsRedirected", ""});
  if (!h.CloseAll({1})) return "did not end";
  return seen;
}

struct VersionCase {
  const char* name;
  const char* mshtml;    // the file that stands as the system folder's mshtml.dll
  const char* iexplore;  // the file that stands as Internet Explorer's iexplore.exe; null: as it is
  DWORD features;
  bool ignore_zone;  // written for 11 only
  bool gpu;          // a row of the block for 9 and above
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

std::wstring ProgramFilesPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  ::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE);
  return std::wstring(folder) + L"\\" + name;
}

// Internet Explorer's iexplore.exe for the programs this test starts, read
// from the file that is there rather than taken for Wine's own.
class BrowserOfVersion {
 public:
  explicit BrowserOfVersion(const std::wstring& version_file)
      : file_(ProgramFilesPath(L"Internet Explorer\\iexplore.exe"), version_file),
        native_(L"quillent.exe", L"iexplore.exe") {}
  bool ok() const { return file_.ok(); }

 private:
  PlacedFile file_;
  DllOverride native_;
};

class StartupFeatures : public ::testing::TestWithParam<VersionCase> {};

TEST_P(StartupFeatures, WrittenForTheEngineAndTheStoredModeKept) {
  const VersionCase& c = GetParam();
  EngineOfVersion engine(WinePath(c.mshtml));
  ASSERT_TRUE(engine.ok());
  std::unique_ptr<BrowserOfVersion> browser;
  if (c.iexplore) {
    browser.reset(new BrowserOfVersion(WinePath(c.iexplore)));
    ASSERT_TRUE(browser->ok());
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);

  // First start: nothing of the program's was there, so feature opens of
  // the engine are not redirected yet; the whole table gets written.
  EXPECT_EQ(RunHostAndProbe(), "ok\t0") << "the root did not exist when the hooks went in";
  EXPECT_EQ(SubkeyCount(kRoot), c.features);
  DWORD value = 0;
  ASSERT_TRUE(ReadValue(Feature(L"FEATURE_BROWSER_EMULATION"), L"quillent.exe", &value));
  EXPECT_EQ(value, 7000u);
  ASSERT_TRUE(ReadValue(Feature(L"FEATURE_BROWSER_EMULATION"), L"iexplore.exe", &value));
  EXPECT_EQ(value, 7000u);
  EXPECT_EQ(ReadValue(Feature(L"FEATURE_IGNORE_ZONE_WHEN_CONSTRUCTING_SECURITYID"), L"quillent.exe", &value),
            c.ignore_zone);
  EXPECT_EQ(ReadValue(Feature(L"FEATURE_GPU_RENDERING"), L"quillent.exe", &value), c.gpu);

  // The extension chose a mode; someone changed a feature value.
  WriteValue(Feature(L"FEATURE_BROWSER_EMULATION"), L"quillent.exe", 11001);
  WriteValue(Feature(L"FEATURE_BROWSER_EMULATION"), L"iexplore.exe", 11001);
  WriteValue(Feature(L"FEATURE_XSSFILTER"), L"quillent.exe", 0);

  // Next start: the engine's feature opens go to the program's root, the
  // mode is kept and every other value is written again.
  EXPECT_EQ(RunHostAndProbe(), "ok\t1") << "the hooks redirect feature opens to the program's root";
  ASSERT_TRUE(ReadValue(Feature(L"FEATURE_BROWSER_EMULATION"), L"quillent.exe", &value));
  EXPECT_EQ(value, 11001u) << "the stored mode is not overwritten";
  ASSERT_TRUE(ReadValue(Feature(L"FEATURE_BROWSER_EMULATION"), L"iexplore.exe", &value));
  EXPECT_EQ(value, 11001u);
  ASSERT_TRUE(ReadValue(Feature(L"FEATURE_XSSFILTER"), L"quillent.exe", &value));
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(SubkeyCount(kRoot), c.features);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);
}

INSTANTIATE_TEST_SUITE_P(Engines, StartupFeatures,
                         ::testing::Values(VersionCase{"Engine11", QUILLENT_IE11_DLL, nullptr, 36, true, true},
                                           VersionCase{"Engine8", QUILLENT_IE8_DLL, nullptr, 28, false, false},
                                           // An engine without a version: iexplore.exe's decides.
                                           VersionCase{"Browser11", QUILLENT_HOOK_PROBE, QUILLENT_IE11_DLL, 36,
                                                       true, true}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

}  // namespace
