// The frame's window helpers: moving children without drawing, on windows of
// the test program, and a foreign window's style change, on the stand-in
// browser's, that never waits for a thread that does not answer when
// nothing is to change.
#include <gtest/gtest.h>

#include <windows.h>

#include "frame/child_layout.h"
#include "frame/window_search.h"
#include "tests/fakes/browser_window/stand_in_client.h"

namespace {

HWND Make(DWORD style, HWND parent, int x, int y, int w, int h) {
  static const wchar_t* kClass = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillentMovesTest";
    ::RegisterClassW(&wc);
    return L"QuillentMovesTest";
  }();
  return ::CreateWindowExW(0, kClass, L"", style, x, y, w, h, parent, nullptr, ::GetModuleHandleW(nullptr),
                           nullptr);
}

bool MarkedForDrawing(HWND window) { return ::GetUpdateRect(window, nullptr, FALSE) != FALSE; }

// A frame's resize moves the strip and the view in one batch and marks
// nothing for drawing (the frame draws everything once afterwards): neither
// the children's new parts nor the parent's uncovered ones.
TEST(MoveChildren, MovesInOneBatchAndMarksNothingForDrawing) {
  HWND parent = Make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, nullptr, 0, 0, 600, 400);
  ASSERT_TRUE(parent);
  HWND strip = Make(WS_CHILD | WS_VISIBLE, parent, 0, 0, 300, 30);
  HWND view = Make(WS_CHILD | WS_VISIBLE, parent, 0, 30, 300, 170);
  ::ValidateRect(parent, nullptr);
  ::ValidateRect(strip, nullptr);
  ::ValidateRect(view, nullptr);
  const ChildPlace places[] = {{strip, {0, 0, 500, 40}}, {view, {0, 40, 500, 380}}};
  EXPECT_TRUE(MoveChildren(parent, places, 2));
  for (const ChildPlace& place : places) {
    RECT rc;
    ::GetWindowRect(place.window, &rc);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_TRUE(::EqualRect(&rc, &place.rect)) << rc.left << "," << rc.top << "-" << rc.right << "," << rc.bottom;
    EXPECT_FALSE(MarkedForDrawing(place.window)) << "a child's move drew";
  }
  EXPECT_FALSE(MarkedForDrawing(parent)) << "a child's move drew the parent";
  EXPECT_FALSE(MoveChildren(parent, places, 2)) << "nothing to move the second time";
  ::DestroyWindow(parent);
}

// The style change of a browser window whose thread does not answer: none
// at all when the window has the bits already (an earlier attach gave
// them), else bounded by the time-out.
TEST(ForeignWindowStyle, NeverWaitsForAHungWindowThatHasTheBitsAndAtMostTheTimeOutOtherwise) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Styled Browser - Stand-in", 100, 100, 500, 400));
  HWND content = browser.content();
  ASSERT_TRUE(AddForeignWindowStyle(content, WS_CLIPSIBLINGS)) << "while the browser answers";
  ASSERT_TRUE(::GetWindowLongW(content, GWL_STYLE) & WS_CLIPSIBLINGS);
  ASSERT_TRUE(browser.Hang(15000));
  constexpr DWORD kTimeoutMs = 1500;
  const struct {
    const char* name;
    DWORD style;
    bool changed;
    DWORD at_least_ms, below_ms;
  } cases[] = {
      {"has the bits", WS_CLIPSIBLINGS, true, 0, 800},
      {"lacks them", WS_CLIPCHILDREN, false, kTimeoutMs - 100, kTimeoutMs + 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(AddForeignWindowStyle(content, c.style, kTimeoutMs), c.changed);
    const DWORD spent = ::GetTickCount() - start;
    EXPECT_GE(spent, c.at_least_ms);
    EXPECT_LT(spent, c.below_ms) << "waited for a thread that does not answer";
  }
  browser.Kill();
}

}  // namespace
