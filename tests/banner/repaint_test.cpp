// The banner's strip drawn again after it changed (made narrower or wider,
// a control hovered and left) shows what a strip drawn for the first time
// at that size and in that state shows: nothing of what it drew before is
// left in it. Inside a test program that carries the program's resources.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <vector>

#include "app/startup_hooks.h"
#include "ui/toolkit/dialog_view.h"
#include "ui/vantor_banner.h"

namespace {

class Strip : public toolkit::CDialogView<Strip> {};

class Parent : public CWindowImpl<Parent, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  BEGIN_MSG_MAP(Parent)
  END_MSG_MAP()
};

// What the window draws into a 32-bit picture, as 0xRRGGBB rows.
std::vector<uint32_t> Drawn(HWND window) {
  RECT rc;
  ::GetClientRect(window, &rc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = rc.right;
  info.bmiHeader.biHeight = -rc.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC dc = ::CreateCompatibleDC(nullptr);
  uint32_t* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  ::GdiFlush();
  std::vector<uint32_t> pixels;
  if (bits)
    for (int i = 0; i < rc.right * rc.bottom; ++i) pixels.push_back(bits[i] & 0xFFFFFF);
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return pixels;
}

// The first column in which two pictures of `width` columns differ, or -1.
int FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
  if (a.size() != b.size() || width <= 0) return 0;
  int first = -1;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && (first < 0 || static_cast<int>(i % width) < first)) first = static_cast<int>(i % width);
  return first;
}

class Repaint : public ::testing::Test {
 protected:
  static constexpr int kHeight = 30;
  void SetUp() override {
    LoadToolkitResourcesAtStart();
    RECT frame = {0, 0, 1000, 100};
    ASSERT_TRUE(parent.Create(nullptr, &frame));
  }
  void TearDown() override {
    if (parent.m_hWnd) ::DestroyWindow(parent);
  }
  // A strip made at `width` and drawn: what it keeps of its drawing is in place.
  bool Make(Strip* strip, int width) {
    RECT rc = {0, 0, width, kHeight};
    if (!strip->CreateFromLayout(parent, kBannerLayoutId, kBannerId, &rc)) return false;
    Drawn(*strip);
    Drawn(*strip);
    return true;
  }
  Parent parent;
};

TEST_F(Repaint, AResizedStripDrawsWhatANewOneOfThatWidthDraws) {
  // Narrower, wider and by a few pixels, the text whole and cut short.
  const struct {
    int from, to;
  } cases[] = {{700, 480}, {480, 470}, {470, 466}, {320, 700}, {700, 320}, {466, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " px");
    Strip resized, fresh;
    ASSERT_TRUE(Make(&resized, c.from) && Make(&fresh, c.to)) << "banner layout";
    ::MoveWindow(resized, 0, 0, c.to, kHeight, FALSE);
    std::vector<uint32_t> drawn = Drawn(resized), wanted = Drawn(fresh);
    ASSERT_EQ(drawn.size(), static_cast<size_t>(c.to * kHeight));
    EXPECT_EQ(FirstDifference(drawn, wanted, c.to), -1) << "the first column that differs";
  }
}

// The strip's text, cut short, keeps the longest beginning that fits
// beside the ellipsis: what is left of its room is narrower than a letter
// and a space.
TEST_F(Repaint, ACutTextFillsItsRoom) {
  constexpr int kLetterAndSpace = 16;
  Strip strip;
  ASSERT_TRUE(Make(&strip, 700)) << "banner layout";
  const toolkit::CSkinControl* text = nullptr;
  for (const toolkit::CSkinControl* c : strip.FindControl(0)->children())
    if (c->node().kind == toolkit::NodeKind::kText && c->node().id == 0) text = c;
  ASSERT_NE(text, nullptr);
  for (int width : {480, 470, 466, 440, 700, 466}) {
    SCOPED_TRACE(testing::Message() << width << " px");
    ::MoveWindow(strip, 0, 0, width, kHeight, FALSE);
    std::vector<uint32_t> drawn = Drawn(strip);
    const RECT& rc = text->rect();
    ASSERT_TRUE(text->visible());
    int last = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = rc.left; x < rc.right; ++x)
        if (((drawn[y * width + x] >> 16) & 0xFF) > 0xB0 && x > last) last = x;
    if (width == 700) continue;  // whole: it ends where it ends
    EXPECT_GT(last, rc.right - kLetterAndSpace) << "the text ends at " << last << " in " << rc.left << ".." << rc.right;
  }
}

TEST_F(Repaint, AControlLeftByTheMouseShowsItsNormalFaceAgain) {
  Strip strip, fresh;
  ASSERT_TRUE(Make(&strip, 700) && Make(&fresh, 700)) << "banner layout";
  const toolkit::CSkinControl* button = strip.FindControl(CVantorBanner::kFeedback);
  ASSERT_NE(button, nullptr);
  const RECT& rc = button->rect();
  std::vector<uint32_t> normal = Drawn(fresh);
  ::SendMessageW(strip, WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  EXPECT_NE(FirstDifference(Drawn(strip), normal, 700), -1) << "the hover face is drawn";
  ::SendMessageW(strip, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(FirstDifference(Drawn(strip), normal, 700), -1) << "the first column that differs";
}

}  // namespace
