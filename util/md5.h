// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

class KMD5 {
 public:
  // File reads are fed to the digest in pieces of this size, from blocks of
  // kBlockPieces pieces.
  static constexpr size_t kPieceSize = 255;
  static constexpr size_t kBlockPieces = 5000;
  static constexpr size_t kReadBlockSize = kPieceSize * kBlockPieces;

  KMD5();
  virtual ~KMD5();
  KMD5(const KMD5&) = delete;
  KMD5& operator=(const KMD5&) = delete;

  // Starts a new digest.
  void Reset();
  void Update(const void* data, size_t size);
  // Pads, appends the length and makes the digest and its text.
  void Finish();

  const uint8_t* digest() const { return digest_; }
  // 32 lowercase hexadecimal digits, two per byte in byte order.
  const char* hex() const { return hex_; }

  // The read buffer of kReadBlockSize bytes, made on first use; null when it
  // cannot be allocated.
  uint8_t* ReadBuffer();

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t bit_count_ = 0;
  uint8_t block_[64];
  size_t block_used_ = 0;
  uint8_t* read_buffer_ = nullptr;
  uint8_t digest_[16] = {};
  char hex_[33] = {};
};
