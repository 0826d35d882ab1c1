// Removal for the current user through the real executable: the entry the
// installer writes in the list of installed programs, and "/uninstall",
// started as a person starts it (by hand, or through that entry's command).
#include <gtest/gtest.h>

#include <set>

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
    LocalAppDataMoved::Repair();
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

// Files of the temporary folder.
std::set<std::wstring> TempFiles() {
  std::set<std::wstring> names;
  FileFinder finder(TempFolderPath(), false, FileFinder::kFiles, L"");
  for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) names.insert(p.value());
  return names;
}

// The entry's own command: the installed copy removes itself. A running
// program's file cannot be deleted, so it is moved aside and left to a
// copy of the program in the temporary folder, which deletes it (and the
// folder) once the removal has ended; that copy's own file goes as it
// ends (delete-on-close). Deleting at the next boot is no way here:
// Windows refuses MOVEFILE_DELAY_UNTIL_REBOOT to a per-user program, and
// Wine accepts it but acts only when the prefix boots again.
TEST_F(Uninstall, TheEntrysCommandLeavesNothing) {
  Install();
  RegValue command = ReadValue(kUninstallEntryKey, L"UninstallString");
  ASSERT_EQ(command.text.rfind(L" /uninstall"), command.text.size() - 11);
  const std::set<std::wstring> temp_before = TempFiles();
  ShowsBox(InstalledExePath().value(), L"/uninstall", kRemovedCaption, kRemovedText);
  ExpectNothingLeft();
  const DWORD start = ::GetTickCount();
  while ((PathExists(InstallFolderPath()) || TempFiles() != temp_before) && ::GetTickCount() - start < 20000)
    ::Sleep(100);
  EXPECT_FALSE(PathExists(InstallFolderPath())) << ListInstallFolder();
  EXPECT_EQ(TempFiles(), temp_before) << "the helper's copy is left";
}

// A profile folder so long that the manifest's path reaches the limit of
// the file helpers while the program's does not: the installation refuses
// at once and makes nothing. An installation made there anyway (by a
// version that did not refuse) is still removed whole.
TEST_F(Uninstall, WhatCannotBeRemovedIsNeverInstalled) {
  const FilePath base = TempFolderPath().Join(L"long");
  const size_t tail = std::wstring(L"\\quillent\\quillent.exe").size();
  for (size_t exe_length : {248u, 252u}) {
    SCOPED_TRACE(exe_length);
    const std::wstring appdata = base.value() + L"\\" + std::wstring(exe_length - tail - base.length() - 1, L'a');
    ASSERT_TRUE(CreateDirectories(FilePath(appdata)));
    {
      LocalAppDataMoved moved(appdata);
      ASSERT_EQ(InstalledExePath().length(), exe_length) << "the profile's folder did not move";
      // What a failed run of an older version left there.
      ::DeleteFileW((L"\\\\?\\" + ManifestFilePath().value()).c_str());
      DeletePath(InstallFolderPath(), true);
      ASSERT_GE(ManifestFilePath().length(), 260u);
      ShowsBox(built_.value(), L"", L"Install Error!", L"Sorry, the installation failed with error code: 2");
      EXPECT_FALSE(PathExists(InstallFolderPath()));
      EXPECT_FALSE(KeyPresent(kHostKey));
      EXPECT_FALSE(KeyPresent(kUninstallEntryKey));

      ASSERT_TRUE(InstallByHand(built_, 1));
      ASSERT_TRUE(PathExists(ManifestFilePath()));
      ShowsBox(built_.value(), L"/uninstall", kRemovedCaption, kRemovedText);
      ExpectNothingLeft();
      EXPECT_FALSE(PathExists(InstallFolderPath())) << ListInstallFolder();
    }
    DeletePath(base, true);
  }
  LocalAppDataMoved::Repair();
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
