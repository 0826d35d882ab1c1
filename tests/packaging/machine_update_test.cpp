// host_update in a host that runs from the per-machine package's folder:
// nothing is written anywhere and the answer is "machine". Wine does not
// keep a user out of Program Files, so the host must know by itself: the
// folder the package recorded under HKEY_LOCAL_MACHINE is its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "tools/host_client/host_process.h"
#include "util/file_ops.h"

namespace {

const wchar_t kMachineKey[] = L"Software\\quillent\\Machine";
const wchar_t kUserHostKey[] = L"Software\\Google\\Chrome\\NativeMessagingHosts\\com.quillent.helper";

FilePath TempFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, path);
  return FilePath(path).StripTrailingSeparators();
}

FilePath UserInstallFolder() {
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return FilePath(path).Join(L"quillent");
}

// Removes what the test later looks for, so that a registration or folder left by an earlier run
// cannot pass for the work of this case's host.
void RemoveUserInstallation() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kUserHostKey);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kUserHostKey);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\quillent");
  DeletePath(UserInstallFolder(), true);
}

// Replaces whatever was recorded before; a null folder leaves no record at all, which is the
// kNothing case.
void RecordMachineFolder(const std::wstring* folder) {
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMachineKey);
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kMachineKey);
  if (!folder) return;
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(key, L"InstallFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder->c_str()),
                   static_cast<DWORD>((folder->size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

// File names joined in the finder's order: two listings differ when a file was added, removed or
// renamed between them.
std::wstring Listing(const FilePath& folder) {
  std::wstring names;
  FileFinder finder(folder, false, FileFinder::kFiles, L"*");
  for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) names += p.FileName().value() + L" ";
  return names;
}

struct Case {
  const char* name;
  // What the package recorded, from the host's folder.
  enum { kNothing, kSame, kOtherCaseWithSeparator, kAnotherFolder } recorded;
  // True expects the refusal and no per-user traces; false expects "-1" together with the per-user
  // key and folder.
  bool machine;
};

class MachineUpdate : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    folder_ = TempFolder().Join(L"quillent-machine-" + std::to_wstring(::GetCurrentProcessId()));
    DeletePath(folder_, true);
    ASSERT_TRUE(CreateDirectories(folder_));
    exe_ = folder_.Join(L"quillent.exe");
    // The host runs from a copy, so its own folder is one the test can record or leave unrecorded
    // at will.
    ASSERT_TRUE(::CopyFileW(QuillentExePath().c_str(), exe_.c_str(), FALSE));
    RemoveUserInstallation();
  }
  void TearDown() override {
    // The record is machine-wide and outlives the process, so it must go before another test
    // starts a host.
    RecordMachineFolder(nullptr);
    RemoveUserInstallation();
    DeletePath(folder_, true);
  }

  FilePath folder_;
  FilePath exe_;
};

TEST_P(MachineUpdate, OnlyTheRecordedFolderRefusesTheUpdate) {
  const Case& c = GetParam();
  // kSame uses this value unchanged; the branches below alter it for the other cases.
  std::wstring recorded = folder_.value();
  if (c.recorded == Case::kOtherCaseWithSeparator) {
    for (auto& ch : recorded) ch = static_cast<wchar_t>(::towupper(ch));
    recorded += L"\\";
  } else if (c.recorded == Case::kAnotherFolder) {
    // The other folder's name begins with the host's whole path, so a comparison by prefix alone
    // would wrongly take it for a match.
    recorded += L"-other";
  }
  // Must come before the host starts, so that the record is in place whenever the host reads it.
  RecordMachineFolder(c.recorded == Case::kNothing ? nullptr : &recorded);
  const std::wstring before = Listing(folder_);

  HostProcess host;
  ASSERT_TRUE(host.Start(exe_.value(), L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"));
  // Any payload: a per-machine host looks at none.
  ASSERT_TRUE(host.Send(R"({"action":"host_update","session_id":31,"file_content":"TVqQAAMAAAAEAAAA",)"
                        R"("md5":"7341d9e7b06513d23b1e38848f039c7b","version":"2.99.0.0"})"));
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply, 30000)) << "no answer to host_update";
  EXPECT_EQ(JsonMember(reply, "session_id"), "31");
  EXPECT_EQ(JsonMember(reply, "ret"), c.machine ? "machine" : "-1") << reply;
  // The end of input lets the host finish; waiting for its exit means the checks below see
  // everything it wrote.
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));

  EXPECT_EQ(Listing(folder_), before) << "the host's own folder";
  // A host of a per-user installation registers itself first; one of the
  // package must not.
  HKEY key = nullptr;
  bool user_key = ::RegOpenKeyExW(HKEY_CURRENT_USER, kUserHostKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key) ::RegCloseKey(key);
  // Both per-user traces are checked in either direction: absent for a machine host, present
  // otherwise, which shows that the absence is not just a host that never registers.
  EXPECT_EQ(user_key, !c.machine) << "per-user registration";
  EXPECT_EQ(PathExists(UserInstallFolder()), !c.machine) << UserInstallFolder().value();
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Folders, MachineUpdate,
                         ::testing::Values(Case{"Recorded", Case::kSame, true},
                                           Case{"RecordedInOtherCaseWithSeparator", Case::kOtherCaseWithSeparator, true},
                                           Case{"AnotherFolderRecorded", Case::kAnotherFolder, false},
                                           Case{"NothingRecorded", Case::kNothing, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
