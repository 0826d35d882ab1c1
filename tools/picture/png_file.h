// 24-bit RGB images as PNG files, written with uncompressed deflate blocks
// (no compression library needed), and read back in that same form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
  uint32_t Pixel(int x, int y) const {  // 0xRRGGBB
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

std::string EncodePng(const RgbImage& image);
// Reads PNGs that EncodePng wrote (8-bit RGB, no filters, stored blocks).
bool DecodePng(const std::string& data, RgbImage* image);
