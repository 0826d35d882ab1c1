// The banner's strip drawn again after it changed (made narrower or wider,
// a control hovered and left) shows what a strip drawn for the first time
// at that size and in that state shows: nothing of what it drew before is
// left in it. Inside a test program that carries the program's resources.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/startup_hooks.h"
#include "tests/banner/printed_picture.h"
#include "ui/toolkit/dialog_view.h"
#include "ui/vantor_banner.h"

namespace {

class Strip : public toolkit::CDialogView<Strip> {};

class Parent : public CWindowImpl<Parent, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  BEGIN_MSG_MAP(Parent)
  END_MSG_MAP()
};

// The first column in which two pictures differ, or -1.
int FirstDifference(const Picture& a, const Picture& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 0;
  for (int x = 0; x < a.width(); ++x)
    for (int y = 0; y < a.height(); ++y)
      if (a.At(x, y) != b.At(x, y)) return x;
  return -1;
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
    Picture first(*strip), second(*strip);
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
    Picture drawn(resized), wanted(fresh);
    ASSERT_EQ(drawn.width(), c.to);
    EXPECT_EQ(FirstDifference(drawn, wanted), -1) << "the first column that differs";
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
    Picture drawn(strip);
    const RECT& rc = text->rect();
    ASSERT_TRUE(text->visible());
    int last = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = rc.left; x < rc.right; ++x)
        if (((drawn.At(x, y) >> 16) & 0xFF) > 0xB0 && x > last) last = x;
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
  Picture normal(fresh);
  ::SendMessageW(strip, WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
  EXPECT_NE(FirstDifference(Picture(strip), normal), -1) << "the hover face is drawn";
  ::SendMessageW(strip, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(FirstDifference(Picture(strip), normal), -1) << "the first column that differs";
}

}  // namespace
