/*
 * Hashes a file by reading it block by block into the buffer that the KMD5 object supplies, then
 * feeding each block back to it in smaller pieces. A scope object owns the handle, so every return
 * closes the file.
 */
#include "util/file_digest.h"

#include <windows.h>

#include "util/md5.h"

namespace {

class ScopedFile {
 public:
  explicit ScopedFile(HANDLE h) : h_(h) {}
  ~ScopedFile() {
    if (valid()) ::CloseHandle(h_);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null; either value counts as no
  // file and is not closed.
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

bool FileDigest(const FilePath& path, std::string* hex) {
  ScopedFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  KMD5 md5;
  uint8_t* buffer = md5.ReadBuffer();
  if (!buffer) return false;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(KMD5::kReadBlockSize), &got, nullptr) ||
        got == 0) {
      break;
    }
    // Fed in pieces, as the digest was always taken; the pieces do not
    // change the result.
    const uint8_t* at = buffer;
    for (DWORD left = got; left > 0;) {
      DWORD piece = left < KMD5::kPieceSize ? left : static_cast<DWORD>(KMD5::kPieceSize);
      md5.Update(at, piece);
      at += piece;
      left -= piece;
    }
  }
  md5.Finish();
  // The digits are read only after Finish. On failure `hex` keeps its old text, and it may be
  // null.
  if (hex) hex->assign(md5.hex(), 32);
  return true;
}

std::string FileDigestText(const FilePath& path) {
  std::string hex;
  if (!FileDigest(path, &hex)) return std::string();
  return hex;
}
