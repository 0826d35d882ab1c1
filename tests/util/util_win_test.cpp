// File digests, file operations, the folder walker and the Windows version
// class on the real file system and system of the Wine prefix.
#include <gtest/gtest.h>

#include <share.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/host_client/host_process.h"
#include "util/file_digest.h"
#include "util/file_ops.h"
#include "util/md5.h"

namespace {

// A folder of the test's own under the temporary folder, removed afterwards.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    FilePath temp;
    ASSERT_TRUE(CreateTempFile(&temp));
    ::DeleteFileW(temp.c_str());
    dir_ = FilePath(temp.value() + L".d");
    ASSERT_TRUE(CreateDirectories(dir_));
  }
  void TearDown() override { DeletePath(dir_, true); }

  FilePath At(const std::wstring& name) const { return dir_.Join(name); }
  void Put(const std::wstring& name, const std::string& bytes) {
    ASSERT_EQ(WriteWholeFile(At(name), bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  // A name that makes the path exactly `length` characters long.
  FilePath PathOfLength(size_t length) const {
    std::wstring base = dir_.value() + L"\\";
    return FilePath(base + std::wstring(length - base.size(), L'n'));
  }

  static FilePath TempFolder() {
    wchar_t folder[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, folder);
    return FilePath(folder).StripTrailingSeparators();
  }

  FilePath dir_;
};

class Digest : public Scratch {};

TEST_F(Digest, KnownContents) {
  struct Case {
    std::string bytes;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      // Around the padding's turn: up to 55 bytes the length fits in the
      // last block, from 56 on it takes a block of its own.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    Put(L"f", c.bytes);
    std::string hex;
    ASSERT_TRUE(FileDigest(At(L"f"), &hex));
    EXPECT_EQ(hex, c.md5);
  }
}

TEST_F(Digest, FilesLargerThanOneReadBlock) {
  // Two read blocks and a part, so block and piece boundaries both fall
  // inside the file.
  std::string bytes(KMD5::kReadBlockSize * 2 + 1000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  Put(L"big", bytes);
  KMD5 whole;
  whole.Update(bytes.data(), bytes.size());
  whole.Finish();
  EXPECT_EQ(FileDigestText(At(L"big")), whole.hex());
}

TEST_F(Digest, FileOpenForWritingElsewhereCanBeHashed) {
  Put(L"held", "abc");
  // Held open for writing and shared for reading only: a plain read that does
  // not share writing is refused, the digest is not.
  HANDLE writer = ::CreateFileW(At(L"held").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  HANDLE plain = ::CreateFileW(At(L"held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
  EXPECT_EQ(plain, INVALID_HANDLE_VALUE);
  if (plain != INVALID_HANDLE_VALUE) ::CloseHandle(plain);
  EXPECT_EQ(FileDigestText(At(L"held")), "900150983cd24fb0d6963f7d28e17f72");
  ::CloseHandle(writer);
}

TEST_F(Digest, MissingFileHasNone) {
  std::string hex = "unchanged";
  EXPECT_FALSE(FileDigest(At(L"missing"), &hex));
  EXPECT_EQ(FileDigestText(At(L"missing")), "");
}

class FileOps : public Scratch {};

TEST_F(FileOps, DeletePath) {
  EXPECT_TRUE(DeletePath(At(L"never-there"), false)) << "a missing file counts as deleted";

  Put(L"busy", "x");
  HANDLE held = ::CreateFileW(At(L"busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeletePath(At(L"busy"), false));
  EXPECT_TRUE(PathExists(At(L"busy")));
  ::CloseHandle(held);
  EXPECT_TRUE(DeletePath(At(L"busy"), false));
  EXPECT_FALSE(PathExists(At(L"busy")));

  ASSERT_TRUE(CreateDirectories(At(L"tree\\sub")));
  Put(L"tree\\sub\\f", "x");
  EXPECT_FALSE(DeletePath(At(L"tree"), false)) << "not recursive keeps a folder with content";
  EXPECT_TRUE(PathExists(At(L"tree\\sub\\f")));
  EXPECT_TRUE(DeletePath(At(L"tree"), true));
  EXPECT_FALSE(PathExists(At(L"tree")));
}

TEST_F(FileOps, PathsOf260CharactersAreRefused) {
  Put(L"src", "data");
  const FilePath longest = PathOfLength(259), too_long = PathOfLength(260);
  EXPECT_FALSE(CopyFileTo(At(L"src"), too_long));
  EXPECT_FALSE(PathExists(too_long));
  EXPECT_TRUE(CopyFileTo(At(L"src"), longest));
  EXPECT_FALSE(MovePath(longest, too_long));
  EXPECT_FALSE(MovePath(too_long, At(L"x")));
  EXPECT_FALSE(DeletePath(too_long, false));
  EXPECT_TRUE(PathExists(longest));
  EXPECT_TRUE(DeletePath(longest, false));
}

TEST_F(FileOps, MoveWithAParentReferenceTouchesNothing) {
  ASSERT_TRUE(CreateDirectories(At(L"a")));
  Put(L"b", "data");
  EXPECT_FALSE(MovePath(At(L"a\\..\\b"), At(L"c")));
  EXPECT_FALSE(MovePath(At(L"b"), At(L"a\\ ..\\c")));
  EXPECT_TRUE(PathExists(At(L"b")));
  EXPECT_FALSE(PathExists(At(L"c")));

  EXPECT_TRUE(MovePath(At(L"b"), At(L"a\\b")));
  Put(L"other", "new");
  EXPECT_TRUE(MovePath(At(L"other"), At(L"a\\b"))) << "an existing target is replaced";
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(At(L"a\\b"), &bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_FALSE(MovePath(At(L"none"), At(L"z")));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "the move's own error";
}

TEST_F(FileOps, CreateDirectories) {
  EXPECT_TRUE(CreateDirectories(At(L"x\\y\\z")));
  EXPECT_TRUE(IsDirectory(At(L"x\\y\\z")));
  EXPECT_TRUE(CreateDirectories(At(L"x\\y")));
  Put(L"file", "x");
  EXPECT_FALSE(CreateDirectories(At(L"file")));
  EXPECT_FALSE(CreateDirectories(At(L"file\\below")));
  // Q: is not mapped in the test prefix: the walk up ends at its root.
  ASSERT_EQ(::GetDriveTypeW(L"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  EXPECT_FALSE(CreateDirectories(FilePath(L"Q:\\quillent\\x")));
}

TEST_F(FileOps, WholeFileWriteAndRead) {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  Put(L"f", bytes);
  std::string back;
  ASSERT_TRUE(ReadWholeFile(At(L"f"), &back));
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(WriteWholeFile(At(L"f"), "", 0), 0) << "an empty write truncates";
  ASSERT_TRUE(ReadWholeFile(At(L"f"), &back));
  EXPECT_EQ(back, "");
  EXPECT_EQ(WriteWholeFile(dir_, "x", 1), -1) << "a folder cannot be written";
  EXPECT_FALSE(ReadWholeFile(At(L"missing"), &back));
  ASSERT_TRUE(CreateDirectories(At(L"sub")));
  Put(L"g", "up");
  EXPECT_FALSE(ReadWholeFile(At(L"sub\\..\\g"), &back));
}

TEST_F(FileOps, CopyFolderAndTempFile) {
  ASSERT_TRUE(CreateDirectories(At(L"from\\inner")));
  Put(L"from\\inner\\f", "deep");
  EXPECT_TRUE(CopyFolder(At(L"from\\"), At(L"to")));
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(At(L"to\\inner\\f"), &bytes));
  EXPECT_EQ(bytes, "deep");

  FilePath temp;
  FILE* file = nullptr;
  ASSERT_TRUE(CreateTempFile(&temp, &file));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(PathExists(temp));
  wchar_t folder[MAX_PATH];
  ::GetTempPathW(MAX_PATH, folder);
  wchar_t long_folder[MAX_PATH];
  ::GetLongPathNameW(folder, long_folder, MAX_PATH);
  EXPECT_EQ(temp.ParentPath(), FilePath(long_folder).StripTrailingSeparators());
  EXPECT_EQ(std::fwrite("upd", 1, 3, file), 3u);
  std::rewind(file);
  char back[4] = {};
  EXPECT_EQ(std::fread(back, 1, 3, file), 3u) << "open for update";
  EXPECT_STREQ(back, "upd");
  std::fclose(file);
  EXPECT_TRUE(DeletePath(temp, false));
}

std::vector<std::wstring> Walk(const FilePath& dir, bool recursive, int kinds, const std::wstring& pattern) {
  std::vector<std::wstring> found;
  FileFinder finder(dir, recursive, kinds, pattern);
  for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) {
    found.push_back(p.value().substr(dir.length() + 1));
    if (found.size() > 100) break;
  }
  EXPECT_TRUE(finder.Next().empty()) << "stays finished";
  std::sort(found.begin(), found.end());
  return found;
}

// The temporary folder of this process is a folder of the test's own while
// it lives, so that other programs' temporary files do not count.
class OwnTempFolder {
 public:
  explicit OwnTempFolder(const FilePath& folder) {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t value[MAX_PATH] = {};
      DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH);
      saved_.push_back({name, n && n < MAX_PATH ? std::wstring(value) : std::wstring(), n != 0});
      ::SetEnvironmentVariableW(name, folder.c_str());
    }
  }
  ~OwnTempFolder() {
    for (const Saved& s : saved_) ::SetEnvironmentVariableW(s.name, s.had ? s.value.c_str() : nullptr);
  }

 private:
  struct Saved {
    const wchar_t* name;
    std::wstring value;
    bool had;
  };
  std::vector<Saved> saved_;
};

// The file the system made is not left behind when it cannot be opened:
// here the C runtime has no stream left to open it with.
TEST_F(FileOps, TempFileThatCannotBeOpenedIsNotLeft) {
  Put(L"f", "x");
  ASSERT_TRUE(CreateDirectories(At(L"temp")));
  OwnTempFolder own(At(L"temp"));
  ASSERT_EQ(TempFolder().value(), At(L"temp").value());
  std::vector<FILE*> streams;
  for (int i = 0; i < 4096; ++i) {
    FILE* f = ::_wfsopen(At(L"f").c_str(), L"rb", _SH_DENYNO);
    if (!f) break;
    streams.push_back(f);
  }
  ASSERT_LT(streams.size(), 4096u) << "the runtime's streams never ran out";
  FilePath temp;
  const bool made = CreateTempFile(&temp);
  for (FILE* f : streams) std::fclose(f);
  EXPECT_FALSE(made);
  EXPECT_EQ(Walk(At(L"temp"), false, FileFinder::kFiles, L""), std::vector<std::wstring>())
      << "a file was left in the temporary folder";
}

class Finder : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    for (const wchar_t* name : {L"quillent.exe", L"quillent.exe.bak", L"quillent.exe123", L"quillentx.exe",
                                L"other.txt"})
      Put(name, "x");
    ASSERT_TRUE(CreateDirectories(At(L"quillent.exe.d\\deeper")));
    Put(L"quillent.exe.d\\inner.txt", "x");
    Put(L"quillent.exe.d\\deeper\\deep.txt", "x");
  }
};

TEST_F(Finder, PatternFilesOnlyNotRecursive) {
  EXPECT_EQ(Walk(dir_, false, FileFinder::kFiles, L"quillent.exe*"),
            (std::vector<std::wstring>{L"quillent.exe", L"quillent.exe.bak", L"quillent.exe123"}));
}

TEST_F(Finder, KindsAndRecursion) {
  EXPECT_EQ(Walk(dir_, false, FileFinder::kFolders, L""), (std::vector<std::wstring>{L"quillent.exe.d"}));
  EXPECT_EQ(Walk(dir_, false, FileFinder::kFolders | FileFinder::kParentEntries, L""),
            (std::vector<std::wstring>{L"..", L"quillent.exe.d"}));
  EXPECT_EQ(Walk(dir_, true, FileFinder::kFiles, L""),
            (std::vector<std::wstring>{L"other.txt", L"quillent.exe", L"quillent.exe.bak",
                                       L"quillent.exe.d\\deeper\\deep.txt", L"quillent.exe.d\\inner.txt",
                                       L"quillent.exe123", L"quillentx.exe"}));
  // The pattern applies to the first folder only; folders found there are
  // searched whole.
  EXPECT_EQ(Walk(dir_, true, FileFinder::kFiles | FileFinder::kFolders, L"quillent.exe*"),
            (std::vector<std::wstring>{L"quillent.exe", L"quillent.exe.bak", L"quillent.exe.d",
                                       L"quillent.exe.d\\deeper", L"quillent.exe.d\\deeper\\deep.txt",
                                       L"quillent.exe.d\\inner.txt", L"quillent.exe123"}));
  EXPECT_TRUE(Walk(At(L"missing"), true, FileFinder::kFiles, L"").empty());
}

TEST(FinderOrder, FoldersAreTakenFromTheBackOfTheQueue) {
  // Two sibling folders found in one folder: the one found last is visited
  // first.
  FilePath temp;
  ASSERT_TRUE(CreateTempFile(&temp));
  ::DeleteFileW(temp.c_str());
  FilePath dir(temp.value() + L".q");
  ASSERT_TRUE(CreateDirectories(dir.Join(L"a")));
  ASSERT_TRUE(CreateDirectories(dir.Join(L"b")));
  WriteWholeFile(dir.Join(L"a\\in_a"), "x", 1);
  WriteWholeFile(dir.Join(L"b\\in_b"), "x", 1);
  std::vector<std::wstring> order;
  FileFinder finder(dir, true, FileFinder::kFiles | FileFinder::kFolders, L"");
  for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) order.push_back(p.FileName().value());
  DeletePath(dir, true);
  ASSERT_EQ(order.size(), 4u);
  // The first folder's own entries come first, in the system's order.
  std::vector<std::wstring> top(order.begin(), order.begin() + 2);
  ASSERT_TRUE((top == std::vector<std::wstring>{L"a", L"b"}) || (top == std::vector<std::wstring>{L"b", L"a"}));
  EXPECT_EQ(order[2], L"in_" + top[1]);
  EXPECT_EQ(order[3], L"in_" + top[0]);
}

// Wine can be told which Windows version to report, per program.
struct OsCase {
  const wchar_t* wine_version;
  DWORD cls;
};

class OsVersionUnderWine : public ::testing::TestWithParam<OsCase> {
 protected:
  static constexpr const wchar_t* kProbeKey = L"Software\\Wine\\AppDefaults\\os_class_probe.exe";
  void TearDown() override { ::RegDeleteKeyW(HKEY_CURRENT_USER, kProbeKey); }
};

TEST_P(OsVersionUnderWine, ClassOfTheReportedVersion) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kProbeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::wstring v = GetParam().wine_version;
  ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                   static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  FilePath probe = FilePath(QuillentExePath()).ParentPath().Join(L"tests\\util\\os_class_probe.exe");
  HostProcess p;
  ASSERT_TRUE(p.Start(probe.value(), L""));
  DWORD code = 0xffff;
  ASSERT_TRUE(p.Wait(30000, &code));
  EXPECT_EQ(code, GetParam().cls) << "Wine version " << std::string(v.begin(), v.end());
}

// win8.1 and win10 report 6.2 to a program without a compatibility manifest
// (Windows does so too); the class comes from ntdll's true numbers.
// Wine 8 reports "win7" with the server product type and "win2008r2" with
// the workstation one, the other way round from Windows; the classes follow
// what is reported (Windows 7 itself is a workstation and gives 8).
INSTANTIATE_TEST_SUITE_P(Versions, OsVersionUnderWine,
                         ::testing::Values(OsCase{L"win95", 1}, OsCase{L"win98", 1}, OsCase{L"winme", 2},
                                           OsCase{L"nt40", 4}, OsCase{L"win2k", 3}, OsCase{L"winxp", 6},
                                           OsCase{L"win2003", 5}, OsCase{L"vista", 7}, OsCase{L"win2008", 9},
                                           OsCase{L"win7", 9}, OsCase{L"win2008r2", 8}, OsCase{L"win8", 10},
                                           OsCase{L"win81", 11}, OsCase{L"win10", 12}));

}  // namespace
