#include "util/file_ops.h"

#include <shellapi.h>
#include <share.h>

#include <vector>

#include "util/out_of_memory.h"
#include "util/scoped_handle.h"

namespace {

// The limit leaves room for the ending zero: 259 characters pass, 260 do not.
bool TooLong(const FilePath& path) { return path.length() >= kMaxPathLength; }

// Refuses what the move and rename operations never take, with an error
// code a caller can tell from "the target exists".
bool MovableNames(const FilePath& source, const FilePath& target) {
  if (source.HasParentReference() || target.HasParentReference()) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (TooLong(source) || TooLong(target)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// The text twice zero-terminated, as the shell's file operations take it.
std::vector<wchar_t> DoubleZero(const FilePath& path) {
  // The shell reads a list of names that ends with an empty one; without the second zero it would
  // read on past the buffer.
  std::vector<wchar_t> out(path.value().begin(), path.value().end());
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

bool ShellDelete(const FilePath& path, bool recursive) {
  std::vector<wchar_t> from = DoubleZero(path);
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.data();
  // Without FOF_ALLOWUNDO the deletion does not go through the recycle bin, and the other flags
  // keep the shell from showing anything.
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  if (!recursive) op.fFlags |= FOF_FILESONLY | FOF_NORECURSION;
  int result = ::SHFileOperationW(&op);
  // An aborted operation can still return 0, so this flag is tested before the result.
  if (op.fAnyOperationsAborted) return false;
  // A missing file is deleted as far as the caller is concerned; 0x402 is
  // the shell's "unknown error" for a path that vanished.
  return result == 0 || result == ERROR_FILE_NOT_FOUND || result == 0x402;
}

}  // namespace

bool PathExists(const FilePath& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const FilePath& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectories(const FilePath& path) {
  // An existing path ends the recursion; a file in the place of a folder makes the whole call
  // fail.
  if (PathExists(path)) return IsDirectory(path);
  FilePath parent = path.ParentPath();
  if (parent.value() == path.value()) return false;
  if (!CreateDirectories(parent)) return false;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  // Another process may have made the folder since the check above, which is as good as making it
  // here.
  return ::GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path);
}

bool DeleteFileAnyLength(const FilePath& path) {
  std::wstring name = path.value();
  if (TooLong(path)) {
    const bool full = name.size() > 2 && name[1] == L':' && name[2] == L'\\' && name.find(L'/') == std::wstring::npos;
    if (!full || path.HasParentReference()) return false;
    name = L"\\\\?\\" + name;
  }
  return ::DeleteFileW(name.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool DeletePath(const FilePath& path, bool recursive) {
  if (TooLong(path)) return false;
  if (!recursive) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // RemoveDirectoryW fails on a folder that is not empty, and returning here keeps such a
      // folder away from the shell deletion.
      return ::RemoveDirectoryW(path.c_str()) != FALSE;
    }
    if (::DeleteFileW(path.c_str())) return true;
  }
  // Reached for a recursive deletion, and when DeleteFileW fails: a missing file then still ends
  // as true through ShellDelete.
  return ShellDelete(path, recursive);
}

bool CopyFileTo(const FilePath& source, const FilePath& target) {
  if (TooLong(source) || TooLong(target)) return false;
  return ::CopyFileW(source.c_str(), target.c_str(), FALSE) != FALSE;
}

bool MovePath(const FilePath& source, const FilePath& target) {
  if (source.HasParentReference() || target.HasParentReference()) return false;
  if (TooLong(source) || TooLong(target)) return false;
  // MOVEFILE_COPY_ALLOWED lets a file go to another volume; it does not do so for a folder, hence
  // the fallback below.
  if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    return true;
  // Saved at once, because the attribute query in IsDirectory can replace the last error.
  DWORD error = ::GetLastError();
  // The source is deleted only after the copy has succeeded.
  if (IsDirectory(source)) return CopyFolder(source, target) && DeletePath(source, true);
  ::SetLastError(error);
  return false;
}

bool RenamePath(const FilePath& source, const FilePath& target) {
  // With no flags, MoveFileExW neither replaces a target nor copies to another volume.
  return MovableNames(source, target) && ::MoveFileExW(source.c_str(), target.c_str(), 0) != FALSE;
}

bool CopyFileToNew(const FilePath& source, const FilePath& target) {
  if (TooLong(source) || TooLong(target)) return false;
  return ::CopyFileW(source.c_str(), target.c_str(), TRUE) != FALSE;
}

bool CopyFolder(const FilePath& source, const FilePath& target) {
  FilePath from_path = source.StripTrailingSeparators();
  FilePath to_path = target.StripTrailingSeparators();
  if (TooLong(from_path) || TooLong(to_path)) return false;
  std::vector<wchar_t> from = DoubleZero(from_path);
  std::vector<wchar_t> to = DoubleZero(to_path);
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_COPY;
  op.pFrom = from.data();
  op.pTo = to.data();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  return ::SHFileOperationW(&op) == 0;
}

bool CreateTempFile(FilePath* path, FILE** file) {
  wchar_t folder[MAX_PATH];
  DWORD n = ::GetTempPathW(MAX_PATH, folder);
  // A result of MAX_PATH or more is the size needed, and the buffer then holds no path.
  if (n == 0 || n >= MAX_PATH) return false;
  FilePath dir = FilePath(std::wstring(folder, n)).StripTrailingSeparators();
  wchar_t name[MAX_PATH];
  // The 0 makes the system choose an unused name and create the file, which reserves the name
  // until it is opened below.
  if (!::GetTempFileNameW(dir.c_str(), L"", 0, name)) return false;
  wchar_t long_name[MAX_PATH];
  DWORD long_length = ::GetLongPathNameW(name, long_name, MAX_PATH);
  // A result of MAX_PATH or more is the size the long name would need: the
  // buffer was not filled.
  FilePath made((long_length >= 1 && long_length < MAX_PATH) ? long_name : name);
  FILE* opened = ::_wfsopen(made.c_str(), L"wb+", _SH_DENYNO);
  if (!opened) {
    // The system made the file: it is ours to remove.
    ::DeleteFileW(made.c_str());
    return false;
  }
  if (file) {
    *file = opened;
  } else {
    std::fclose(opened);
  }
  if (path) *path = made;
  return true;
}

bool WholeFileWriter::Open(const FilePath& path) {
  Close();
  file_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

bool WholeFileWriter::OpenEmpty(const FilePath& path) {
  Close();
  file_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size = {};
  if (file_ != INVALID_HANDLE_VALUE && ::GetFileSizeEx(file_, &size) && size.QuadPart == 0) return true;
  // Written to meanwhile: emptied, as Open would.
  if (file_ != INVALID_HANDLE_VALUE && ::SetEndOfFile(file_)) return true;
  Close();
  return false;
}

bool WholeFileWriter::OpenNew(const FilePath& path) {
  Close();
  file_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

bool WholeFileWriter::Write(const void* bytes, size_t count) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of 1 GiB: 2.5 GiB becomes two
    // full pieces and one of half a GiB. After a failure the pieces already written stay in the
    // file.
    DWORD piece = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD wrote = 0;
    if (!::WriteFile(file_, at, piece, &wrote, nullptr) || wrote != piece) return false;
    at += piece;
    count -= piece;
  }
  return true;
}

bool WholeFileWriter::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (file_ == INVALID_HANDLE_VALUE || count > 0x40000000) return false;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const bool whole =
      ::ReadFile(file_, bytes, static_cast<DWORD>(count), &read, &at) && read == static_cast<DWORD>(count);
  // The read moved the file pointer: writes go on at the end.
  LARGE_INTEGER end = {};
  return ::SetFilePointerEx(file_, end, nullptr, FILE_END) && whole;
}

void WholeFileWriter::Close() {
  if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

long WriteWholeFile(const FilePath& path, const void* bytes, size_t count) {
  WholeFileWriter writer;
  if (!writer.Open(path)) return -1;
  // The count has to fit the 32-bit long that is returned.
  if (count > 0x7fffffff || !writer.Write(bytes, count)) return -1;
  return static_cast<long>(count);
}

bool ReadWholeFile(const FilePath& path, std::string* bytes) {
  if (path.HasParentReference()) return false;
  FILE* file = ::_wfsopen(path.c_str(), L"rb", _SH_DENYNO);
  if (!file) return false;
  std::string content;
  // The allocations run inside RunWithinMemory so that running out of memory comes back as false
  // and the file is still closed below.
  const bool whole = RunWithinMemory([&] {
    std::vector<char> block(65536);
    for (;;) {
      size_t got = std::fread(block.data(), 1, block.size(), file);
      if (got == 0) break;
      content.append(block.data(), got);
    }
  });
  std::fclose(file);
  if (!whole) return false;
  // Swapped in only at the end, so a failed read leaves the caller's string as it was.
  if (bytes) bytes->swap(content);
  return true;
}

bool ReadFileStart(const FilePath& path, size_t count, std::string* bytes) {
  ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return false;
  std::string start;
  // Room for all of `count` is taken before reading, even when the file is shorter.
  if (!RunWithinMemory([&] { start.resize(count); })) return false;
  size_t have = 0;
  while (have < count) {
    DWORD want = count - have > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count - have);
    DWORD got = 0;
    if (!::ReadFile(file.get(), &start[have], want, &got, nullptr)) return false;
    // End of file. With a count of 512 and a file of 100 bytes, the first read gives 100, the
    // second 0, and the text is cut to 100.
    if (got == 0) break;
    have += got;
  }
  start.resize(have);
  bytes->swap(start);
  return true;
}

ScopedFileDeletion::~ScopedFileDeletion() {
  // Not recursive, so a path that names a folder with content does not lose that content.
  if (!path_.empty()) DeletePath(path_, false);
}

FileFinder::FileFinder(const FilePath& folder, bool recursive, int kinds, const std::wstring& pattern)
    : recursive_(recursive), kinds_(kinds), pattern_(pattern) {
  // Only queued here; the disk is first searched by Next().
  pending_.push_back(folder);
}

FileFinder::~FileFinder() { CloseSearch(); }

void FileFinder::CloseSearch() {
  if (search_ != INVALID_HANDLE_VALUE) ::FindClose(search_);
  search_ = INVALID_HANDLE_VALUE;
}

FilePath FileFinder::Next() {
  while (!finished_) {
    WIN32_FIND_DATAW found;
    bool have = false;
    if (search_ == INVALID_HANDLE_VALUE) {
      if (pending_.empty()) {
        finished_ = true;
        break;
      }
      // Subfolders wait until the current folder is exhausted, and the last one found goes first.
      // If a folder holds a and then b, its own entries come out first, then everything under b,
      // then everything under a.
      current_ = pending_.back();
      pending_.pop_back();
      FilePath query = current_.Join(pattern_.empty() ? std::wstring(L"*") : pattern_);
      search_ = ::FindFirstFileW(query.c_str(), &found);
      have = search_ != INVALID_HANDLE_VALUE;
    } else {
      have = ::FindNextFileW(search_, &found) != FALSE;
    }
    if (!have) {
      // A folder that cannot be searched or has no match ends up here too, and the walk goes on
      // with the next one.
      CloseSearch();
      pattern_.clear();  // folders after the first are searched whole
      continue;
    }
    std::wstring name(found.cFileName);
    if (name == L".") continue;
    if (name == L".." && !(kinds_ & kParentEntries)) continue;
    FilePath full = current_.Join(name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The parent entry is never queued, or the walk would climb out of its folder. In the first
      // folder a subfolder is queued only if its own name matches the pattern.
      if (recursive_ && name != L"..") pending_.push_back(full);
      // Since ".." is a directory, kParentEntries has an effect only together with kFolders.
      if (kinds_ & kFolders) return full;
    } else if (kinds_ & kFiles) {
      return full;
    }
  }
  CloseSearch();
  return FilePath();
}
