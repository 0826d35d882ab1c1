// A real frame asked for a banner in a program whose resources lack the
// banner's layout: no strip is made, the view fills the frame from the top
// and follows its size, and the frame closes without fault. The engine is
// the fake control of the test prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <ole2.h>

#include "app/startup_hooks.h"
#include "frame/main_frame.h"

namespace {

RECT RectIn(HWND window, HWND parent) {
  RECT rc;
  ::GetWindowRect(window, &rc);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

TEST(BannerFrame, WithoutTheBannerLayoutTheFrameWorksWithoutAStrip) {
  ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
  InitControlHostingAtStart();
  LoadToolkitResourcesAtStart();
  {
    CMainFrame frame(nullptr);
    CreateParams params;
    params.banner = true;
    params.width = 400;
    params.height = 300;
    params.url = "http://example.test/";
    ASSERT_TRUE(frame.Create(params)) << "the frame is made without its banner";
    EXPECT_FALSE(::GetDlgItem(frame, 111)) << "no strip without the layout";
    HWND view = ::GetDlgItem(frame, 6);
    ASSERT_TRUE(view) << "the view is there";
    RECT client;
    ::GetClientRect(frame, &client);
    RECT rc = RectIn(view, frame);
    EXPECT_EQ(rc.top, 0) << "the view starts at the top";
    EXPECT_EQ(rc.bottom, client.bottom);

    frame.Navigate(params);
    ::SetWindowPos(frame, nullptr, 10, 10, 500, 200, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Pump();
    rc = RectIn(view, frame);
    EXPECT_EQ(rc.top, 0) << "after a new size too";
    EXPECT_EQ(rc.right - rc.left, 500);
    EXPECT_EQ(rc.bottom, 200);
    HWND window = frame.m_hWnd;
    frame.Close();
    Pump();
    EXPECT_FALSE(::IsWindow(window)) << "closed";
  }
  Pump();
  ::OleUninitialize();
}

}  // namespace
