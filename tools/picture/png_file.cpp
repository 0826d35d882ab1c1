/*
 * Writes an RGB image as a PNG without compressing it, and reads that same narrow form back.
 * EncodePng puts a filter byte before each row, wraps the rows in stored deflate blocks within a
 * zlib stream and sends that out as one IDAT chunk. DecodePng undoes these layers in turn: chunks,
 * blocks, rows.
 */
#include "tools/picture/png_file.h"

#include <algorithm>

namespace {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // The subtraction gives a mask of all ones or zero, so the polynomial is applied only when the
    // low bit is set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void Put32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

uint32_t Get32(const std::string& s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

void Chunk(std::string* out, const char* type, const std::string& body) {
  Put32(out, static_cast<uint32_t>(body.size()));
  // The CRC covers type and body, while the length counts the body alone.
  std::string typed = std::string(type, 4) + body;
  out->append(typed);
  Put32(out, Crc32(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
}

const char kSignature[] = "\x89PNG\r\n\x1a\n";

}  // namespace

std::string EncodePng(const RgbImage& image) {
  std::string raw;  // each row: filter 0, then the pixels
  size_t row = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(&image.rgb[y * row]), row);
  }
  std::string z = "\x78\x01";
  // Adler-32 of the uncompressed rows, which ends the zlib stream. A single byte 5 would give a =
  // 6 and b = 6.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block's length has 16 bits: 70000 bytes become blocks of 65535 and 4465. The test for
  // at == 0 gives empty data its one final block.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    bool last = at + n >= raw.size();
    z.push_back(last ? '\1' : '\0');
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    // The length is repeated as its complement, low byte first, unlike PNG's own big-endian
    // numbers.
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, at, n);
    if (last) break;
  }
  Put32(&z, (b << 16) | a);

  std::string out(kSignature, 8), header;
  Put32(&header, static_cast<uint32_t>(image.width));
  Put32(&header, static_cast<uint32_t>(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  Chunk(&out, "IHDR", header);
  Chunk(&out, "IDAT", z);
  Chunk(&out, "IEND", std::string());
  return out;
}

bool DecodePng(const std::string& data, RgbImage* image) {
  if (data.size() < 8 || data.compare(0, 8, std::string(kSignature, 8)) != 0) return false;
  std::string z;
  // Length, type and CRC take 12 bytes around each body.
  for (size_t at = 8; at + 12 <= data.size();) {
    uint32_t n = Get32(data, at);
    std::string type = data.substr(at + 4, 4);
    if (at + 12 + n > data.size()) return false;
    if (type == "IHDR" && n >= 13) {
      image->width = static_cast<int>(Get32(data, at + 8));
      image->height = static_cast<int>(Get32(data, at + 12));
      if (data[at + 16] != 8 || data[at + 17] != 2) return false;
    } else if (type == "IDAT") {
      z.append(data, at + 8, n);
    }
    at += 12 + n;
  }
  std::string raw;
  // Starts after the two-byte zlib header. append stops at the end of z, so a block cut short
  // shows up in the size check below.
  for (size_t at = 2; at + 5 <= z.size();) {
    bool last = z[at] & 1;
    if ((z[at] & 6) != 0) return false;  // only stored blocks
    size_t n = static_cast<uint8_t>(z[at + 1]) | (static_cast<size_t>(static_cast<uint8_t>(z[at + 2])) << 8);
    raw.append(z, at + 5, n);
    at += 5 + n;
    if (last) break;
  }
  size_t row = static_cast<size_t>(image->width) * 3;
  // The exact size keeps the row slices below within raw. On failure the image may already have
  // its new width and height.
  if (image->width <= 0 || image->height <= 0 || raw.size() != (row + 1) * image->height) return false;
  image->rgb.clear();
  for (int y = 0; y < image->height; ++y) {
    if (raw[y * (row + 1)] != 0) return false;
    image->rgb.insert(image->rgb.end(), raw.begin() + y * (row + 1) + 1, raw.begin() + (y + 1) * (row + 1));
  }
  return true;
}
