/*
 * Paints a browser-like tab strip and address bar into a window with plain GDI calls.
 * SetBrowserLook stores the two texts and turns the look on; until then PaintBrowserLook declines
 * and its caller has to paint. The state is in unlocked globals, so set it on the thread that
 * paints, before the toolbar's height is chosen from BrowserLookOn.
 */
#include "tests/fakes/browser_window/browser_look.h"

#include "tests/fakes/browser_window/stand_in_colors.h"

namespace {

bool g_on = false;
std::wstring g_title;
std::wstring g_address;

constexpr COLORREF kTextColor = RGB(232, 234, 237);
constexpr COLORREF kDimTextColor = RGB(154, 160, 166);
constexpr int kTabStripHeight = 34;

void Fill(HDC dc, const RECT& rc, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &rc, brush);
  ::DeleteObject(brush);
}

// The pen has the fill's colour, so no outline shows. Both old objects are selected back first,
// because GDI objects must not be deleted while selected into a device context.
void RoundBox(HDC dc, const RECT& rc, int radius, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  HPEN pen = ::CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old_brush = ::SelectObject(dc, brush);
  HGDIOBJ old_pen = ::SelectObject(dc, pen);
  ::RoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, radius, radius);
  ::SelectObject(dc, old_brush);
  ::SelectObject(dc, old_pen);
  ::DeleteObject(brush);
  ::DeleteObject(pen);
}

// Text that is too long ends in an ellipsis, and DT_NOPREFIX keeps an "&" in a title or address
// from turning into an underline.
void Text(HDC dc, const std::wstring& text, RECT rc, COLORREF color, UINT format) {
  ::SetTextColor(dc, color);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
              format | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void PaintTabStrip(HDC dc, const RECT& client) {
  Fill(dc, {0, 0, client.right, kTabStripHeight}, STAND_IN_TOOLBAR_COLOR);
  // The tab: rounded at the top, one with the toolbar below it.
  RECT tab = {8, 6, 256, kTabStripHeight + 8};
  RoundBox(dc, tab, 12, STAND_IN_TAB_COLOR);
  // A 16 by 16 box with 16-pixel corner ellipses comes out as a circle.
  RECT icon = {tab.left + 12, 14, tab.left + 28, 30};
  RoundBox(dc, icon, 16, RGB(205, 90, 16));
  Text(dc, g_title, {icon.right + 8, 6, tab.right - 30, kTabStripHeight}, kTextColor, DT_LEFT);
  Text(dc, L"\x00D7", {tab.right - 26, 6, tab.right - 8, kTabStripHeight}, kDimTextColor, DT_CENTER);
  Text(dc, L"+", {tab.right + 8, 6, tab.right + 32, kTabStripHeight}, kDimTextColor, DT_CENTER);
}

void PaintAddressBar(HDC dc, const RECT& client) {
  // Has to come after the tab strip: the tab reaches 8 pixels below the strip, and this fill
  // covers its rounded lower corners, so tab and bar join in one colour.
  Fill(dc, {0, kTabStripHeight, client.right, client.bottom}, STAND_IN_TAB_COLOR);
  const wchar_t* buttons[] = {L"\x2190", L"\x2192", L"\x21BB"};
  for (int i = 0; i < 3; ++i) {
    RECT rc = {10 + i * 30, kTabStripHeight, 36 + i * 30, client.bottom};
    Text(dc, buttons[i], rc, kTextColor, DT_CENTER);
  }
  RECT field = {106, kTabStripHeight + 7, client.right - 16, client.bottom - 7};
  // The corner size equals the field's height, which gives half-round ends: in an 80-pixel window
  // the field runs from 41 to 73, so it is 32.
  RoundBox(dc, field, field.bottom - field.top, STAND_IN_ADDRESS_COLOR);
  Text(dc, g_address, {field.left + 16, field.top, field.right - 16, field.bottom}, kTextColor, DT_LEFT);
}

}  // namespace

void SetBrowserLook(const std::wstring& tab_title, const std::wstring& address) {
  g_on = true;
  g_title = tab_title;
  g_address = address;
}

bool BrowserLookOn() { return g_on; }

bool PaintBrowserLook(HWND hwnd) {
  // Returns before BeginPaint, so the update region is still there for the caller's own painting.
  if (!g_on) return false;
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd, &ps);
  RECT client;
  ::GetClientRect(hwnd, &client);
  // A negative height asks for a character height of 13 pixels, without the internal leading.
  HFONT font = ::CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                             ANTIALIASED_QUALITY, 0, L"Tahoma");
  HGDIOBJ old_font = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  PaintTabStrip(dc, client);
  PaintAddressBar(dc, client);
  ::SelectObject(dc, old_font);
  ::DeleteObject(font);
  ::EndPaint(hwnd, &ps);
  return true;
}
