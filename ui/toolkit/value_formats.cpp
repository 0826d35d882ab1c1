/*
 * Parses the short texts of layout and style attributes and works out font and rectangle values
 * from them. Malformed input raises no error: it falls back to zero, a default value or the digits
 * read so far. ParsePosition splits a position into PositionItems, which PlacePosition resolves
 * against the parent's size.
 */
#include "ui/toolkit/value_formats.h"

#include <vector>

namespace toolkit {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// All of `text` as one hexadecimal number; 0 when any character is not a digit.
uint32_t ParseHex(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return 0;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return value;
}

unsigned ColourPair(const std::string& text, size_t at) {
  // substr throws when its start is past the end. A short colour gets 0 for its missing parts, so
  // "FF80" leaves the third at 0.
  if (at >= text.size()) return 0;
  return ParseHex(text.substr(at, 2));
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

PositionItem ParseItem(const std::string& raw) {
  std::string text = Trim(raw);
  PositionItem item;
  size_t at = 0;
  if (at < text.size() && text[at] == '|') {
    item.centre = true;
    ++at;
  }
  if (at < text.size() && text[at] == '-') {
    item.negative = true;
    ++at;
  }
  // The sign is kept apart from n, since "-0" means the far edge and an int has no negative zero.
  item.n = ParseNumber(text.substr(at));
  return item;
}

}  // namespace

Colour ParseColour(const std::string& text) {
  return MakeColour(ColourPair(text, 0), ColourPair(text, 2), ColourPair(text, 4));
}

uint32_t ParseFontCode(const std::string& text) { return ParseHex(text); }

FontSpec FontForCode(uint32_t code, int default_height) {
  FontSpec font;
  font.italic = (code & 0x01) != 0;
  font.underline = (code & 0x02) != 0;
  font.bold = (code & 0x04) != 0;
  // The second byte is a signed change of height: with a default of 13, 0xFE00 gives 13 - 2 = 11.
  font.height = default_height + static_cast<int8_t>(static_cast<uint8_t>(code >> 8));
  return font;
}

// Bit 0x10000 is removed whatever the text says: "10024" gives 0x24.
uint32_t ParseTextMode(const std::string& text) { return ParseHex(text) & ~0x10000u; }

Cursor ParseCursor(const std::string& text) {
  if (text == "hand") return Cursor::kHand;
  if (text == "arrow") return Cursor::kArrow;
  return Cursor::kUnchanged;
}

int ParseNumber(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  // long long holds ten times the int limit, so the clamp acts before anything overflows. Reading
  // stops at the first other character: "12px" gives 12.
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;  // saturate rather than overflow
  }
  return static_cast<int>(negative ? -value : value);
}

int PositionItem::Resolve(int extent) const {
  // With an extent of 200, "|-10" gives 90, "-10" gives 190 and "10" gives 10.
  if (centre) return extent / 2 + (negative ? -n : n);
  return negative ? extent - n : n;
}

Position ParsePosition(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  Position pos;
  // Three items, like any number but two or four, give the default Position.
  if (Trim(text).empty() || (parts.size() != 2 && parts.size() != 4)) return pos;
  pos.count = static_cast<int>(parts.size());
  for (int i = 0; i < pos.count; ++i) pos.items[i] = ParseItem(parts[i]);
  return pos;
}

Rect PlacePosition(const Position& pos, int parent_width, int parent_height, int content_width,
                   int content_height) {
  // Four items fix both corners; with two, the content size gives the lower right one. In a parent
  // 300 wide, "|-50,10" with content 100 wide spans 100 to 200.
  Rect rc;
  rc.left = pos.items[0].Resolve(parent_width);
  rc.top = pos.items[1].Resolve(parent_height);
  if (pos.count == 4) {
    rc.right = pos.items[2].Resolve(parent_width);
    rc.bottom = pos.items[3].Resolve(parent_height);
  } else {
    rc.right = rc.left + content_width;
    rc.bottom = rc.top + content_height;
  }
  return rc;
}

}  // namespace toolkit
