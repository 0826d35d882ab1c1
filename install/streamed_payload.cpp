#include "install/streamed_payload.h"

#include <cstring>
#include <new>
#include <string>

#include "install/host_installer.h"
#include "util/out_of_memory.h"
#include "util/scoped_handle.h"

StreamedPayload::~StreamedPayload() {
  out_.Close();
  if (!file_.empty()) DeletePath(file_, false);
}

bool StreamedPayload::Open() {
  opened_ = true;
  buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  return buffer_ && HostInstaller().OpenDownloadFile(&out_, &file_);
}

void StreamedPayload::Take(const char* data, size_t size) {
  if (failed_ || (!opened_ && !Open())) {
    Stop();
    return;
  }
  while (size > 0) {
    const size_t room = kBufferSize - buffered_;
    if (room < 3) {
      if (!WriteBuffered()) return;
      continue;
    }
    // The most characters whose groups, with one begun before, fit.
    const size_t fits = room / 3 * 4 - 3;
    const size_t piece = size < fits ? size : fits;
    buffered_ += stream_.Decode(data, piece, buffer_.get() + buffered_);
    data += piece;
    size -= piece;
  }
}

bool StreamedPayload::WriteBuffered() {
  if (!out_.Write(buffer_.get(), buffered_)) {
    // The buffer stays as it is: with the file before it, it is what was
    // decoded.
    Stop();
    return false;
  }
  md5_.Update(buffer_.get(), buffered_);
  written_ += buffered_;
  buffered_ = 0;
  return true;
}

bool StreamedPayload::ReadDecoded(uint64_t at, uint8_t* bytes, size_t count) {
  if (at >= written_) {
    std::memcpy(bytes, buffer_.get() + (at - written_), count);
    return true;
  }
  const size_t from_file = static_cast<size_t>(written_ - at < count ? written_ - at : count);
  if (text_) {
    // Closed once whole: read through a handle of its own.
    ScopedHandle file(::CreateFileW(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    OVERLAPPED offset = {};
    offset.Offset = static_cast<DWORD>(at);
    offset.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD read = 0;
    if (!file.valid() || !::ReadFile(file.get(), bytes, static_cast<DWORD>(from_file), &read, &offset) ||
        read != from_file) {
      return false;
    }
  } else if (!out_.ReadAt(at, bytes, from_file)) {
    return false;
  }
  return count == from_file || ReadDecoded(at + from_file, bytes + from_file, count - from_file);
}

bool StreamedPayload::GiveBack(char* text, size_t size) {
  const uint64_t decoded = static_cast<uint64_t>(size) / 4 * 3;
  if (!buffer_ || size % 4 || decoded > written_ + buffered_) return false;
  // Pieces of whole groups.
  const size_t kPiece = 48 * 1024;
  uint8_t piece[kPiece];
  for (uint64_t at = 0; at < decoded;) {
    const size_t count = static_cast<size_t>(decoded - at < kPiece ? decoded - at : kPiece);
    std::string encoded;
    if (!ReadDecoded(at, piece, count) || !RunWithinMemory([&] { encoded = Base64Encode(piece, count); }))
      return false;
    std::memcpy(text + at / 3 * 4, encoded.data(), encoded.size());
    at += count;
  }
  return true;
}

void StreamedPayload::End(const char* text, size_t length, bool as_parsed) {
  // What the request's own text would decode to differs from what was
  // written: it is decoded from the request then.
  if (failed_ || !as_parsed || length != stream_.length() || !Base64LengthDecodes(length) || !WriteBuffered()) {
    Stop();
    return;
  }
  out_.Close();
  md5_.Finish();
  digest_.assign(md5_.hex(), 32);
  text_ = text;
}
