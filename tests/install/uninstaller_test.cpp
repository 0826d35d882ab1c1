// Removal for the current user through the real executable: the entry the
// installer writes in the list of installed programs, and "/uninstall",
// started as a person starts it (by hand, or through that entry's command).
#include <gtest/gtest.h>

#include "tests/install/install_env.h"
#include "tools/host_client/host_process.h"
#include "util/file_ops.h"

namespace {

const wchar_t kRemovedCaption[] = L"Uninstall Complete!";
const wchar_t kRemovedText[] = L"quillent has been removed for the current user";
const wchar_t kNothingCaption[] = L"Uninstall";
const wchar_t kNothingText[] = L"quillent is not installed for the current user: there was nothing to remove";

bool KeyPresent(const wchar_t* path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveInstallation();
    built_ = FilePath(QuillentExePath());
  }
  void TearDown() override { RemoveInstallation(); }

  // Runs `exe` with `args` and expects its box and exit code 0.
  void ShowsBox(const std::wstring& exe, const std::wstring& args, const wchar_t* caption, const wchar_t* text) {
    InstallerRun run = RunInstaller(exe, args);
    ASSERT_TRUE(run.box_shown) << "no message box for " << std::string(args.begin(), args.end());
    EXPECT_EQ(run.box.caption, caption);
    EXPECT_EQ(run.box.text, text);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
  }

  void Install() {
    ShowsBox(built_.value(), L"", kSuccessCaption, kSuccessText);
    ASSERT_TRUE(KeyPresent(kHostKey));
  }

  void ExpectEntry() {
    struct {
      const wchar_t* name;
      std::wstring text;
    } strings[] = {
        {L"DisplayName", L"quillent"},
        {L"DisplayVersion", L"2.22.0.0"},
        {L"Publisher", L"quillent"},
        {L"InstallLocation", InstallFolderPath().value()},
        {L"DisplayIcon", InstalledExePath().value()},
        {L"UninstallString", L"\"" + InstalledExePath().value() + L"\" /uninstall"},
    };
    for (const auto& s : strings) {
      RegValue v = ReadValue(kUninstallEntryKey, s.name);
      EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ)) << std::wstring(s.name);
      EXPECT_EQ(v.text, s.text) << std::wstring(s.name);
    }
    for (const wchar_t* name : {L"NoModify", L"NoRepair"}) {
      RegValue v = ReadValue(kUninstallEntryKey, name);
      EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD)) << std::wstring(name);
      EXPECT_EQ(v.number, 1u) << std::wstring(name);
    }
  }

  void ExpectNothingLeft() {
    EXPECT_FALSE(KeyPresent(kHostKey)) << "native-messaging key";
    for (const wchar_t* key : kOtherBrowserKeys) EXPECT_FALSE(KeyPresent(key)) << std::wstring(key);
    EXPECT_FALSE(KeyPresent(kUninstallEntryKey)) << "uninstall entry";
    EXPECT_FALSE(PathExists(ManifestFilePath())) << "manifest";
    EXPECT_FALSE(PathExists(InstalledExePath())) << "installed executable";
  }

  FilePath built_;
};

TEST_F(Uninstall, InstallationRegistersTheEntryThatRunsTheInstalledCopy) {
  Install();
  ExpectEntry();
}

TEST_F(Uninstall, RemovesEverythingThenFindsNothingAndInstallingAgainWorks) {
  Install();
  // A leftover of an earlier update goes too.
  ASSERT_TRUE(WriteBytes(FilePath(InstalledExePath().value() + L"1234"), "old"));
  ShowsBox(built_.value(), L"/uninstall", kRemovedCaption, kRemovedText);
  ExpectNothingLeft();
  EXPECT_FALSE(PathExists(InstallFolderPath())) << ListInstallFolder();

  ShowsBox(built_.value(), L"/uninstall", kNothingCaption, kNothingText);
  ExpectNothingLeft();

  Install();
  ExpectEntry();
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
  EXPECT_EQ(ReadBytes(ManifestFilePath()), ExpectedManifest(InstalledExePath()));
}

// The entry's own command: the installed copy removes itself. A running
// program's file cannot be deleted, so it is moved aside, as the self-update
// does, and only that file is left.
TEST_F(Uninstall, TheEntrysCommandMovesTheRunningCopyAside) {
  Install();
  RegValue command = ReadValue(kUninstallEntryKey, L"UninstallString");
  ASSERT_EQ(command.text.rfind(L" /uninstall"), command.text.size() - 11);
  ShowsBox(InstalledExePath().value(), L"/uninstall", kRemovedCaption, kRemovedText);
  ExpectNothingLeft();
  EXPECT_EQ(CountMovedAside(), 1) << ListInstallFolder();
}

// Removal that cannot finish keeps the entry, so it can be started again.
TEST_F(Uninstall, AManifestThatCannotBeDeletedKeepsTheEntry) {
  Install();
  ASSERT_TRUE(::DeleteFileW(ManifestFilePath().c_str()));
  ASSERT_TRUE(CreateDirectories(ManifestFilePath().Join(L"inside")));
  ShowsBox(built_.value(), L"/uninstall", L"Uninstall Error!", L"Sorry, the removal failed with error code: 12");
  EXPECT_FALSE(KeyPresent(kHostKey)) << "the browser no longer finds the host";
  EXPECT_TRUE(KeyPresent(kUninstallEntryKey));
  DeletePath(ManifestFilePath(), true);
}

// An installed program that can be neither deleted nor moved aside (open
// elsewhere without delete sharing) is not reported as removed.
TEST_F(Uninstall, AnInstalledFileThatCannotGoKeepsTheEntry) {
  Install();
  HANDLE held = ::CreateFileW(InstalledExePath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ShowsBox(built_.value(), L"/uninstall", L"Uninstall Error!", L"Sorry, the removal failed with error code: 13");
  ::CloseHandle(held);
  EXPECT_TRUE(PathExists(InstalledExePath()));
  EXPECT_TRUE(KeyPresent(kUninstallEntryKey)) << "the removal can be started again";
  EXPECT_EQ(CountMovedAside(), 0) << ListInstallFolder();
}

}  // namespace
