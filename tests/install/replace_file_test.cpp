// Replacing a file as the installer and the self-update do, in a scratch
// folder: whatever fails, the old file is never lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install/held_file.h"
#include "install/host_installer.h"
#include "install/install_places.h"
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

// A target whose names beside it would pass the path limit cannot be
// replaced: the replacement fails and the old file stays, whether the copy
// could have worked or not. The lengths come from the names the install
// code makes, not from a clock.
TEST_F(ReplaceFileTest, TargetThatCannotBeMovedAsideIsKept) {
  const std::wstring base = dir_.value() + L"\\";
  const size_t staged_suffix = NameBeside(FilePath(L""), kStagedTag, 0).length();
  for (size_t length : {kMaxPathLength - staged_suffix, kMaxPathLength - 1}) {
    SCOPED_TRACE(length);
    ASSERT_GT(length, base.size());
    const std::wstring name(length - base.size(), L'q');
    Put(name.c_str(), "old program");
    EXPECT_FALSE(installer_.ReplaceFile(At(L"new.exe"), At(name.c_str())));
    EXPECT_EQ(Read(name.c_str()), "old program");
    HANDLE exclusive = ::CreateFileW(At(L"new.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(installer_.ReplaceFile(At(L"new.exe"), At(name.c_str())));
    ::CloseHandle(exclusive);
    EXPECT_EQ(Read(name.c_str()), "old program");
    EXPECT_EQ(FilesInFolder(), 3) << "nothing left beside";
    ASSERT_TRUE(::DeleteFileW(At(name.c_str()).c_str()));
  }
  // One character shorter and the replacement works.
  const std::wstring name(kMaxPathLength - staged_suffix - 1 - base.size(), L'q');
  Put(name.c_str(), "old program");
  EXPECT_TRUE(installer_.ReplaceFile(At(L"new.exe"), At(name.c_str())));
  EXPECT_EQ(Read(name.c_str()), "new program");
}

// Names already taken beside the target are never overwritten: not a
// download that waits there, nor a file moved aside earlier, nor anyone
// else's file.
TEST_F(ReplaceFileTest, NamesTakenBesideTheTargetAreLeftAlone) {
  // The target is a program mapped as an image, as a running program's
  // file is: it can be renamed, not deleted or replaced.
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  ASSERT_TRUE(::CopyFileW(self, At(L"quillent.exe").c_str(), FALSE));
  HMODULE mapped = ::LoadLibraryExW(At(L"quillent.exe").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(mapped, nullptr);
  ASSERT_FALSE(::DeleteFileW(At(L"quillent.exe").c_str())) << "a mapped image cannot be deleted";

  const FilePath target = At(L"quillent.exe");
  const uint32_t kTaken = 40;
  std::vector<FilePath> taken;
  for (const wchar_t* tag : {kAsideTag, kStagedTag, kDownloadTag}) {
    for (uint32_t i = 0; i < kTaken; ++i) {
      taken.push_back(NameBeside(target, tag, i));
      const std::string content = "taken " + std::to_string(taken.size());
      ASSERT_EQ(WriteWholeFile(taken.back(), content.data(), content.size()), static_cast<long>(content.size()));
    }
  }
  const FilePath source = NameBeside(target, kDownloadTag, 7);
  EXPECT_TRUE(installer_.ReplaceFile(source, target));
  ::FreeLibrary(mapped);

  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(target, &bytes));
  EXPECT_EQ(bytes, "taken " + std::to_string(2 * kTaken + 8));
  for (size_t i = 0; i < taken.size(); ++i) {
    ASSERT_TRUE(ReadWholeFile(taken[i], &bytes)) << "gone: " << i;
    EXPECT_EQ(bytes, "taken " + std::to_string(i + 1)) << "overwritten: " << i;
  }
  EXPECT_EQ(FilesInFolder(), static_cast<int>(taken.size()) + 3) << "the old program waits aside";
  EXPECT_TRUE(PathExists(NameBeside(target, kAsideTag, kTaken))) << "the first free name";
}

// The self-update holds its checked copy from the check to the rename: no
// one writes to it meanwhile, and the renamed file is known to be it
// without reading it again.
TEST_F(ReplaceFileTest, AHeldFileKeepsWritersOutAndIsKnownAfterItsRename) {
  HeldFile held;
  ASSERT_TRUE(held.Hold(At(L"new.exe")));
  HANDLE writer = ::CreateFileW(At(L"new.exe").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer got in";
  if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  EXPECT_EQ(Read(L"new.exe"), "new program") << "readers go on";

  ASSERT_TRUE(::CopyFileW(At(L"new.exe").c_str(), At(L"copy.exe").c_str(), TRUE));
  EXPECT_TRUE(held.IsNamedBy(At(L"new.exe")));
  EXPECT_FALSE(held.IsNamedBy(At(L"copy.exe"))) << "the same content is not the same file";
  EXPECT_FALSE(held.IsNamedBy(At(L"quillent.exe")));
  ASSERT_TRUE(::MoveFileExW(At(L"new.exe").c_str(), At(L"quillent.exe").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(held.IsNamedBy(At(L"quillent.exe"))) << "renamed while held";
  EXPECT_FALSE(held.IsNamedBy(At(L"new.exe")));

  held.Release();
  EXPECT_FALSE(held.IsNamedBy(At(L"quillent.exe"))) << "no longer held";
  EXPECT_TRUE(DeletePath(At(L"quillent.exe"), false));
  EXPECT_FALSE(PathExists(At(L"quillent.exe")));
}

}  // namespace

namespace {

// Every name of a tag has one length (the clean-up pattern and the path
// limit count on it): the number is written with its zeros.
TEST(NamesBeside, AreOfOneLengthForEveryNumber) {
  const FilePath target(L"C:\\q\\quillent.exe");
  EXPECT_EQ(NameBeside(target, kStagedTag, 0).value(), L"C:\\q\\quillent.exe.new000");
  EXPECT_EQ(NameBeside(target, kStagedTag, 7).value(), L"C:\\q\\quillent.exe.new007");
  EXPECT_EQ(NameBeside(target, kAsideTag, 42).value(), L"C:\\q\\quillent.exe042");
  EXPECT_EQ(NameBeside(target, kDownloadTag, kFreeNameTries - 1).value(), L"C:\\q\\quillent.exe.download999");
}

}  // namespace
