/*
 * Opens a file with sharing that shuts out writers, records its volume and index numbers, and
 * later compares them with those of whatever a path leads to.
 */
#include "install/held_file.h"

namespace {

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  // Index 0 in both halves identifies no file, so it never counts as a match.
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && (a.nFileIndexHigh || a.nFileIndexLow);
}

}  // namespace

bool HeldFile::Hold(const FilePath& path) {
  // Without FILE_SHARE_WRITE this open also fails while another handle has write access.
  handle_.Reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  if (handle_.valid() && ::GetFileInformationByHandle(handle_.get(), &identity_)) return true;
  Release();
  return false;
}

bool HeldFile::IsNamedBy(const FilePath& path) const {
  if (!handle_.valid()) return false;
  ScopedHandle named(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION found;
  return named.valid() && ::GetFileInformationByHandle(named.get(), &found) && SameFile(identity_, found);
}
