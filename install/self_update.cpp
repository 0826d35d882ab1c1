#include "install/self_update.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <vector>

#include "install/host_installer.h"
#include "install/update_lock.h"
#include "util/base64.h"
#include "util/file_ops.h"

namespace {

// Base64 groups decoded per write: the payload may be tens of megabytes in a
// 32-bit process, so the decoded file is never held whole in memory.
const size_t kGroupsPerPiece = 256 * 1024;

// Into an open file, from its start.
bool DecodeInto(std::string_view payload, WholeFileWriter* out) {
  if (!Base64LengthDecodes(payload.size())) return true;  // decodes to an empty file
  std::vector<uint8_t> piece;
  try {
    piece.resize(kGroupsPerPiece * 3);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t groups = payload.size() / 4;
  for (size_t done = 0; done < groups;) {
    size_t now = groups - done < kGroupsPerPiece ? groups - done : kGroupsPerPiece;
    size_t bytes = Base64DecodeGroups(payload.data() + done * 4, now, piece.data());
    if (!out->Write(piece.data(), bytes)) return false;
    done += now;
  }
  return true;
}

}  // namespace

bool HostInstaller::WriteDownloadedFile(std::string_view payload, FilePath* path) {
  WholeFileWriter out;
  FilePath destination;
  if (!CreateTempFile(&destination) || !out.Open(destination)) {
    if (!destination.empty()) DeletePath(destination, false);
    // Beside the installed executable, under a name no other file has.
    FilePath installed;
    if (!GetInstallPath(&installed) ||
        !WithFreeName(installed, L".download", [&](const FilePath& name) { return out.OpenNew(name); },
                      &destination)) {
      return false;
    }
  }
  bool written = DecodeInto(payload, &out);
  out.Close();
  if (!written) {
    DeletePath(destination, false);
    return false;
  }
  *path = destination;
  return true;
}

bool RunSelfUpdateRequest(const UpdateParams& params) {
  HostInstaller installer;
  if (!installer.IsRegistered()) installer.Install();
  return installer.ReplaceHost(params.file_content, params.version, params.md5);
}

void RemoveUpdateLeftovers() {
  FilePath appdata;
  if (!GetLocalAppDataFolder(&appdata)) return;
  FilePath folder = appdata.Join(L"quillent\\");
  if (!PathExists(folder)) return;
  // While another host replaces the installed file, the file it moved aside
  // may still have to go back: its leftovers wait for a later start.
  UpdateLock lock;
  if (!lock.Acquire(0)) return;
  std::vector<FilePath> leftovers;
  FileFinder finder(folder, false, FileFinder::kFiles, L"quillent.exe*");
  for (FilePath found = finder.Next(); !found.empty(); found = finder.Next()) {
    if (found.FileName().value() != kInstalledExeName) leftovers.push_back(found);
  }
  for (const FilePath& leftover : leftovers) DeletePath(leftover, false);
}
