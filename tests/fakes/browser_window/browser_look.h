// The stand-in browser's look of a real browser window: a tab strip with the
// tab's title above an address bar showing the tab's address, painted in the
// window that stands for the browser's toolbar (option "tab=TITLE", with
// "address=URL").
#pragma once

#include <windows.h>

#include <string>

// The toolbar's height with the look (the tab strip and the address bar).
constexpr int kBrowserLookHeight = 80;

void SetBrowserLook(const std::wstring& tab_title, const std::wstring& address);
bool BrowserLookOn();
// Paints the look into the toolbar window `hwnd` (on its WM_PAINT); false,
// painting nothing, without the look.
bool PaintBrowserLook(HWND hwnd);
