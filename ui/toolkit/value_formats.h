// The value formats of the toolkit's XML resources: colours, font codes,
// text modes, cursors, decimal numbers and positions.
#pragma once

#include <cstdint>
#include <string>

namespace toolkit {

// 0x00BBGGRR, the layout of a Win32 COLORREF.
using Colour = uint32_t;
constexpr Colour MakeColour(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

// "RRGGBB"; each pair on its own, a missing or non-hexadecimal pair is 0.
Colour ParseColour(const std::string& text);

// Hexadecimal; any non-hexadecimal character makes the whole code 0.
uint32_t ParseFontCode(const std::string& text);

// What a font code asks of the default font.
struct FontSpec {
  int height = 0;  // character height in pixels (a LOGFONT height of -height)
  bool bold = false;
  bool italic = false;
  bool underline = false;
};
FontSpec FontForCode(uint32_t code, int default_height);

// DrawText flags, hexadecimal; bit 0x10000 is dropped.
uint32_t ParseTextMode(const std::string& text);

enum class Cursor { kUnchanged, kArrow, kHand };
Cursor ParseCursor(const std::string& text);

// Decimal, with an optional sign; reading stops at the first non-digit.
int ParseNumber(const std::string& text);

// One coordinate of a position: "|" measures from the middle, "-" inwards
// from the far edge (or leftwards/upwards from the middle).
struct PositionItem {
  bool centre = false;
  bool negative = false;
  int n = 0;
  int Resolve(int extent) const;
};

// "x1,y1" or "x1,y1,x2,y2"; any other count leaves the position unset.
struct Position {
  int count = 0;  // 0 (unset), 2 or 4
  PositionItem items[4];
  bool IsSet() const { return count == 2 || count == 4; }
};
Position ParsePosition(const std::string& text);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Where a control with that position goes in a parent of the given size;
// with two items its size is `content_width` x `content_height`.
Rect PlacePosition(const Position& pos, int parent_width, int parent_height, int content_width,
                   int content_height);

}  // namespace toolkit
