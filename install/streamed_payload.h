// The program a host_update carries, decoded into a file of its own while
// the request's body arrives: each piece of Base64 is decoded, digested and
// written as it comes, so that nothing of it is left to do after the last
// byte. The file goes with the object unless an update moved it away.
// Reader thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "channel/payload_sink.h"
#include "util/base64.h"
#include "util/file_ops.h"
#include "util/file_path.h"
#include "util/md5.h"

class StreamedPayload final : public PayloadSink {
 public:
  StreamedPayload() = default;
  ~StreamedPayload() override;
  StreamedPayload(const StreamedPayload&) = delete;
  StreamedPayload& operator=(const StreamedPayload&) = delete;

  void Take(const char* data, size_t size) override;
  void End(const char* text, size_t length, bool as_parsed) override;

  // The request's text at `text` was decoded whole into file(), closed,
  // whose MD5 is digest(). False for any other text, and when the text
  // could not be taken this way (no file, a write failed, an escape, a
  // length that decodes to nothing): the request's own text is decoded
  // then.
  bool Holds(const char* text) const { return text_ && text == text_; }
  const FilePath& file() const { return file_; }
  const std::string& digest() const { return digest_; }

 private:
  // Decoded bytes gathered per write.
  static constexpr size_t kBufferSize = 256 * 1024;

  bool Open();
  bool WriteBuffered();
  void GiveUp();

  WholeFileWriter out_;
  FilePath file_;
  Base64Stream stream_;
  KMD5 md5_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t buffered_ = 0;
  bool opened_ = false;
  bool failed_ = false;
  const char* text_ = nullptr;
  std::string digest_;
};
