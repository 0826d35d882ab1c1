// What the screen shows in a rectangle, read back as pixels and written as
// a PNG file for a person to look at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top

  // The pixel at (x, y) of the capture as COLORREF-like 0x00BBGGRR.
  COLORREF At(int x, int y) const;
};

// The screen's pixels in `rc` (screen coordinates); false when they could
// not be read.
bool CaptureScreen(const RECT& rc, Capture* out);
// An uncompressed 8-bit RGB PNG; false when the file cannot be written.
bool WritePng(const Capture& capture, const std::string& path);
// "RRGGBB" of a colour, for failure messages.
std::string ColourText(COLORREF c);
