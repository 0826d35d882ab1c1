// Removal of the host for the current user, and the entry in the system's
// list of installed programs through which a person starts it: the
// installed copy run with "/uninstall".
#pragma once

#include <string>

#include "util/file_path.h"
#include "util/scoped_handle.h"

extern const wchar_t kUninstallKeyPath[];  // under HKEY_CURRENT_USER

// Writes the entry for the installed executable `exe` of version `version`;
// true when the key and its values were written.
bool RegisterUninstallEntry(const FilePath& exe, const std::wstring& version);

// Removes the native-messaging key, the manifest, the installed files and
// the uninstall entry, holding the update lock: an update that runs waits
// for the removal, or the removal for the update, and never sees half of
// the other (code 15 when another host's update kept the lock past its
// bound; nothing is touched then). Every step is tried; the first failing
// one stores its error code (11 to 14), and the entry stays while anything
// else is left so that the removal can be started again.
class HostUninstaller {
 public:
  HostUninstaller() = default;

  // True when nothing of the installation is left (a running copy moved
  // aside counts as removed: it goes at a later start, or by hand).
  bool Uninstall();
  // Whether there was anything to remove.
  bool removed_anything() const { return removed_anything_; }
  int error_code() const { return error_code_; }

  // Whether a file of the install folder had to be moved aside (a running
  // program's, such as this one's): RemovalHelper then removes it once
  // this process has ended.
  bool left_files() const { return left_files_; }

  bool RemoveHostKey();
  bool RemoveManifest();
  bool RemoveInstalledFiles();
  bool RemoveUninstallEntry();

 private:
  bool Fail(int code) {
    if (error_code_ == 0) error_code_ = code;
    return false;
  }

  bool removed_anything_ = false;
  bool left_files_ = false;
  int error_code_ = 0;
};

// A copy of this program in the temporary folder that waits for this
// process to end and then removes what is left of the install folder
// (RunRemovalHelper). The copy's own file goes when it ends: it is opened
// delete-on-close and that handle is the copy's, inherited. Windows does
// not let a per-user program delete a file at the next boot
// (MOVEFILE_DELAY_UNTIL_REBOOT needs an administrator), and no host starts
// after an uninstall to remove it.
class RemovalHelper {
 public:
  // Makes the copy; before the removal, which moves this program's file
  // aside.
  bool Prepare();
  // Starts it; a copy that is not started is deleted when this object goes.
  bool Start();

 private:
  FilePath copy_;
  ScopedHandle own_file_;
};
// The copy's job, switch "finishremoval" with "h" the inherited handle of
// the process to wait for: once it has ended (bounded), and while nothing
// is installed again, every file "quillent.exe*" of the install folder is
// deleted and then the folder when it is empty.
void RunRemovalHelper(const wchar_t* process_handle_text);
extern const wchar_t kRemovalHelperSwitch[];  // "finishremoval"

