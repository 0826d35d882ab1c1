// The README's picture of the main job: a screenshot of the stand-in browser
// window with the frame's page laid over the content area.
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

TEST(Picture, ShowsThePageOverTheContentAreaInsideTheBrowserWindow) {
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

  const uint32_t page = Rgb(FAKE_PAGE_COLOR);
  // Inside the content area, away from the URL's text: the page.
  for (POINT p : {POINT{left + 2, top + height / 2}, POINT{left + width / 2, top + height - 3},
                  POINT{left + width - 3, top + height / 2}, POINT{left + width / 2, top + height / 2}})
    EXPECT_EQ(image.Pixel(p.x, p.y), page) << p.x << "," << p.y;
  // The URL is written on the page, near its top left corner.
  bool dark = false;
  for (int x = left + 8; x < left + 300 && !dark; ++x)
    for (int y = top + 8; y < top + 24 && !dark; ++y) dark = image.Pixel(x, y) == 0;
  EXPECT_TRUE(dark) << "the page's URL text";
  // Outside it: the browser's own window, its compositing strip and its frame.
  EXPECT_EQ(image.Pixel(left + width / 2, top - 40), Rgb(STAND_IN_TOOLBAR_COLOR));
  EXPECT_EQ(image.Pixel(left - 3, top + height / 2), Rgb(STAND_IN_FRAME_COLOR));
  EXPECT_EQ(image.Pixel(left + width + 2, top + height / 2), Rgb(STAND_IN_FRAME_COLOR));
}

}  // namespace
