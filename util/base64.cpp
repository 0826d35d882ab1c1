#include "util/base64.h"

namespace {

// 6-bit value of each character; anything outside the alphabet (padding
// included) counts as 0.
struct DecodeTable {
  uint8_t value[256];
  DecodeTable() {
    const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 256; ++i) value[i] = 0;
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
};

const DecodeTable& Table() {
  static const DecodeTable table;
  return table;
}

}  // namespace

bool Base64LengthDecodes(size_t length) { return length >= 4 && length % 4 == 0; }

size_t Base64DecodeGroups(const char* text, size_t groups, uint8_t* out) {
  const uint8_t* v = Table().value;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  uint8_t* at = out;
  for (size_t g = 0; g < groups; ++g, in += 4) {
    uint32_t bits = (static_cast<uint32_t>(v[in[0]]) << 18) | (static_cast<uint32_t>(v[in[1]]) << 12) |
                    (static_cast<uint32_t>(v[in[2]]) << 6) | v[in[3]];
    at[0] = static_cast<uint8_t>(bits >> 16);
    at[1] = static_cast<uint8_t>(bits >> 8);
    at[2] = static_cast<uint8_t>(bits);
    // All three bytes are written even for a padded group, so the last group needs full room too.
    // "TQ==" writes 4D 00 00 but counts 1; a group after it would overwrite the two zeros.
    size_t counted = 3;
    if (in[3] == '=') counted = (in[2] == '=') ? 1 : 2;
    at += counted;
  }
  return static_cast<size_t>(at - out);
}

size_t Base64Stream::Decode(const char* text, size_t size, uint8_t* out) {
  length_ += size;
  size_t made = 0;
  if (partial_size_ > 0) {
    while (partial_size_ < 4 && size > 0) {
      partial_[partial_size_++] = *text++;
      --size;
    }
    if (partial_size_ < 4) return 0;
    made = Base64DecodeGroups(partial_, 1, out);
    partial_size_ = 0;
  }
  const size_t groups = size / 4;
  made += Base64DecodeGroups(text, groups, out + made);
  for (size_t i = groups * 4; i < size; ++i) partial_[partial_size_++] = text[i];
  return made;
}

std::string Base64Decode(const char* text, size_t length) {
  std::string out;
  if (!text || !Base64LengthDecodes(length)) return out;
  out.resize(length / 4 * 3);
  size_t n = Base64DecodeGroups(text, length / 4, reinterpret_cast<uint8_t*>(&out[0]));
  out.resize(n);
  return out;
}

std::string Base64Encode(const uint8_t* data, size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i < size) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}
