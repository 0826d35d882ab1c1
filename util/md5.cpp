/*
 * Computes a digest from input that arrives in pieces of any size. Update counts the bits and
 * hands full 64-byte blocks to Transform, keeping an incomplete rest in block_ for the next call.
 * Finish sends padding and length through the same Update, then writes digest_ and hex_. That
 * changes the running state, so Reset must come before the next message. ReadBuffer lends memory
 * to callers and plays no part in the digest.
 */
#include "util/md5.h"

#include <cstring>
#include <new>

namespace {

// n must lie in 1..31, since shifting a 32-bit value by 32 is undefined; the steps use 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Building the word from single bytes makes the result independent of the host's byte order and of
// the alignment of p.
inline uint32_t LoadLittle(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLittle(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The sine-derived constants of the 64 steps.

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

KMD5::KMD5() { Reset(); }

KMD5::~KMD5() { delete[] read_buffer_; }

// digest_ and hex_ are left alone and keep the previous result until the next Finish.
void KMD5::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  bit_count_ = 0;
  block_used_ = 0;
}

uint8_t* KMD5::ReadBuffer() {
  if (!read_buffer_) read_buffer_ = new (std::nothrow) uint8_t[kReadBlockSize];
  return read_buffer_;
}

// One step of a round: a = b + ((a + f(b, c, d) + x + t) <<< s).
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = RotateLeft(a, s) + b

// Takes y's bit where x has a 1 and z's bit where x has a 0.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice made by z: x's bit where z has a 1, otherwise y's.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

void KMD5::Transform(const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLittle(block + 4 * i);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  const uint32_t* t = kSine;

  for (int i = 0; i < 16; i += 4) {
    // The variables are not shifted between steps; their names rotate instead and are back in
    // place after four lines, hence i += 4.
    MD5_STEP(MD5_F, a, b, c, d, x[i], t[i], 7);
    MD5_STEP(MD5_F, d, a, b, c, x[i + 1], t[i + 1], 12);
    MD5_STEP(MD5_F, c, d, a, b, x[i + 2], t[i + 2], 17);
    MD5_STEP(MD5_F, b, c, d, a, x[i + 3], t[i + 3], 22);
  }
  for (int i = 16; i < 32; i += 4) {
    // The word index advances by 5 per step, and the added constants account for the steps within
    // the group: i = 16 reads words 1, 6, 11 and 0.
    MD5_STEP(MD5_G, a, b, c, d, x[(5 * i + 1) & 15], t[i], 5);
    MD5_STEP(MD5_G, d, a, b, c, x[(5 * i + 6) & 15], t[i + 1], 9);
    MD5_STEP(MD5_G, c, d, a, b, x[(5 * i + 11) & 15], t[i + 2], 14);
    MD5_STEP(MD5_G, b, c, d, a, x[(5 * i) & 15], t[i + 3], 20);
  }
  for (int i = 32; i < 48; i += 4) {
    // Here the index advances by 3: i = 32 reads words 5, 8, 11 and 14.
    MD5_STEP(MD5_H, a, b, c, d, x[(3 * i + 5) & 15], t[i], 4);
    MD5_STEP(MD5_H, d, a, b, c, x[(3 * i + 8) & 15], t[i + 1], 11);
    MD5_STEP(MD5_H, c, d, a, b, x[(3 * i + 11) & 15], t[i + 2], 16);
    MD5_STEP(MD5_H, b, c, d, a, x[(3 * i + 14) & 15], t[i + 3], 23);
  }
  for (int i = 48; i < 64; i += 4) {
    // Here the index advances by 7: i = 48 reads words 0, 7, 14 and 5.
    MD5_STEP(MD5_I, a, b, c, d, x[(7 * i) & 15], t[i], 6);
    MD5_STEP(MD5_I, d, a, b, c, x[(7 * i + 7) & 15], t[i + 1], 10);
    MD5_STEP(MD5_I, c, d, a, b, x[(7 * i + 14) & 15], t[i + 2], 15);
    MD5_STEP(MD5_I, b, c, d, a, x[(7 * i + 21) & 15], t[i + 3], 21);
  }

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void KMD5::Update(const void* data, size_t size) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  bit_count_ += static_cast<uint64_t>(size) << 3;
  if (block_used_ > 0) {
    size_t take = 64 - block_used_;
    if (take > size) take = size;
    std::memcpy(block_ + block_used_, in, take);
    block_used_ += take;
    in += take;
    size -= take;
    // The block is still incomplete and the input is used up, so Transform has to wait for more.
    if (block_used_ < 64) return;
    Transform(block_);
    block_used_ = 0;
  }
  for (; size >= 64; in += 64, size -= 64) Transform(in);
  // block_ is empty at this point, so the rest, at most 63 bytes, goes to its start.
  if (size > 0) {
    std::memcpy(block_, in, size);
    block_used_ = size;
  }
}

void KMD5::Finish() {
  uint8_t length[8];
  // The count is taken before padding, because the Update calls below add their own bytes to
  // bit_count_.
  uint64_t bits = bit_count_;
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  static const uint8_t kPadding[64] = {0x80};
  // The padding must end at byte 56 of a block so that the 8 length bytes complete it. With 10
  // bytes used it is 46; with 60 used it is 60, which fills this block and 56 bytes of the next.
  // The largest case, 56 used, needs all 64 bytes of kPadding.
  size_t pad = (block_used_ < 56) ? 56 - block_used_ : 120 - block_used_;
  Update(kPadding, pad);
  Update(length, 8);
  for (int i = 0; i < 4; ++i) StoreLittle(state_[i], digest_ + 4 * i);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    hex_[2 * i] = kHex[digest_[i] >> 4];
    hex_[2 * i + 1] = kHex[digest_[i] & 15];
  }
  hex_[32] = '\0';
}
