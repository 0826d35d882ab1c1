// Controls drawn in each state, inside a test program that carries the
// program's resources and a test layout (900): a button drawn from a button
// skin (its fill, face colours and border) and one drawn from an image with
// a frame per state, the disabled frame and text colour among them. The
// states come from mouse messages and from disabling the control.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup_hooks.h"
#include "tests/banner/printed_picture.h"
#include "ui/toolkit/dialog_view.h"

namespace {

constexpr int kTestLayout = 900;

class TestDialog : public toolkit::CDialogView<TestDialog> {
 public:
  BEGIN_MSG_MAP(TestDialog)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    CHAIN_MSG_MAP(toolkit::CDialogView<TestDialog>)
  END_MSG_MAP()

  // The identifiers of the controls clicked, in order.
  std::vector<int> clicks;

 private:
  LRESULT OnNotify(UINT, WPARAM wp, LPARAM lp, BOOL&) {
    if (reinterpret_cast<const NMHDR*>(lp)->code == toolkit::kClickCode) clicks.push_back(static_cast<int>(wp));
    return 0;
  }
};

class Parent : public CWindowImpl<Parent, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  BEGIN_MSG_MAP(Parent)
  END_MSG_MAP()
};

std::string Hex(uint32_t c) {
  char text[8];
  snprintf(text, sizeof(text), "%06X", c);
  return text;
}

enum class Make { kNormal, kHover, kPressed, kDisabled };

// The control at `pt` brought into a state as the mouse and the program do.
void BringInto(TestDialog* dialog, int id, POINT pt, Make make) {
  HWND hwnd = dialog->m_hWnd;
  LPARAM at = MAKELPARAM(pt.x, pt.y);
  switch (make) {
    case Make::kNormal:
      ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
      break;
    case Make::kHover:
      ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
      break;
    case Make::kPressed:
      ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
      ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
      break;
    case Make::kDisabled:
      ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
      dialog->EnableControl(id, false);
      break;
  }
}

// Back to normal: the button released away from it, enabled, the mouse gone.
void Reset(TestDialog* dialog, int id) {
  ::SendMessageW(dialog->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
  dialog->EnableControl(id, true);
  ::SendMessageW(dialog->m_hWnd, WM_MOUSELEAVE, 0, 0);
}

class SkinStates : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadToolkitResourcesAtStart();
    RECT frame = {0, 0, 400, 100};
    ASSERT_TRUE(parent.Create(nullptr, &frame));
    ASSERT_TRUE(dialog.CreateFromLayout(parent, kTestLayout, 111)) << "test layout 900";
    ::MoveWindow(dialog, 0, 0, 300, 40, FALSE);
  }
  void TearDown() override {
    if (parent.m_hWnd) ::DestroyWindow(parent);
  }
  Parent parent;
  TestDialog dialog;
};

// The button skin "common_btn" of control 1 at 10,5 - 110,35: filled with
// its "bg", the face inset by 2 and outlined in "border", its upper and
// lower halves in the state's colours (the disabled state draws the normal
// colours: the skin has none of its own).
TEST_F(SkinStates, AButtonSkinFillsItsFaceWithTheColoursOfTheState) {
  const struct {
    Make make;
    uint32_t upper, lower;
  } cases[] = {
      {Make::kNormal, 0xFEFEFE, 0xC6E2FD},
      {Make::kHover, 0xFEFEFE, 0xDBEDFE},
      {Make::kPressed, 0xC6E2FD, 0xFEFEFE},
      {Make::kDisabled, 0xFEFEFE, 0xC6E2FD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.make));
    BringInto(&dialog, 1, {60, 20}, c.make);
    Picture picture(dialog);
    EXPECT_EQ(Hex(picture.At(10, 5)), "FBFCFD") << "the skin's bg at the control's corner";
    EXPECT_EQ(Hex(picture.At(12, 20)), "7D9EBC") << "the border, 2 pixels in";
    EXPECT_EQ(Hex(picture.At(20, 9)), Hex(c.upper)) << "the face's upper half";
    EXPECT_EQ(Hex(picture.At(20, 31)), Hex(c.lower)) << "the face's lower half";
    Reset(&dialog, 1);
  }
}

// The image skin "btn_reviews" of control 2 at 150,5 - 264,35: the image's
// frame for the state (normal, hover, pressed, disabled: teal, darker teal,
// darker still, light grey), and the text in "crdisabled" when disabled.
TEST_F(SkinStates, AnImageSkinDrawsTheFrameOfTheStateAndTheDisabledTextColour) {
  const struct {
    Make make;
    uint32_t face;
    bool disabled_text;
  } cases[] = {
      {Make::kNormal, 0x169EB2, false},
      {Make::kHover, 0x0F91A4, false},
      {Make::kPressed, 0x0B8496, false},
      {Make::kDisabled, 0xD0D5DA, true},
  };
  const RECT button = {150, 5, 264, 35};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.make));
    BringInto(&dialog, 2, {207, 20}, c.make);
    Picture picture(dialog);
    EXPECT_EQ(Hex(picture.At(button.left + 4, 20)), Hex(c.face)) << "the frame of the state";
    // The text's colour: white, or the grey blue of "crdisabled".
    int grey_blue = picture.Near(0x9AAEC4, button), white = picture.Near(0xFFFFFF, button);
    if (c.disabled_text) {
      EXPECT_GT(grey_blue, 20) << "the text in crdisabled 9AAEC4";
      EXPECT_LT(white, 3) << "no text in crtext";
    } else {
      EXPECT_GT(white, 20) << "the text in crtext FFFFFF";
      EXPECT_LT(grey_blue, white / 4) << "no text in crdisabled";
    }
    Reset(&dialog, 2);
  }
}

// A disabled control takes no clicks and no hover; enabled again, it does.
TEST_F(SkinStates, ADisabledControlIsNotClicked) {
  dialog.EnableControl(2, false);
  Picture before(dialog);
  ::SendMessageW(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(207, 20));
  ::SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(207, 20));
  Picture pressed(dialog);
  EXPECT_EQ(Hex(pressed.At(154, 20)), "D0D5DA") << "still the disabled frame";
  EXPECT_NE(::GetCapture(), dialog.m_hWnd) << "nothing pressed";
  ::SendMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(207, 20));
  dialog.EnableControl(2, true);
  ::SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(207, 20));
  EXPECT_EQ(::GetCapture(), dialog.m_hWnd) << "pressed once enabled";
  ::SendMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
}

// The image skin's frames of control 2 (see above), read at 154,20.
constexpr uint32_t kNormalFace = 0x169EB2, kHoverFace = 0x0F91A4, kPressedFace = 0x0B8496,
                   kDisabledFace = 0xD0D5DA;
constexpr POINT kOnButton = {60, 20}, kOnReviews = {207, 20}, kOnNothing = {130, 20};

LPARAM At(POINT pt) { return MAKELPARAM(pt.x, pt.y); }
std::string FaceOfReviews(HWND dialog) { return Hex(Picture(dialog).At(154, 20)); }

// Under the mouse while disabled, a control does not become hot: enabled
// again it shows its normal face until the mouse moves over it, as a
// disabled window, which gets no mouse messages, would.
TEST_F(SkinStates, ADisabledControlUnderTheMouseIsNotHotOnceEnabled) {
  dialog.EnableControl(2, false);
  ::SendMessageW(dialog, WM_MOUSEMOVE, 0, At(kOnReviews));
  dialog.EnableControl(2, true);
  EXPECT_EQ(FaceOfReviews(dialog), Hex(kNormalFace)) << "not hot while it was disabled";
  ::SendMessageW(dialog, WM_MOUSEMOVE, 0, At(kOnReviews));
  EXPECT_EQ(FaceOfReviews(dialog), Hex(kHoverFace)) << "hot once the mouse moves over it";
}

// A press clicks its control only when the button goes up over it; the
// capture ends with the button wherever it goes up.
TEST_F(SkinStates, APressClicksWhenReleasedOverItsControlOnly) {
  const struct {
    const char* where;
    POINT up;
    std::vector<int> clicks;
  } cases[] = {
      {"over it", kOnReviews, {2}},
      {"on another control", kOnButton, {}},
      {"between controls", kOnNothing, {}},
      {"outside the window", {400, 20}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    dialog.clicks.clear();
    ::SendMessageW(dialog, WM_MOUSEMOVE, 0, At(kOnReviews));
    ::SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, At(kOnReviews));
    ASSERT_EQ(::GetCapture(), dialog.m_hWnd) << "pressed";
    ::SendMessageW(dialog, WM_MOUSEMOVE, MK_LBUTTON, At(c.up));
    ::SendMessageW(dialog, WM_LBUTTONUP, 0, At(c.up));
    EXPECT_EQ(dialog.clicks, c.clicks);
    EXPECT_NE(::GetCapture(), dialog.m_hWnd) << "the capture ended with the button";
  }
}

// While one control is pressed, another under the mouse is not hot; once
// the button is up, the one under the mouse is.
TEST_F(SkinStates, WhileAControlIsPressedNoOtherOneIsHot) {
  ::SendMessageW(dialog, WM_MOUSEMOVE, 0, At(kOnButton));
  ::SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, At(kOnButton));
  ::SendMessageW(dialog, WM_MOUSEMOVE, MK_LBUTTON, At(kOnReviews));
  EXPECT_EQ(FaceOfReviews(dialog), Hex(kNormalFace)) << "not hot while control 1 holds the mouse";
  ::SendMessageW(dialog, WM_LBUTTONUP, 0, At(kOnReviews));
  EXPECT_EQ(FaceOfReviews(dialog), Hex(kHoverFace)) << "hot once the button is up";
  EXPECT_TRUE(dialog.clicks.empty()) << "a press of control 1 released over control 2 clicks nothing";
}

// Disabled while pressed, a control's press ends at once: the dialog no
// longer holds the mouse, and the release clicks nothing.
TEST_F(SkinStates, DisablingThePressedControlEndsThePressAndTheCapture) {
  ::SendMessageW(dialog, WM_MOUSEMOVE, 0, At(kOnReviews));
  ::SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, At(kOnReviews));
  ASSERT_EQ(FaceOfReviews(dialog), Hex(kPressedFace));
  dialog.EnableControl(2, false);
  EXPECT_NE(::GetCapture(), dialog.m_hWnd) << "the capture ended with the press";
  EXPECT_EQ(FaceOfReviews(dialog), Hex(kDisabledFace));
  ::SendMessageW(dialog, WM_LBUTTONUP, 0, At(kOnReviews));
  EXPECT_NE(::GetCapture(), dialog.m_hWnd) << "not held after the release";
  EXPECT_TRUE(dialog.clicks.empty()) << "a disabled control is not clicked";
  dialog.EnableControl(2, true);
  EXPECT_EQ(FaceOfReviews(dialog), Hex(kNormalFace)) << "no longer pressed once enabled";
}

}  // namespace
