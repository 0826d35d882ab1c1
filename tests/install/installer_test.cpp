// Installer mode through the real executable, started by hand as a person
// would: the message box is read and closed, then the install folder, the
// manifest bytes and the registry key are checked.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/install/install_env.h"
#include "tools/host_client/host_process.h"
#include "util/file_ops.h"

namespace {

const DWORD kMarkerTime = 12345;  // a last_update_time no installation writes

class InstallerMode : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveInstallation();
    built_ = FilePath(QuillentExePath());
    built_digest_ = DigestOf(built_);
    ASSERT_EQ(built_digest_.size(), 32u);
  }
  void TearDown() override { RemoveInstallation(); }

  // Runs the built executable in installer mode and expects success.
  void InstallSucceeds(const std::wstring& exe = L"", const std::wstring& args = L"") {
    InstallerRun run = RunInstaller(exe.empty() ? built_.value() : exe, args);
    ASSERT_TRUE(run.box_shown) << "no message box";
    EXPECT_EQ(run.box.caption, kSuccessCaption);
    EXPECT_EQ(run.box.text, kSuccessText);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
  }

  void InstallFirst() { ASSERT_TRUE(InstallByHand(built_, kMarkerTime)); }

  void ExpectCompleteRegistration() {
    RegValue def = ReadHostValue(nullptr);
    EXPECT_EQ(def.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(def.text, ManifestFilePath().value());
    EXPECT_EQ(def.size, (def.text.size() + 1) * sizeof(wchar_t)) << "stored with its zero";
    for (const wchar_t* key : kOtherBrowserKeys) {
      RegValue other = ReadValue(key, nullptr);
      EXPECT_EQ(other.type, static_cast<DWORD>(REG_SZ)) << std::wstring(key);
      EXPECT_EQ(other.text, ManifestFilePath().value()) << std::wstring(key);
    }
    RegValue id = ReadHostValue(L"extension_id");
    EXPECT_EQ(id.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(id.text, L"aknbjelhdpcgfimoknaebhjdgplcfmie");
    RegValue version = ReadHostValue(L"version");
    EXPECT_EQ(version.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(version.text, L"2.22.0.0");
    EXPECT_EQ(ReadBytes(ManifestFilePath()), ExpectedManifest(InstalledExePath()));
    EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  }

  FilePath built_;
  std::string built_digest_;
};

TEST_F(InstallerMode, FirstRunOnACleanProfileInstallsEverything) {
  InstallSucceeds();
  EXPECT_TRUE(IsDirectory(InstallFolderPath()));
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
  ExpectCompleteRegistration();
  RegValue when = ReadHostValue(L"last_update_time");
  EXPECT_EQ(when.type, static_cast<DWORD>(REG_DWORD));
  const long long now = static_cast<long long>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>(when.number), static_cast<double>(now & 0xffffffffLL), 3600.0)
      << "seconds since 1970 UTC";
}

// Every command line that is neither the extension's nor a complete devtools
// one runs the installer and ends with 0.
class InstallerCommandLines : public InstallerMode, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(InstallerCommandLines, InstallAndExitWithZero) {
  InstallSucceeds(L"", GetParam());
  ExpectCompleteRegistration();
}

INSTANTIATE_TEST_SUITE_P(Args, InstallerCommandLines,
                         ::testing::Values(L"", L"/devtools /p:12", L"/h:3 something else"));

TEST_F(InstallerMode, SecondRunWithTheSameFileChangesNothing) {
  InstallFirst();
  // An old write time on the installed copy shows whether it is copied again
  // (a copy takes the source's time).
  HANDLE f = ::CreateFileW(InstalledExePath().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  FILETIME old = {0x3e1f0000, 0x01c0d1f0};
  ASSERT_TRUE(::SetFileTime(f, nullptr, nullptr, &old));
  ::CloseHandle(f);

  InstallSucceeds();
  EXPECT_EQ(ReadHostValue(L"last_update_time").number, kMarkerTime);
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  ASSERT_TRUE(::GetFileAttributesExW(InstalledExePath().c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, old.dwLowDateTime);
  ExpectCompleteRegistration();
}

TEST_F(InstallerMode, SameVersionOtherContentIsReplacedWithoutReinstalling) {
  InstallFirst();
  ASSERT_TRUE(WriteBytes(InstalledExePath(), "another build of the same version"));
  // An expandable string is read as the version too; the rewrite makes it a
  // plain string again.
  WriteHostString(L"version", L"2.22.0.0", REG_EXPAND_SZ);
  const std::string own_manifest = ExpectedManifest(InstalledExePath()) + "\n";
  ASSERT_TRUE(WriteBytes(ManifestFilePath(), own_manifest));

  InstallSucceeds();
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  RegValue version = ReadHostValue(L"version");
  EXPECT_EQ(version.type, static_cast<DWORD>(REG_SZ)) << "version rewritten";
  EXPECT_EQ(version.text, L"2.22.0.0");
  EXPECT_EQ(ReadHostValue(L"last_update_time").number, kMarkerTime);
  EXPECT_EQ(ReadBytes(ManifestFilePath()), own_manifest) << "manifest untouched";
  EXPECT_EQ(CountMovedAside(), 0);
}

TEST_F(InstallerMode, VersionOfAnotherTypeCountsAsMissing) {
  InstallFirst();
  ASSERT_TRUE(WriteBytes(InstalledExePath(), "old"));
  WriteHostDword(L"version", 0x02160000);
  InstallSucceeds();
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
}

TEST_F(InstallerMode, NewerInstalledVersionIsKept) {
  InstallFirst();
  ASSERT_TRUE(WriteBytes(InstalledExePath(), "a newer host"));
  WriteHostString(L"version", L"9.0.0.0");
  InstallSucceeds();
  EXPECT_EQ(ReadBytes(InstalledExePath()), "a newer host");
  EXPECT_EQ(ReadHostValue(L"version").text, L"9.0.0.0");
}

enum class Breakage { kManifestDeleted, kExecutableDeleted, kManifestWithoutPath, kManifestNotJson, kOtherBrowserMissing };

class BrokenRegistration : public InstallerMode, public ::testing::WithParamInterface<Breakage> {};

TEST_P(BrokenRegistration, GivesAFullInstallationAgain) {
  InstallFirst();
  switch (GetParam()) {
    case Breakage::kManifestDeleted:
      ASSERT_TRUE(::DeleteFileW(ManifestFilePath().c_str()));
      break;
    case Breakage::kExecutableDeleted:
      ASSERT_TRUE(::DeleteFileW(InstalledExePath().c_str()));
      break;
    case Breakage::kManifestWithoutPath:
      ASSERT_TRUE(WriteBytes(ManifestFilePath(), "{\"name\": \"com.quillent.helper\"}"));
      break;
    case Breakage::kManifestNotJson:
      ASSERT_TRUE(WriteBytes(ManifestFilePath(), "path"));
      break;
    case Breakage::kOtherBrowserMissing:  // as an older version registered
      ASSERT_EQ(::RegDeleteKeyW(HKEY_CURRENT_USER, kOtherBrowserKeys[1]), ERROR_SUCCESS);
      break;
  }
  InstallSucceeds();
  EXPECT_NE(ReadHostValue(L"last_update_time").number, kMarkerTime) << "full installation";
  ExpectCompleteRegistration();
}

INSTANTIATE_TEST_SUITE_P(Breakages, BrokenRegistration,
                         ::testing::Values(Breakage::kManifestDeleted, Breakage::kExecutableDeleted,
                                           Breakage::kManifestWithoutPath, Breakage::kManifestNotJson,
                                           Breakage::kOtherBrowserMissing));

TEST_F(InstallerMode, RunningInstalledCopyIsMovedAsideAndReplaced) {
  InstallFirst();
  WriteHostString(L"version", L"2.21.0.0");
  HostProcess running;
  ASSERT_TRUE(running.Start(InstalledExePath().value(), L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"));
  ASSERT_TRUE(running.Send(R"({"action":"host_ping","session_id":1})"));
  std::string reply;
  ASSERT_TRUE(running.Receive(&reply));
  ASSERT_FALSE(::DeleteFileW(InstalledExePath().c_str())) << "a running program's file cannot be deleted";

  InstallSucceeds();
  EXPECT_EQ(CountMovedAside(), 1) << ListInstallFolder();
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
  // The moved program keeps running.
  ASSERT_TRUE(running.Send(R"({"action":"host_ping","session_id":2})"));
  ASSERT_TRUE(running.Receive(&reply));
  EXPECT_EQ(JsonMember(reply, "session_id"), "2");
  running.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(running.Wait(30000, &code));
}

// The installed copy itself, started by hand while its registration is
// missing, is both source and target of the copy: it must be left in place
// and the registration completed.
TEST_F(InstallerMode, InstalledCopyStartedByHandCompletesItsRegistration) {
  InstallFirst();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kHostKey);
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kHostKey);
  ASSERT_TRUE(::DeleteFileW(ManifestFilePath().c_str()));

  InstallSucceeds(InstalledExePath().value());
  ExpectCompleteRegistration();
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe") << "nothing moved aside";
}

struct FailureCase {
  const char* name;
  const wchar_t* text;
};

class InstallerFailures : public InstallerMode, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallerFailures, ShowTheErrorCode) {
  const std::string name = GetParam().name;
  if (name == "FolderCannotBeMade") {
    // A file where the install folder belongs.
    ASSERT_TRUE(WriteBytes(InstallFolderPath(), "in the way"));
  } else {
    // A folder where the manifest belongs: it exists, but was not written.
    ASSERT_TRUE(CreateDirectories(ManifestFilePath().Join(L"inside")));
  }
  InstallerRun run = RunInstaller(built_.value());
  ::DeleteFileW(InstallFolderPath().c_str());
  ASSERT_TRUE(run.box_shown);
  EXPECT_EQ(run.box.caption, L"Install Error!");
  EXPECT_EQ(run.box.text, GetParam().text);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  if (name == "ManifestNotWritten") {
    EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_) << "earlier steps stay done";
    EXPECT_FALSE(ReadHostValue(nullptr).present) << "the key is not pointed at it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, InstallerFailures,
    ::testing::Values(FailureCase{"FolderCannotBeMade", L"Sorry, the installation failed with error code: 1"},
                      FailureCase{"ManifestNotWritten", L"Sorry, the installation failed with error code: 4"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A manifest too large to read into memory counts as unreadable: the host
// is installed again instead of the installer ending without a word.
TEST_F(InstallerMode, ManifestTooLargeToReadGivesAFullInstallationAgain) {
  InstallFirst();
  HANDLE f = ::CreateFileW(ManifestFilePath().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = 3LL << 30;  // more than a 32-bit process can hold
  EXPECT_TRUE(::SetFilePointerEx(f, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(f));
  ::CloseHandle(f);
  InstallSucceeds();
  EXPECT_NE(ReadHostValue(L"last_update_time").number, kMarkerTime) << "full installation";
  ExpectCompleteRegistration();
}

}  // namespace
