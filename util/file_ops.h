// File-system operations on the wide-character Win32 API. Paths of
// kMaxPathLength characters or more are refused rather than given a long-path
// form; moves and whole-file reads also refuse a parent-directory component.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "util/file_path.h"

const size_t kMaxPathLength = 260;

bool PathExists(const FilePath& path);
bool IsDirectory(const FilePath& path);
// Creates the folder and every missing parent; true when it is a folder now.
bool CreateDirectories(const FilePath& path);
// A missing path counts as deleted. Not recursive deletes only a file or an
// empty folder.
bool DeletePath(const FilePath& path, bool recursive);
// Deletes one file whatever the length of its path: a full path (drive
// letter, backslashes) of kMaxPathLength characters or more is given the
// long-path form "\\?\". A missing file counts as deleted.
bool DeleteFileAnyLength(const FilePath& path);
// Overwrites an existing target.
bool CopyFileTo(const FilePath& source, const FilePath& target);
// Replaces an existing target; folders that cannot be moved are copied and
// then deleted. On failure GetLastError tells the move's own error.
bool MovePath(const FilePath& source, const FilePath& target);
// Renames a file within its volume; fails, keeping the error code, when the
// target exists: nothing is ever overwritten.
bool RenamePath(const FilePath& source, const FilePath& target);
// Copies to a target that must not exist yet.
bool CopyFileToNew(const FilePath& source, const FilePath& target);
// Always recursive.
bool CopyFolder(const FilePath& source, const FilePath& target);
// A new empty file with a system-chosen name in the user's temporary folder.
// With `file` it stays open for binary update (shared for reading and
// writing) and the caller closes it; without, it is closed.
bool CreateTempFile(FilePath* path, FILE** file = nullptr);
// The bytes as the file's whole content: their count, or -1.
long WriteWholeFile(const FilePath& path, const void* bytes, size_t count);
// False also when the content does not fit in memory.
bool ReadWholeFile(const FilePath& path, std::string* bytes);
// At most `count` bytes from the file's start (fewer when it is shorter).
bool ReadFileStart(const FilePath& path, size_t count, std::string* bytes);

// Writes a file's whole content in several pieces: the file is opened as
// WriteWholeFile opens it (exclusive, created or truncated).
class WholeFileWriter {
 public:
  WholeFileWriter() = default;
  ~WholeFileWriter() { Close(); }
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  bool Open(const FilePath& path);
  // The same, for a file that must not exist yet.
  bool OpenNew(const FilePath& path);
  // The same, for an empty file just made (a temporary file): it is not
  // truncated again, which some file systems take as a file being replaced
  // and answer by writing it out when it is closed.
  bool OpenEmpty(const FilePath& path);
  // True when every byte was written.
  bool Write(const void* bytes, size_t count);
  // Reads back `count` bytes written before, from `offset`; writing goes on
  // at the end.
  bool ReadAt(uint64_t offset, void* bytes, size_t count);
  void Close();

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// A file of the owner's, deleted when the owner goes (when it can be).
class ScopedFileDeletion {
 public:
  explicit ScopedFileDeletion(const FilePath& path) : path_(path) {}
  ~ScopedFileDeletion();
  ScopedFileDeletion(const ScopedFileDeletion&) = delete;
  ScopedFileDeletion& operator=(const ScopedFileDeletion&) = delete;

 private:
  FilePath path_;
};

// Walks a folder: each Next() gives the full path of one entry, then an
// empty path once the walk is over.
class FileFinder {
 public:
  enum Kinds { kFiles = 1, kFolders = 2, kParentEntries = 4 };

  // `pattern` applies to the first folder only; later folders are searched
  // with "*" ("*" too when it is empty).
  FileFinder(const FilePath& folder, bool recursive, int kinds, const std::wstring& pattern);
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  FilePath Next();

 private:
  void CloseSearch();

  std::deque<FilePath> pending_;  // folders to visit; the next is taken from the back
  bool recursive_;
  int kinds_;
  std::wstring pattern_;
  HANDLE search_ = INVALID_HANDLE_VALUE;
  FilePath current_;
  bool finished_ = false;
};
