// A file held open without write sharing: while it is held nobody writes to
// it (readers, the loader and renames go on), and whether a path names it
// can be told even after it was renamed. Used on one thread at a time.
#pragma once

#include <windows.h>

#include "util/file_path.h"
#include "util/scoped_handle.h"

class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool Hold(const FilePath& path);
  // Deleting a file waits for its last handle: let go of it first.
  void Release() { handle_.Reset(nullptr); }
  // `path` names the held file.
  bool IsNamedBy(const FilePath& path) const;

 private:
  ScopedHandle handle_;
  // Taken when the file was opened: Wine no longer tells a renamed file's
  // volume through a handle opened before the rename.
  BY_HANDLE_FILE_INFORMATION identity_ = {};
};
