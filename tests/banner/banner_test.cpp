// The banner through the real executable, as a user meets it: the strip
// above the page, its controls for the display's scale, what it looks like,
// and what clicking it with the mouse sends to the extension. The prefix's
// DPI is given by QUILLENT_EXPECT_DPI (96 or 120); the run at 120 uses a
// prefix of its own. The developer-tools case runs in the tools prefix, with
// the stand-in for the tools' class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/banner/screen_capture.h"
#include "tests/devtools/system_files.h"
#include "tests/fakes/devtools/fake_records.h"
#include "tests/iehost/fake_host.h"

namespace {

// What the banner is at one display scale.
struct ScaleCase {
  int dpi;
  int height;          // BANNER_HEIGHT scaled
  int leave_shown;     // the leave control drawn at this scale
  int leave_hidden;
  int logo_shown;
  int logo_hidden;
  POINT logo_pixel;    // a pixel of the logo's orange ring, inside the logo control
  const char* shot;    // screenshot file
};
const ScaleCase kScales[] = {
    {96, 30, 70001, 70002, 70003, 70004, {2, 8}, "banner-100.png"},
    {120, 37, 70002, 70001, 70004, 70003, {4, 16}, "banner-125.png"},
};

constexpr COLORREF kStripColour = RGB(0x33, 0x47, 0x5B);  // the layout's body
constexpr COLORREF kLogoColour = RGB(0xCD, 0x5A, 0x10);   // PNG 1002 / 1003
// The feedback button's frames of PNG 1007: normal, hover, pressed.
constexpr COLORREF kButtonColours[] = {RGB(0x16, 0x9E, 0xB2), RGB(0x0F, 0x91, 0xA4),
                                       RGB(0x0B, 0x84, 0x96)};

const ScaleCase& CurrentScale() {
  const char* dpi = getenv("QUILLENT_EXPECT_DPI");
  int want = dpi ? atoi(dpi) : 96;
  for (const ScaleCase& c : kScales)
    if (c.dpi == want) return c;
  return kScales[0];
}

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

struct Search {
  int id;
  HWND found;
};

BOOL CALLBACK FindById(HWND hwnd, LPARAM lp) {
  auto* search = reinterpret_cast<Search*>(lp);
  if (::GetDlgCtrlID(hwnd) == search->id) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Any window below `root` with that control identifier.
HWND Descendant(HWND root, int id) {
  Search search = {id, nullptr};
  ::EnumChildWindows(root, FindById, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A rectangle of `window` in the coordinates of `parent`.
RECT RectIn(HWND window, HWND parent) {
  RECT rc;
  ::GetWindowRect(window, &rc);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

// A control of the strip as the user meets it: where it is in the strip's
// client area and whether it is shown. The strip draws its controls itself
// and answers the toolkit's control query for each.
struct Control {
  bool found = false;
  bool visible = false;
  RECT rc = {0, 0, 0, 0};  // in the strip's client coordinates
};

Control ControlOf(HWND strip, int id) {
  Control c;
  static const UINT query = ::RegisterWindowMessageW(L"quillent.toolkit.control");
  DWORD_PTR flags = 0, top_left = 0, bottom_right = 0;
  auto ask = [&](LPARAM what, DWORD_PTR* out) {
    return ::SendMessageTimeoutW(strip, query, id, what, SMTO_ABORTIFHUNG, 5000, out) != 0;
  };
  if (!ask(0, &flags) || !(flags & 1) || !ask(1, &top_left) || !ask(2, &bottom_right)) return c;
  c.found = true;
  c.visible = (flags & 2) != 0;
  c.rc = {static_cast<short>(LOWORD(top_left)), static_cast<short>(HIWORD(top_left)),
          static_cast<short>(LOWORD(bottom_right)), static_cast<short>(HIWORD(bottom_right))};
  return c;
}

// A rectangle of the strip's client area on the screen.
RECT OnScreen(HWND strip, RECT rc) {
  ::MapWindowPoints(strip, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

bool Styled(HWND window, DWORD bit) { return (::GetWindowLongW(window, GWL_STYLE) & bit) != 0; }

// Real mouse input, as the system gets it from the pointing device.
void SendMouse(DWORD flags, POINT pt = {0, 0}) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    input.mi.dx = static_cast<LONG>((pt.x * 65536LL + 32768) / ::GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = static_cast<LONG>((pt.y * 65536LL + 32768) / ::GetSystemMetrics(SM_CYSCREEN));
  }
  ::SendInput(1, &input, sizeof(input));
}

bool WaitFor(DWORD timeout_ms, const std::function<bool()>& done) {
  DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > timeout_ms) return false;
    ::Sleep(20);
  }
  return true;
}

COLORREF ScreenPixel(POINT pt) {
  HDC screen = ::GetDC(nullptr);
  COLORREF c = ::GetPixel(screen, pt.x, pt.y);
  ::ReleaseDC(nullptr, screen);
  return c;
}

POINT Centre(const RECT& rc) { return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

std::string ScreenshotPath(const char* name) {
  const char* dir = getenv("QUILLENT_SCREENSHOT_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

class Banner : public ::testing::Test {
 protected:
  void Open(bool banner, bool f12 = true) {
    ASSERT_EQ(::GetDeviceCaps(ScreenDC(), LOGPIXELSX), scale.dpi)
        << "the prefix is not set to " << scale.dpi << " DPI";
    ASSERT_TRUE(h.Start());
    CreateRequest request;
    request.banner = banner;
    request.f12 = f12;
    request.width = 400;
    request.height = 300;
    ASSERT_EQ(h.Create(request), 1);
    h.Sync();
    Found found = {h.host.pid(), nullptr};
    ::EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&found));
    frame = found.frame;
    ASSERT_TRUE(frame) << "no frame window";
    view = ::GetDlgItem(frame, 6);
    strip = ::GetDlgItem(frame, 111);
  }
  // Shows the frame on the screen at a size of its own, as the browser's
  // tab would place it, and waits until its children have followed.
  void ShowAt(int x, int y, int width, int height) {
    ::SetWindowPos(frame, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitFor(5000, [&] {
      RECT rc;
      ::GetWindowRect(view, &rc);
      return rc.right - rc.left == width && ::IsWindowVisible(view);
    })) << "the view never followed the frame's new size";
    ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ASSERT_TRUE(Painted(frame)) << "the frame's pixels were still changing after 5 s";
  }
  // The host has handled what was sent to its window before, and the
  // frame's pixels on the screen no longer change: it has painted.
  static bool Painted(HWND window) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result)) return false;
    RECT rc;
    if (!::GetWindowRect(window, &rc)) return false;
    std::vector<uint32_t> last;
    int same = 0;
    return WaitFor(5000, [&] {
      Capture now;
      if (!CaptureScreen(rc, &now)) return false;
      same = now.pixels == last ? same + 1 : 0;
      last.swap(now.pixels);
      return same >= 2;
    });
  }
  void TearDown() override {
    if (h.host.process() && !closed) {
      EXPECT_TRUE(h.CloseAll({1}));
    }
    if (screen_) ::ReleaseDC(nullptr, screen_);
  }
  HDC ScreenDC() {
    if (!screen_) screen_ = ::GetDC(nullptr);
    return screen_;
  }
  // Moves the mouse to `pt` and checks that `window` is the one under it.
  void Point(HWND window, POINT pt) {
    SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, pt);
    ASSERT_TRUE(WaitFor(3000, [&] {
      POINT at;
      return ::GetCursorPos(&at) && at.x == pt.x && at.y == pt.y;
    })) << "the mouse did not move to " << pt.x << "," << pt.y;
    HWND under = ::WindowFromPoint(pt);
    ASSERT_TRUE(under == window || ::IsChild(window, under)) << "something else is under the mouse";
  }
  // Clicks the middle of the strip's control `id`.
  void Click(int id) {
    Control c = ControlOf(strip, id);
    ASSERT_TRUE(c.found && c.visible) << id << " is not shown";
    POINT pt = Centre(OnScreen(strip, c.rc));
    ASSERT_NO_FATAL_FAILURE(Point(strip, pt));
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
  }

  const ScaleCase& scale = CurrentScale();
  FakeHost h;
  bool closed = false;
  HWND frame = nullptr;
  HWND view = nullptr;
  HWND strip = nullptr;

 private:
  HDC screen_ = nullptr;
};

TEST_F(Banner, StripAboveTheViewWithTheControlsOfTheScale) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  ASSERT_TRUE(strip) << "a banner frame has child window 111";
  EXPECT_TRUE(Styled(strip, WS_VISIBLE)) << "shown with the frame";
  EXPECT_TRUE(Styled(strip, WS_CHILD));
  RECT client;
  ::GetClientRect(frame, &client);
  RECT rc = RectIn(strip, frame), view_rc = RectIn(view, frame);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.bottom, scale.height) << "BANNER_HEIGHT at " << scale.dpi << " DPI";
  EXPECT_EQ(rc.right, client.right);
  EXPECT_EQ(view_rc.top, scale.height) << "the view starts below the strip";
  EXPECT_EQ(view_rc.bottom, client.bottom);

  for (int id : {scale.leave_shown, scale.logo_shown, 70000, 70010}) {
    Control control = ControlOf(strip, id);
    ASSERT_TRUE(control.found) << id;
    EXPECT_TRUE(control.visible) << id << " is shown at " << scale.dpi << " DPI";
  }
  for (int id : {scale.leave_hidden, scale.logo_hidden}) {
    Control control = ControlOf(strip, id);
    ASSERT_TRUE(control.found) << id;
    EXPECT_FALSE(control.visible) << id << " is hidden at " << scale.dpi << " DPI";
  }

  ASSERT_NO_FATAL_FAILURE(ShowAt(40, 50, 640, 240));
  rc = RectIn(strip, frame);
  view_rc = RectIn(view, frame);
  EXPECT_EQ(rc.right - rc.left, 640) << "the strip fills the new width";
  EXPECT_EQ(rc.bottom - rc.top, scale.height);
  EXPECT_EQ(view_rc.top, scale.height);
  EXPECT_EQ(view_rc.right, 640);
  EXPECT_EQ(view_rc.bottom, 240);
  RECT leave_rc = ControlOf(strip, scale.leave_shown).rc;
  EXPECT_GT(leave_rc.left, 640 - 50) << "right-aligned controls follow the right edge";
  EXPECT_LE(leave_rc.right, 640) << "right-aligned controls follow the right edge";
}

TEST_F(Banner, WithoutTheOptionThereIsNoStripAndTheViewStartsAtTheTop) {
  ASSERT_NO_FATAL_FAILURE(Open(false));
  EXPECT_FALSE(strip);
  EXPECT_FALSE(Descendant(frame, 70001));
  EXPECT_FALSE(Descendant(frame, 111));
  ASSERT_NO_FATAL_FAILURE(ShowAt(40, 50, 640, 240));
  RECT view_rc = RectIn(view, frame);
  EXPECT_EQ(view_rc.top, 0);
  EXPECT_EQ(view_rc.bottom, 240);
}

TEST_F(Banner, LooksLikeTheLayoutOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  ASSERT_NO_FATAL_FAILURE(ShowAt(40, 50, 720, 200));
  RECT rc;
  ::GetWindowRect(strip, &rc);
  RECT face = OnScreen(strip, ControlOf(strip, 70000).rc);
  ASSERT_TRUE(WaitFor(5000, [&] {
    return ScreenPixel({rc.left + 36, rc.top + 3}) == kStripColour &&
           ScreenPixel({face.left + 3, (face.top + face.bottom) / 2}) == kButtonColours[0];
  })) << "the strip was never painted";
  Capture shot;
  ASSERT_TRUE(CaptureScreen(rc, &shot));
  std::string path = ScreenshotPath(scale.shot);
  EXPECT_TRUE(WritePng(shot, path)) << path;
  printf("screenshot: %s\n", path.c_str());

  EXPECT_EQ(ColourText(shot.At(36, 3)), ColourText(kStripColour)) << "the strip's background";
  EXPECT_EQ(ColourText(shot.At(shot.width - 212, 3)), ColourText(kStripColour));
  RECT logo = ControlOf(strip, scale.logo_shown).rc;
  EXPECT_EQ(ColourText(shot.At(logo.left + scale.logo_pixel.x, logo.top + scale.logo_pixel.y)),
            ColourText(kLogoColour))
      << "the logo drawn from its PNG resource";
  RECT button = ControlOf(strip, 70000).rc;
  int mid = (button.top + button.bottom) / 2;
  EXPECT_EQ(ColourText(shot.At(button.left + 3, mid)), ColourText(kButtonColours[0]))
      << "the feedback button's face";
  int light = 0;  // the button's white text
  for (int x = button.left; x < button.right; ++x)
    for (int y = button.top; y < button.bottom; ++y)
      if (GetRValue(shot.At(x, y)) > 0xE0 && GetGValue(shot.At(x, y)) > 0xE0) ++light;
  EXPECT_GT(light, 20) << "the button's text is drawn";
}

// A narrow strip, as a small pop-up gets it: the controls that fit keep
// their places without overlapping (the leave button at the right edge and
// the logo at the left first), the others are not drawn, and the text that
// is cut ends in an ellipsis instead of in half a letter.
TEST_F(Banner, ANarrowStripKeepsItsControlsApartAndEndsItsTextInAnEllipsis) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  const int kIds[] = {scale.logo_shown, 70000, 70010, scale.leave_shown};
  for (int width : {320, 480, 700}) {
    SCOPED_TRACE(testing::Message() << width << " px at " << scale.dpi << " DPI");
    ASSERT_NO_FATAL_FAILURE(ShowAt(40, 50, width, 200));
    RECT rc;
    ::GetWindowRect(strip, &rc);
    Control logo = ControlOf(strip, scale.logo_shown);
    ASSERT_TRUE(logo.found && logo.visible) << "the logo keeps its place";
    ASSERT_TRUE(WaitFor(5000, [&] {
      return ScreenPixel({rc.left + logo.rc.left + scale.logo_pixel.x,
                          rc.top + logo.rc.top + scale.logo_pixel.y}) == kLogoColour;
    })) << "the strip was never painted";
    Capture shot;
    ASSERT_TRUE(CaptureScreen(rc, &shot));
    std::string name = "banner-" + std::to_string(width) + "px-" + std::to_string(scale.dpi) + ".png";
    EXPECT_TRUE(WritePng(shot, ScreenshotPath(name.c_str())));

    Control leave = ControlOf(strip, scale.leave_shown);
    EXPECT_TRUE(leave.visible) << "the leave button keeps its place";
    EXPECT_GT(leave.rc.left, width - 50);
    std::vector<RECT> shown;
    for (int id : kIds) {
      Control c = ControlOf(strip, id);
      ASSERT_TRUE(c.found) << id;
      if (!c.visible) continue;
      EXPECT_GE(c.rc.left, 0) << id << " inside the strip";
      EXPECT_LE(c.rc.right, width) << id << " inside the strip";
      for (const RECT& other : shown) {
        RECT both;
        EXPECT_FALSE(::IntersectRect(&both, &c.rc, &other))
            << id << " (" << c.rc.left << ".." << c.rc.right << ") overlaps a control at "
            << other.left << ".." << other.right;
      }
      shown.push_back(c.rc);
    }
    EXPECT_EQ(ColourText(shot.At(logo.rc.left + scale.logo_pixel.x, logo.rc.top + scale.logo_pixel.y)),
              ColourText(kLogoColour))
        << "nothing is drawn over the logo";

    // The text lies between the logo and the next control: white pixels.
    int next = width;
    for (const RECT& c : shown)
      if (c.left > logo.rc.right && c.left < next) next = c.left;
    int first = -1, last = -1;
    auto white = [&](int x, int y) {
      COLORREF p = shot.At(x, y);
      return GetRValue(p) > 0xB0 && GetGValue(p) > 0xB0 && GetBValue(p) > 0xB0;
    };
    for (int x = logo.rc.right + 1; x < next; ++x)
      for (int y = 0; y < shot.height; ++y)
        if (white(x, y)) {
          if (first < 0) first = x;
          last = x;
        }
    if (width >= 480) {
      EXPECT_GE(first, 0) << "the text is shown where there is room";
    }
    if (first < 0) continue;
    EXPECT_LT(last, next - 1) << "the text ends before the next control";
    // Its last few columns are the ellipsis: three dots on the base line,
    // never more than 3 pixels high (any letter is taller).
    int top = shot.height, bottom = -1;
    for (int x = last - 7; x <= last; ++x)
      for (int y = 0; y < shot.height; ++y)
        if (white(x, y)) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_LE(bottom - top, 3) << "the cut text ends in an ellipsis (see " << name << ")";
  }
}

TEST_F(Banner, TheFeedbackButtonFollowsTheMouseAndOpensTheFeedbackPage) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  ASSERT_NO_FATAL_FAILURE(ShowAt(40, 50, 720, 200));
  Control button = ControlOf(strip, 70000);
  ASSERT_TRUE(button.found);
  RECT rc = OnScreen(strip, button.rc);
  POINT face = {rc.left + 3, (rc.top + rc.bottom) / 2};
  auto shows = [&](COLORREF c) { return WaitFor(3000, [&] { return ScreenPixel(face) == c; }); };
  EXPECT_TRUE(shows(kButtonColours[0])) << ColourText(ScreenPixel(face));
  ASSERT_NO_FATAL_FAILURE(Point(strip, Centre(rc)));
  EXPECT_TRUE(shows(kButtonColours[1])) << "hover: " << ColourText(ScreenPixel(face));
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  EXPECT_TRUE(shows(kButtonColours[2])) << "pressed: " << ColourText(ScreenPixel(face));
  SendMouse(MOUSEEVENTF_LEFTUP);

  std::string message = h.NextAction("client_new_tab");
  ASSERT_FALSE(message.empty()) << "no client_new_tab after the click";
  EXPECT_EQ(Member(message, "url"), QUILLENT_FEEDBACK_PAGE_URL);
  EXPECT_EQ(Member(message, "force_ie"), "false");
  EXPECT_EQ(Member(message, "frame_id"), "1");
  EXPECT_EQ(Member(message, "port"), "port-1");

  ASSERT_NO_FATAL_FAILURE(Point(view, {rc.left, rc.bottom + 40}));
  EXPECT_TRUE(shows(kButtonColours[0])) << "the mouse left: " << ColourText(ScreenPixel(face));
}

// A pressed control holds the mouse: with the button down over the feedback
// button and moved onto the leave control, the leave control does not show
// its hover face, and the release there clicks neither. Once the button is
// up, the control under the mouse follows it again.
TEST_F(Banner, WhileAControlIsHeldNoOtherControlFollowsTheMouse) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  ASSERT_NO_FATAL_FAILURE(ShowAt(40, 50, 720, 200));
  Control button = ControlOf(strip, 70000), leave = ControlOf(strip, scale.leave_shown);
  ASSERT_TRUE(button.found && leave.found);
  RECT button_rc = OnScreen(strip, button.rc), leave_rc = OnScreen(strip, leave.rc);
  auto face_of_leave = [&] {
    Capture shot;
    CaptureScreen(leave_rc, &shot);
    return shot.pixels;
  };
  ASSERT_NO_FATAL_FAILURE(Point(view, {leave_rc.left, leave_rc.bottom + 40}));
  ASSERT_TRUE(Painted(frame));
  const std::vector<uint32_t> normal = face_of_leave();
  auto leave_changes = [&](DWORD ms) { return WaitFor(ms, [&] { return face_of_leave() != normal; }); };
  ASSERT_NO_FATAL_FAILURE(Point(strip, Centre(leave_rc)));
  ASSERT_TRUE(leave_changes(3000)) << "the leave control shows a hover face of its own";
  ASSERT_NO_FATAL_FAILURE(Point(view, {leave_rc.left, leave_rc.bottom + 40}));
  ASSERT_TRUE(WaitFor(3000, [&] { return face_of_leave() == normal; }));

  POINT face = {button_rc.left + 3, (button_rc.top + button_rc.bottom) / 2};
  ASSERT_NO_FATAL_FAILURE(Point(strip, Centre(button_rc)));
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  EXPECT_TRUE(WaitFor(3000, [&] { return ScreenPixel(face) == kButtonColours[2]; })) << "pressed";
  ASSERT_NO_FATAL_FAILURE(Point(strip, Centre(leave_rc)));
  EXPECT_FALSE(leave_changes(1000)) << "the leave control followed the mouse while the feedback button held it";
  SendMouse(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(leave_changes(3000)) << "the leave control follows the mouse once the button is up";
  EXPECT_TRUE(h.Sync().empty()) << "a press of one control released over another clicks neither";
}

TEST_F(Banner, TheLeaveButtonOfTheScaleLeavesIEModeWithTheCurrentAddress) {
  ASSERT_NO_FATAL_FAILURE(Open(true));
  h.fake.Command({"set", "1", "location", "http://example.test/where-we-are"});
  ASSERT_NO_FATAL_FAILURE(ShowAt(40, 50, 720, 200));
  ASSERT_TRUE(ControlOf(strip, scale.leave_shown).found);
  ASSERT_NO_FATAL_FAILURE(Click(scale.leave_shown));
  std::string message = h.NextAction("client_leave_current_tab");
  ASSERT_FALSE(message.empty()) << "no client_leave_current_tab after clicking " << scale.leave_shown;
  EXPECT_EQ(Member(message, "url"), "http://example.test/where-we-are");
  EXPECT_EQ(Member(message, "frame_id"), "1");

  // The logo beside it has no handler: a click on it sends nothing.
  ASSERT_NO_FATAL_FAILURE(Click(scale.logo_shown));
  EXPECT_TRUE(h.Sync().empty());
}

// The developer tools open from the banner whatever the frame's "f12" says,
// through the same path as the F12 key.
using BannerDevTools = Banner;

TEST_F(BannerDevTools, TheBeetleOpensTheToolsEvenWithF12Off) {
  const wchar_t kToolsClass[] = L"{1A6FE369-F28C-4AD9-A3E6-2BCB50807CF1}";
  ClearRecords(FAKE_DEVTOOLS_LOG);
  ClassRegistration::Remove(kToolsClass);
  ClassRegistration tools(kToolsClass, WinePath(QUILLENT_FAKE_DEVTOOLS_DLL));
  EngineOfVersion engine(WinePath(QUILLENT_IE11_DLL));
  ASSERT_TRUE(engine.ok()) << "an engine of version 11 in place";
  ASSERT_NO_FATAL_FAILURE(Open(true, /*f12=*/false));
  ASSERT_NO_FATAL_FAILURE(ShowAt(40, 50, 720, 200));
  ASSERT_TRUE(ControlOf(strip, 70010).found);
  ASSERT_NO_FATAL_FAILURE(Click(70010));
  ASSERT_TRUE(WaitForRecords(FAKE_DEVTOOLS_LOG, 6)) << "the click made and showed the tools";
  std::vector<std::string> records = ReadRecords(FAKE_DEVTOOLS_LOG);
  EXPECT_EQ(records.front().substr(0, 7), "create\t");
  EXPECT_EQ(records.back(), "m9") << "shown";
  closed = true;
  EXPECT_TRUE(h.CloseAll({1}));
}

}  // namespace
