#include "install/self_update.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <vector>

#include "channel/client_messages.h"
#include "install/held_file.h"
#include "install/host_installer.h"
#include "install/install_places.h"
#include "install/trial_start.h"
#include "install/update_lock.h"
#include "util/ascii.h"
#include "util/base64.h"
#include "util/file_digest.h"
#include "util/file_ops.h"
#include "util/md5.h"
#include "util/pe_image.h"
#include "util/utf8.h"
#include "util/version.h"

namespace {

// The update runs on the thread that reads the channel: it waits this long
// at most for another host's replacement, and otherwise gives up.
const DWORD kUpdateLockWaitMs = 1000;

// Base64 groups decoded per write: the payload may be tens of megabytes in a
// 32-bit process, so the decoded file is never held whole in memory.
const size_t kGroupsPerPiece = 256 * 1024;

// Into an open file, from its start; `md5` takes in every byte written.
bool DecodeInto(std::string_view payload, WholeFileWriter* out, KMD5* md5) {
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
    md5->Update(piece.data(), bytes);
    done += now;
  }
  return true;
}

// The whole decoded content into an open file, and its digest: the file
// need not be read back.
bool WriteDecoded(std::string_view payload, WholeFileWriter* out, std::string* digest) {
  KMD5 md5;
  if (!DecodeInto(payload, out, &md5)) return false;
  md5.Finish();
  digest->assign(md5.hex(), 32);
  return true;
}

// Straight into a new file under a free name beside the target, where a
// copy would otherwise be staged. A file not written whole is deleted.
bool DecodeBeside(std::string_view payload, const FilePath& target, FilePath* staged, std::string* digest) {
  WholeFileWriter out;
  FilePath made;
  if (!MakeFreeNameBeside(
          target, kStagedTag, [&](const FilePath& name) { return out.OpenNew(name); }, &made)) {
    return false;
  }
  bool written = WriteDecoded(payload, &out, digest);
  out.Close();
  if (!written) {
    DeletePath(made, false);
    return false;
  }
  *staged = made;
  return true;
}

// Anything else installed in the host's place would leave the browser
// unable to start a host at all.
bool IsRunnableProgramFile(const FilePath& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  std::string start;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      !ReadFileStart(path, kPeHeaderSearchSize, &start)) {
    return false;
  }
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return IsRunnableWindowsGuiProgram(reinterpret_cast<const uint8_t*>(start.data()), start.size(), size);
}

// A program that crashed in its trial start may be looked at by the system
// (a crash reporter or debugger reading its file) for a moment after it
// ended: its file goes once they let it go.
void DeleteTriedCopy(const FilePath& path) {
  const DWORD kRetryMs = 50;
  for (DWORD waited = 0; !DeletePath(path, false) && waited < kTrialEndMs; waited += kRetryMs) ::Sleep(kRetryMs);
}

}  // namespace

bool HostInstaller::OpenDownloadFile(WholeFileWriter* out, FilePath* path) {
  FilePath destination;
  if (CreateTempFile(&destination) && out->OpenEmpty(destination)) {
    *path = destination;
    return true;
  }
  if (!destination.empty()) DeletePath(destination, false);
  // Beside the installed executable, under a name no other file has.
  FilePath installed;
  return GetInstallPath(&installed) &&
         MakeFreeNameBeside(
             installed, kDownloadTag, [&](const FilePath& name) { return out->OpenNew(name); }, path);
}

bool HostInstaller::WriteDownloadedFile(std::string_view payload, FilePath* path, std::string* digest) {
  WholeFileWriter out;
  FilePath destination;
  if (!OpenDownloadFile(&out, &destination)) return false;
  bool written = WriteDecoded(payload, &out, digest);
  out.Close();
  if (!written) {
    DeletePath(destination, false);
    return false;
  }
  *path = destination;
  return true;
}

bool HostInstaller::MayReplace(const std::string& version, UpdateLock* lock, FilePath* target, bool* locked) {
  if (!GetInstallPath(target)) return Fail(7);
  if (CompareVersionStrings(HOST_VERSION, version) == 0) return Fail(8);
  // Held until the version is recorded, so that the trial host's start-up
  // clean-up (and any other host) leaves the files beside the installed one
  // alone.
  *locked = lock->Acquire(lock_wait_ms_);
  // Removed meanwhile (an uninstall holds the same lock): an update would
  // leave a program without its registration. The removal stands.
  if (*locked && !IsRegistered()) return Fail(9);
  return true;
}

bool HostInstaller::ReplaceHost(std::string_view payload, const std::string& version,
                                const std::string& md5) {
  UpdateLock lock;
  FilePath target;
  bool locked = false;
  if (!MayReplace(version, &lock, &target, &locked)) return false;
  const std::wstring offered = Utf8ToWide(version);
  FilePath staged;
  std::string digest;
  // The checked copy is held from its check until it has the target's
  // name: nobody writes to it in between, and once renamed it need not be
  // read again.
  HeldFile held;
  if (locked && DecodeBeside(payload, target, &staged, &digest)) {
    if (!held.Hold(staged) || !AsciiEqualsIgnoreCase(md5.c_str(), digest.c_str()) ||
        !IsRunnableProgramFile(staged)) {
      held.Release();
      DeletePath(staged, false);
      return Fail(8);
    }
    return InstallStaged(staged, &held, digest, target, offered);
  }
  // Decoded elsewhere first, then copied beside the target.
  FilePath downloaded;
  if (!WriteDownloadedFile(payload, &downloaded, &digest)) return Fail(8);
  // The decoded copy is of no use once the update is over, whatever its
  // outcome.
  ScopedFileDeletion remove_download(downloaded);
  if (!AsciiEqualsIgnoreCase(md5.c_str(), digest.c_str()) || !IsRunnableProgramFile(downloaded)) return Fail(8);
  if (!locked) return Fail(9);
  return CopyAndInstall(downloaded, digest, target, offered);
}

bool HostInstaller::ReplaceHostWithDecoded(const FilePath& decoded, const std::string& digest,
                                           const std::string& version, const std::string& md5) {
  UpdateLock lock;
  FilePath target;
  bool locked = false;
  if (!MayReplace(version, &lock, &target, &locked)) return false;
  const std::wstring offered = Utf8ToWide(version);
  HeldFile held;
  if (!held.Hold(decoded) || !AsciiEqualsIgnoreCase(md5.c_str(), digest.c_str()) ||
      !IsRunnableProgramFile(decoded)) {
    return Fail(8);
  }
  if (!locked) return Fail(9);
  // Renamed beside the target while held; a file on another volume than
  // the target is copied there instead.
  FilePath staged;
  if (MakeFreeNameBeside(
          target, kStagedTag, [&](const FilePath& name) { return ::MoveFileExW(decoded.c_str(), name.c_str(), 0); },
          &staged)) {
    return InstallStaged(staged, &held, digest, target, offered);
  }
  held.Release();
  return CopyAndInstall(decoded, digest, target, offered);
}

bool HostInstaller::CopyAndInstall(const FilePath& source, const std::string& digest, const FilePath& target,
                                   const std::wstring& version) {
  FilePath staged;
  if (!StageCopy(source, target, &staged)) return Fail(9);
  HeldFile held;
  if (!held.Hold(staged) || FileDigestText(staged) != digest) {
    held.Release();
    DeletePath(staged, false);
    return Fail(8);
  }
  return InstallStaged(staged, &held, digest, target, version);
}

bool HostInstaller::InstallStaged(const FilePath& staged, HeldFile* held, const std::string& digest,
                                  const FilePath& target, const std::wstring& version) {
  // The new program is tried where it will run, before it replaces the
  // installed one: a program that does not answer is never installed.
  if (!TrialStartAnswersPing(staged)) {
    held->Release();
    DeleteTriedCopy(staged);
    return Fail(8);
  }
  if (!PutInPlace(staged, target)) {
    held->Release();
    DeletePath(staged, false);
    return Fail(9);
  }
  // Renamed, the checked file itself is in place; anything else is read.
  const bool checked = held->IsNamedBy(target) || FileDigestText(target) == digest;
  held->Release();
  if (!checked) return Fail(9);
  if (!SetRegisteredVersion(version)) return Fail(10);
  return true;
}

bool RunSelfUpdateRequest(const UpdateParams& params, const StreamedPayload* streamed) {
  HostInstaller installer(kUpdateLockWaitMs);
  // The whole update, installation first included, is one turn: an
  // uninstall comes before it or after it.
  UpdateLock lock;
  if (!lock.Acquire(kUpdateLockWaitMs)) return false;
  // An installation that fails (the running file is gone: it was the
  // installed copy, moved aside by an uninstall) leaves nothing to update.
  if (!installer.IsRegistered() && !installer.Install()) return false;
  if (streamed && streamed->Holds(params.file_content))
    return installer.ReplaceHostWithDecoded(streamed->file(), streamed->digest(), params.version, params.md5);
  return installer.ReplaceHost(params.file_content, params.version, params.md5);
}

void RemoveUpdateLeftovers() {
  FilePath folder;
  if (!GetInstallFolder(&folder) || !PathExists(folder)) return;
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
