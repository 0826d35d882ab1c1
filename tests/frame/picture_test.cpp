// The README's picture of the main job: a screenshot of the stand-in browser
// window, looking like a browser (its tab and address bar), with the frame
// laid over the content area as a user sees it by default: the banner strip
// and the page below it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/fakes/browser_window/stand_in_colors.h"
#include "tests/fakes/webbrowser/fake_page_color.h"
#include "tools/picture/png_file.h"

namespace {

std::wstring Windows(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  std::wstring out(path.begin(), path.end());
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Runs the picture tool; its printed lines.
std::string RunPicture(const std::wstring& png) {
  std::wstring out_file = png + L".txt";
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE out = ::CreateFileW(out_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  std::wstring command = L"\"" + Windows(QUILLENT_PICTURE_EXE) + L"\" \"" + Windows(QUILLENT_EXE_PATH) +
                         L"\" \"" + png + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  BOOL started = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  ::CloseHandle(out);
  if (!started) return "not started";
  DWORD waited = ::WaitForSingleObject(pi.hProcess, 60000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  if (waited != WAIT_OBJECT_0) return "did not end within 60 s";
  std::ifstream text(std::string(out_file.begin(), out_file.end()).substr(0));
  std::stringstream all;
  all << text.rdbuf();
  return all.str();
}

TEST(Picture, ShowsTheBannerAndThePageOverTheContentAreaInsideTheBrowserWindow) {
  std::wstring png = Windows(QUILLENT_PICTURE_OUT);
  std::string printed = RunPicture(png);
  size_t at = printed.find("\ncontent ");
  ASSERT_NE(at, std::string::npos) << printed;
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(sscanf(printed.c_str() + at, "\ncontent %d %d %d %d", &left, &top, &width, &height), 4);
  ASSERT_NE(printed.find("picture "), std::string::npos) << "the tool names its file";

  std::ifstream file(QUILLENT_PICTURE_OUT, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  RgbImage image;
  ASSERT_TRUE(DecodePng(data, &image)) << "a PNG file";
  ASSERT_GT(image.width, left + width);
  ASSERT_GT(image.height, top + height);

  at = printed.find("\nstrip ");
  ASSERT_NE(at, std::string::npos) << printed;
  int strip_left = 0, strip_top = 0, strip_width = 0, strip_height = 0;
  ASSERT_EQ(sscanf(printed.c_str() + at, "\nstrip %d %d %d %d", &strip_left, &strip_top, &strip_width,
                   &strip_height), 4);
  EXPECT_EQ(strip_left, left) << "the strip lies over the content area";
  EXPECT_EQ(strip_top, top);
  EXPECT_EQ(strip_width, width);
  EXPECT_EQ(strip_height, 30) << "the strip at 96 DPI";
  const int page_top = top + strip_height;

  const uint32_t page = Rgb(FAKE_PAGE_COLOR);
  // Inside the content area below the strip, away from the URL's text: the page.
  for (POINT p : {POINT{left + 2, top + height / 2}, POINT{left + width / 2, top + height - 3},
                  POINT{left + width - 3, top + height / 2}, POINT{left + width / 2, top + height / 2},
                  POINT{left + width / 2, page_top + 1}})
    EXPECT_EQ(image.Pixel(p.x, p.y), page) << p.x << "," << p.y;
  // The URL is written on the page, near its top left corner.
  bool dark = false;
  for (int x = left + 8; x < left + 300 && !dark; ++x)
    for (int y = page_top + 8; y < page_top + 24 && !dark; ++y) dark = image.Pixel(x, y) == 0;
  EXPECT_TRUE(dark) << "the page's URL text";

  // The strip: its background, the logo at the left, the feedback button
  // at the right, and its white text.
  EXPECT_EQ(image.Pixel(left + 36, top + 3), 0x33475Bu) << "the strip's background";
  EXPECT_EQ(image.Pixel(left + width - 212, top + 3), 0x33475Bu);
  EXPECT_EQ(image.Pixel(left + 9 + 2, top + 7 + 8), 0xCD5A10u) << "the logo";
  EXPECT_EQ(image.Pixel(left + width - 350 + 3, top + 15), 0x169EB2u) << "the feedback button";
  int light = 0;
  for (int x = left + 46; x < left + 300; ++x)
    for (int y = top; y < top + strip_height; ++y)
      if (image.Pixel(x, y) == 0xFFFFFFu) ++light;
  EXPECT_GT(light, 50) << "the strip's text";

  // Outside it: the browser's own window, its tab strip with the tab and its
  // title, the address bar with the page's address, and its frame.
  const int toolbar_top = top - 86;  // the stand-in's toolbar with the look
  EXPECT_EQ(image.Pixel(left + width / 2, toolbar_top + 3), Rgb(STAND_IN_TOOLBAR_COLOR)) << "the tab strip";
  EXPECT_EQ(image.Pixel(left + 200, toolbar_top + 20), Rgb(STAND_IN_TAB_COLOR)) << "the tab";
  EXPECT_EQ(image.Pixel(left + width / 2, top - 29), Rgb(STAND_IN_ADDRESS_COLOR)) << "the address field";
  auto text_in = [&](int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int x = x1; x < x2; ++x)
      for (int y = y1; y < y2; ++y) {
        uint32_t p = image.Pixel(x, y);
        if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0) ++n;
      }
    return n;
  };
  EXPECT_GT(text_in(left + 30, toolbar_top + 6, left + 220, toolbar_top + 34), 20) << "the tab's title";
  EXPECT_GT(text_in(left + 110, top - 45, left + 500, top - 13), 40) << "the address";
  EXPECT_EQ(image.Pixel(left - 3, top + height / 2), Rgb(STAND_IN_FRAME_COLOR));
  EXPECT_EQ(image.Pixel(left + width + 2, top + height / 2), Rgb(STAND_IN_FRAME_COLOR));
}

}  // namespace
