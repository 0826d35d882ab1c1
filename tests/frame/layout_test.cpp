// A frame that grows draws its strip and its page in the part it gained,
// without anyone asking for a redraw: what a user sees right after a tab
// grows. Real pixels of the shared display, through the real executable.
#include <gtest/gtest.h>

#include <functional>

#include "tests/fakes/webbrowser/fake_page_color.h"
#include "tests/iehost/fake_host.h"

namespace {

constexpr COLORREF kStripColour = RGB(0x33, 0x47, 0x5B);  // the banner layout's body

struct Found {
  DWORD pid;
  HWND frame;
};

BOOL CALLBACK FindFrame(HWND hwnd, LPARAM lp) {
  auto* found = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == found->pid && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP) && ::GetDlgItem(hwnd, 6)) {
    found->frame = hwnd;
    return FALSE;
  }
  return TRUE;
}

bool WaitFor(DWORD timeout_ms, const std::function<bool()>& done) {
  DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > timeout_ms) return false;
    ::Sleep(20);
  }
  return true;
}

COLORREF ScreenPixel(int x, int y) {
  HDC screen = ::GetDC(nullptr);
  COLORREF c = ::GetPixel(screen, x, y);
  ::ReleaseDC(nullptr, screen);
  return c;
}

// The colour is on the screen at (x, y) of `window` within the time.
::testing::AssertionResult Shows(HWND window, int x, int y, COLORREF want, const char* what) {
  RECT rc;
  ::GetWindowRect(window, &rc);
  COLORREF seen = 0;
  if (WaitFor(3000, [&] { return (seen = ScreenPixel(rc.left + x, rc.top + y)) == want; }))
    return ::testing::AssertionSuccess();
  char text[160];
  snprintf(text, sizeof(text), "%s: %06lx at %d,%d within 3 s, wanted %06lx", what,
           static_cast<unsigned long>(seen), x, y, static_cast<unsigned long>(want));
  return ::testing::AssertionFailure() << text;
}

struct GrowCase {
  const char* name;
  bool banner;
};

class Grow : public ::testing::TestWithParam<GrowCase> {};

TEST_P(Grow, TheStripAndThePageAreDrawnInThePartTheFrameGained) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  CreateRequest request;
  request.banner = GetParam().banner;
  ASSERT_EQ(h.Create(request), 1);
  Found found = {h.host.pid(), nullptr};
  ASSERT_TRUE(WaitFor(5000, [&] {
    ::EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&found));
    return found.frame != nullptr;
  })) << "no frame window";
  HWND frame = found.frame, view = ::GetDlgItem(frame, 6), strip = ::GetDlgItem(frame, 111);
  ASSERT_EQ(strip != nullptr, GetParam().banner);

  ::SetWindowPos(frame, HWND_TOPMOST, 40, 50, 400, 200, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  ASSERT_TRUE(Shows(view, 395, 160, FAKE_PAGE_COLOR, "the page before"));
  if (strip) {
    ASSERT_TRUE(Shows(strip, 36, 3, kStripColour, "the strip before"));
  }

  // As a resize moves it: one move that draws.
  ::SetWindowPos(frame, nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT rc;
  ASSERT_TRUE(WaitFor(5000, [&] {
    ::GetWindowRect(view, &rc);
    return rc.right - rc.left == 900 && rc.bottom == 50 + 500;
  })) << "the view never followed the frame's size";
  int view_height = rc.bottom - rc.top;
  EXPECT_TRUE(Shows(view, 895, view_height - 5, FAKE_PAGE_COLOR, "the page's new corner"));
  EXPECT_TRUE(Shows(view, 600, view_height / 2, FAKE_PAGE_COLOR, "the page's new right part"));
  EXPECT_TRUE(Shows(view, 200, view_height - 5, FAKE_PAGE_COLOR, "the page's new bottom part"));
  if (strip) {
    EXPECT_TRUE(Shows(strip, 500, 3, kStripColour, "the strip's new part"));
  }
  EXPECT_TRUE(h.CloseAll({1}));
}

INSTANTIATE_TEST_SUITE_P(Frames, Grow,
                         ::testing::Values(GrowCase{"plain", false}, GrowCase{"with_banner", true}),
                         [](const ::testing::TestParamInfo<GrowCase>& info) { return info.param.name; });

}  // namespace
