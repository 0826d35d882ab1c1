#include "install/streamed_payload.h"

#include <new>

#include "install/host_installer.h"

StreamedPayload::~StreamedPayload() { GiveUp(); }

bool StreamedPayload::Open() {
  opened_ = true;
  buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  return buffer_ && HostInstaller().OpenDownloadFile(&out_, &file_);
}

void StreamedPayload::Take(const char* data, size_t size) {
  if (failed_ || (!opened_ && !Open())) {
    failed_ = true;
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
    GiveUp();
    return false;
  }
  md5_.Update(buffer_.get(), buffered_);
  buffered_ = 0;
  return true;
}

void StreamedPayload::End(const char* text, size_t length, bool as_parsed) {
  // What the request's own text would decode to differs from what was
  // written: it is decoded from the request then.
  if (failed_ || !as_parsed || length != stream_.length() || !Base64LengthDecodes(length) || !WriteBuffered()) {
    GiveUp();
    return;
  }
  out_.Close();
  md5_.Finish();
  digest_.assign(md5_.hex(), 32);
  text_ = text;
}

void StreamedPayload::GiveUp() {
  failed_ = true;
  text_ = nullptr;
  out_.Close();
  if (!file_.empty()) DeletePath(file_, false);
  file_ = FilePath();
  buffer_.reset();
}
