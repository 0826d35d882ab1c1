// Replacing a file as the installer and the self-update do, in a scratch
// folder: whatever fails, the old file is never lost.
#include <gtest/gtest.h>

#include "install/host_installer.h"
#include "util/file_ops.h"

namespace {

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FilePath temp;
    ASSERT_TRUE(CreateTempFile(&temp));
    ::DeleteFileW(temp.c_str());
    dir_ = FilePath(temp.value() + L".r");
    ASSERT_TRUE(CreateDirectories(dir_));
    Put(L"new.exe", "new program");
    Put(L"quillent.exe", "old program");
  }
  void TearDown() override { DeletePath(dir_, true); }

  FilePath At(const wchar_t* name) const { return dir_.Join(name); }
  void Put(const wchar_t* name, const std::string& bytes) {
    ASSERT_EQ(WriteWholeFile(At(name), bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  std::string Read(const wchar_t* name) const {
    std::string bytes;
    return ReadWholeFile(At(name), &bytes) ? bytes : "<missing>";
  }
  int FilesInFolder() const {
    int n = 0;
    FileFinder finder(dir_, false, FileFinder::kFiles, L"");
    for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) ++n;
    return n;
  }

  HostInstaller installer_;
  FilePath dir_;
};

TEST_F(ReplaceFileTest, ReplacesAndLeavesNothingAside) {
  EXPECT_TRUE(installer_.ReplaceFile(At(L"new.exe"), At(L"quillent.exe")));
  EXPECT_EQ(Read(L"quillent.exe"), "new program");
  EXPECT_EQ(FilesInFolder(), 2);
  ASSERT_TRUE(::DeleteFileW(At(L"quillent.exe").c_str()));
  EXPECT_TRUE(installer_.ReplaceFile(At(L"new.exe"), At(L"quillent.exe"))) << "no target yet";
  EXPECT_EQ(Read(L"quillent.exe"), "new program");
}

TEST_F(ReplaceFileTest, UnreadableSourceKeepsTheOldFile) {
  HANDLE exclusive = ::CreateFileW(At(L"new.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(installer_.ReplaceFile(At(L"new.exe"), At(L"quillent.exe")));
  ::CloseHandle(exclusive);
  EXPECT_EQ(Read(L"quillent.exe"), "old program");
  EXPECT_EQ(FilesInFolder(), 2) << "moved back, nothing left aside";
}

TEST_F(ReplaceFileTest, MissingSourceKeepsTheOldFile) {
  EXPECT_FALSE(installer_.ReplaceFile(At(L"gone.exe"), At(L"quillent.exe")));
  EXPECT_EQ(Read(L"quillent.exe"), "old program");
  EXPECT_EQ(FilesInFolder(), 2);
}

TEST_F(ReplaceFileTest, TargetThatCanNeitherMoveNorGoIsKept) {
  // Open without delete sharing: neither a rename nor a delete is allowed.
  HANDLE held = ::CreateFileW(At(L"quillent.exe").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(installer_.ReplaceFile(At(L"new.exe"), At(L"quillent.exe")));
  ::CloseHandle(held);
  EXPECT_EQ(Read(L"quillent.exe"), "old program");
}

TEST_F(ReplaceFileTest, SourceThatIsTheTargetIsLeftAlone) {
  EXPECT_TRUE(installer_.ReplaceFile(At(L"quillent.exe"), At(L"quillent.exe")));
  // The same file named with another letter case of its drive.
  std::wstring other = At(L"quillent.exe").value();
  other[0] = static_cast<wchar_t>(other[0] ^ 0x20);
  EXPECT_TRUE(installer_.ReplaceFile(FilePath(other), At(L"quillent.exe")));
  EXPECT_EQ(Read(L"quillent.exe"), "old program");
  EXPECT_EQ(FilesInFolder(), 2);
}

}  // namespace
