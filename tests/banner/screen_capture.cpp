/*
 * Reads a rectangle of the screen into memory and writes such pixels as a PNG without a
 * compression library. CaptureScreen blits into a 32-bit top-down bitmap and copies its bits
 * before the bitmap is deleted. WritePng builds the whole file in one string, each chunk with its
 * length and checksum and the rows wrapped as uncompressed zlib data, and then writes it at once.
 */
#include "tests/banner/screen_capture.h"

#include <cstdio>

namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction gives all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBig32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string* png, const char* type, const std::string& data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  // The checksum covers type and data, while the length counts the data alone.
  std::string body = std::string(type, 4) + data;
  png->append(body);
  PutBig32(png, Crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string StoredZlib(const std::string& raw) {
  std::string out = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  size_t at = 0;
  // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465. The loop
  // runs once even for empty input, since the stream needs a final block.
  do {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    bool last = at + n == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xFF));
    out.push_back(static_cast<char>((~n >> 8) & 0xFF));
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  PutBig32(&out, (b << 16) | a);
  return out;
}

}  // namespace

COLORREF Capture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  uint32_t p = pixels[static_cast<size_t>(y) * width + x];
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

bool CaptureScreen(const RECT& rc, Capture* out) {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (memory && bitmap) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ok = ::BitBlt(memory, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY) != FALSE;
    ::GdiFlush();
    if (ok) {
      out->width = w;
      out->height = h;
      const uint32_t* p = static_cast<const uint32_t*>(bits);
      out->pixels.assign(p, p + static_cast<size_t>(w) * h);
      // The top byte of a 32-bit DIB pixel carries no colour and is cleared.
      for (uint32_t& px : out->pixels) px &= 0xFFFFFF;
    }
    ::SelectObject(memory, old);
  }
  if (bitmap) ::DeleteObject(bitmap);
  if (memory) ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return ok;
}

bool WritePng(const Capture& capture, const std::string& path) {
  std::string raw;
  for (int y = 0; y < capture.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < capture.width; ++x) {
      uint32_t p = capture.pixels[static_cast<size_t>(y) * capture.width + x];
      raw.push_back(static_cast<char>((p >> 16) & 0xFF));
      raw.push_back(static_cast<char>((p >> 8) & 0xFF));
      raw.push_back(static_cast<char>(p & 0xFF));
    }
  }
  std::string header;
  PutBig32(&header, static_cast<uint32_t>(capture.width));
  PutBig32(&header, static_cast<uint32_t>(capture.height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(&png, "IHDR", header);
  Chunk(&png, "IDAT", StoredZlib(raw));
  Chunk(&png, "IEND", "");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
  // Closing comes first so that the file is closed even after a short write; it can also fail
  // itself while flushing.
  return fclose(f) == 0 && ok;
}

std::string ColourText(COLORREF c) {
  char text[16];
  snprintf(text, sizeof(text), "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}
