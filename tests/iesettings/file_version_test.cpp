// Reading product versions from version resources: the translation pair,
// the user's language and code page 1252 as fall-backs, and the engine's
// major version on this machine.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "devtools/ie_version.h"
#include "iesettings/hook_export.h"
#include "util/file_version.h"
#include "util/system_library.h"

namespace {

// Builds the path of a fixture library next to the test binary, so the working directory does not
// matter. With the binary in C:\t\, "user_lang" gives C:\t\version_user_lang.dll.
std::wstring FixturePath(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  // Keeps the backslash: find_last_of gives its index, and one more is the length that includes
  // it.
  dir.resize(dir.find_last_of(L'\\') + 1);
  return dir + L"version_" + name + L".dll";
}

// A major of 0 goes with an empty text as well as with one that does not start with a digit, such
// as "beta".
struct VersionCase {
  const wchar_t* fixture;
  const wchar_t* product_version;
  int major;
};

class ProductVersionTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ProductVersionTable, ReadsWhereverTheFourTriesFindIt) {
  const VersionCase& c = GetParam();
  // Two fixtures store the string under en-US, to be found as the user's
  // default language.
  if (std::wstring(c.fixture).find(L"user_lang") == 0 && ::GetUserDefaultLangID() != 0x0409) {
    // A find result of 0 means the fixture's name starts with user_lang, which holds for user_lang
    // and user_lang_1252 but not for lang_1252.
    GTEST_SKIP() << "the user's default language is not en-US here";
  }
  std::wstring path = FixturePath(c.fixture);
  std::unique_ptr<FileVersionInfo> info = FileVersionInfo::Create(path.c_str());
  ASSERT_TRUE(info);
  // The text and the number are checked through separate calls: GetFileMajorVersion takes the path
  // and does not use the object made above.
  EXPECT_EQ(info->GetProductVersion(), c.product_version);
  EXPECT_EQ(GetFileMajorVersion(path.c_str()), c.major);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ProductVersionTable,
                         ::testing::Values(VersionCase{L"first_pair", L"11.00.19041.1", 11},
                                           VersionCase{L"user_lang", L"10.0.0", 10},
                                           VersionCase{L"lang_1252", L"9.0.1", 9},
                                           VersionCase{L"user_lang_1252", L"8.1", 8},
                                           VersionCase{L"elsewhere", L"", 0},
                                           VersionCase{L"not_numeric", L"beta", 0}));

TEST(FileVersionInfo, KeepsTheFirstTranslationPairAndTheFixedPart) {
  std::unique_ptr<FileVersionInfo> info = FileVersionInfo::Create(FixturePath(L"lang_1252").c_str());
  ASSERT_TRUE(info);
  // The pair is reported as the resource's translation entry gives it, even though this fixture's
  // strings are found through a fall-back.
  EXPECT_EQ(info->language(), 0x0415);
  EXPECT_EQ(info->code_page(), 1200);
  ASSERT_NE(info->fixed_file_info(), nullptr);
  // The high word is the major and the low word the minor number, so 0x00010002 is file version
  // 1.2.
  EXPECT_EQ(info->fixed_file_info()->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(info->GetStringValue(L"FileDescription"), L"version fixture");
}

TEST(FileVersionInfo, FilesWithoutAResourceGiveNothing) {
  EXPECT_FALSE(FileVersionInfo::Create(L"C:\\no\\such\\file.dll"));
  // A null path is refused in the same way as a missing file, with an empty pointer.
  EXPECT_FALSE(FileVersionInfo::Create(nullptr));
  EXPECT_EQ(GetFileMajorVersion(L"C:\\no\\such\\file.dll"), 0);
}

TEST(LeadingVersionNumber, TakesOnlyTheLeadingDigits) {
  EXPECT_EQ(LeadingVersionNumber(L"11.00.19041.1"), 11);
  EXPECT_EQ(LeadingVersionNumber(L"6.0.2800.1106"), 6);
  EXPECT_EQ(LeadingVersionNumber(L"v11"), 0);
  EXPECT_EQ(LeadingVersionNumber(L""), 0);
  // Twenty nines do not fit an int; the result is then 0, the same as for text without leading
  // digits, not a wrapped or clamped number.
  EXPECT_EQ(LeadingVersionNumber(L"99999999999999999999"), 0);
}

// The engine's major version read another way than the program reads it:
// from the fixed part of mshtml.dll's version resource, not its
// "ProductVersion" text.
int FixedProductMajorVersion(const std::wstring& path) {
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
  HMODULE version = LoadSystemLibrary(L"version.dll");
  // Every failure returns -1, so the callers' check for a number above 0 catches it.
  if (!version) return -1;
  // The cast goes through void* because compilers may warn about a direct cast between unlike
  // function pointer types.
  auto size = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(::GetProcAddress(version, "GetFileVersionInfoSizeW")));
  auto info = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(::GetProcAddress(version, "GetFileVersionInfoW")));
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(::GetProcAddress(version, "VerQueryValueW")));
  DWORD ignored = 0;
  DWORD bytes = size ? size(path.c_str(), &ignored) : 0;
  if (!bytes || !info || !query) return -1;
  std::vector<BYTE> block(bytes);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query returns a pointer into the block, so it is good only while the vector lives. The
  // sub-block "\\" names the fixed part.
  if (!info(path.c_str(), 0, bytes, block.data()) ||
      !query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed)
    return -1;
  // The major number is the high word: 6.0 is stored as 0x00060000 and gives 6.
  return HIWORD(fixed->dwProductVersionMS);
}

// Counts the version-resource reads of the whole process.
using VersionSizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
// Receives the way to the original function when the hook is installed. The replacement calls
// through it; calling the export by name would lead back into the replacement.
VersionSizeFn g_version_size = nullptr;
// Atomic because the hook covers the whole process, so a call may arrive on any thread.
std::atomic<int> g_version_reads{0};
DWORD WINAPI CountingVersionSize(LPCWSTR path, LPDWORD handle) {
  ++g_version_reads;
  return g_version_size(path, handle);
}

TEST(IEMajorVersion, IsTheEngineVersionOfThisMachineAndStaysCached) {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  int expected = FixedProductMajorVersion(std::wstring(dir, n) + L"\\mshtml.dll");
  ASSERT_GT(expected, 0) << "the system's mshtml.dll carries a version (Wine's: 6.0.2800.1106)";
  // This call must come before the hook is installed: it makes sure the cache is filled, so the
  // later calls have no reason to read the file.
  EXPECT_EQ(GetIEMajorVersion(), expected);

  ASSERT_TRUE(HookExportTyped<VersionSizeFn>(LoadSystemLibrary(L"version.dll"), "GetFileVersionInfoSizeW",
                                             CountingVersionSize, &g_version_size));
  // Proves that the counter works. Without a read that is known to be counted, the zero at the end
  // could also mean that the hook never took effect.
  ASSERT_GT(FixedProductMajorVersion(std::wstring(dir, n) + L"\\mshtml.dll"), 0);
  ASSERT_GT(g_version_reads.load(), 0) << "the count sees version reads";
  // Drops the reads made by the check above, so that what is counted next belongs to
  // GetIEMajorVersion alone.
  g_version_reads = 0;
  EXPECT_EQ(GetIEMajorVersion(), expected);
  EXPECT_EQ(GetIEMajorVersion(), expected);
  EXPECT_EQ(g_version_reads.load(), 0) << "the version was read again instead of taken from the cache";
}

}  // namespace
