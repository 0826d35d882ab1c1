// The page's shortcut keys, with real key input: the frame is shown and its
// page focused, then keys are pressed as a person would.
#include <gtest/gtest.h>

#include "tests/iehost/fake_host.h"

namespace {

constexpr const char* kKeyDown = "100";
constexpr const char* kKeyUp = "101";

void Press(const std::vector<WORD>& held, WORD key) {
  for (WORD k : held) ::keybd_event(static_cast<BYTE>(k), 0, 0, 0);
  ::keybd_event(static_cast<BYTE>(key), 0, 0, 0);
  ::keybd_event(static_cast<BYTE>(key), 0, KEYEVENTF_KEYUP, 0);
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    ::keybd_event(static_cast<BYTE>(*it), 0, KEYEVENTF_KEYUP, 0);
}

std::string Hex(unsigned value) {
  char text[16];
  snprintf(text, sizeof(text), "%x", value);
  return text;
}

class Keys : public ::testing::Test {
 protected:
  void Open(bool f12) {
    ASSERT_TRUE(h.Start());
    CreateRequest request;
    request.f12 = f12;
    ASSERT_EQ(h.Create(request), 1);
    std::string window = h.fake.Command({"window", "1"});
    control = reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(window.c_str() + 3, nullptr, 16)));
    ASSERT_TRUE(::IsWindow(control));
    // A frame that no browser window holds stays hidden whatever the
    // extension asks: the test shows it, then host_focus focuses the page.
    HWND frame = ::GetAncestor(control, GA_ROOT);
    ::ShowWindow(frame, SW_SHOW);
    h.Send(R"({"action":"host_focus","frame_id":1})");
    h.Sync();
    ASSERT_TRUE(::IsWindowVisible(frame));
    // Pressed keys go to the foreground window's focus: without it every
    // key test would only wait and fail, so fail at once.
    ::SetForegroundWindow(frame);
    ASSERT_TRUE(Foreground(frame)) << "the frame did not become the foreground window within 10 s (another "
                                      "window holds the keyboard: no key can reach the page)";
    GUITHREADINFO focus = {sizeof(focus)};
    ASSERT_TRUE(::GetGUIThreadInfo(::GetWindowThreadProcessId(control, nullptr), &focus));
    ASSERT_EQ(focus.hwndFocus, control) << "the page's control does not have the keyboard focus";
    // A key that nobody takes, to know the control has the keyboard.
    ASSERT_TRUE(Settle()) << "the control never saw a key pressed (waited 10 s)";
  }
  void TearDown() override { EXPECT_TRUE(h.CloseAll({1})); }

  static bool Foreground(HWND window) {
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < 10000; ::Sleep(20))
      if (::GetForegroundWindow() == window) return true;
    return false;
  }

  // Presses a marker key and waits until the control's window saw it: every
  // key pressed before has been handled by then.
  bool Settle() {
    ++markers;
    Press({}, 'Q');
    return WaitForMarker(static_cast<size_t>(markers));
  }
  bool WaitForMarker(size_t count) {
    DWORD start = ::GetTickCount();
    for (;;) {
      size_t seen = 0;
      for (const FakeRecord& r : h.fake.Records(1, "wnd_key"))
        if (r.Field(0) == kKeyDown && r.Field(1) == "51") ++seen;
      if (seen >= count) return true;
      if (::GetTickCount() - start > 10000) return false;
      ::Sleep(30);
    }
  }
  // Records of a key message (down or up) of one key.
  size_t Count(const char* what, const char* message, WORD key) {
    size_t n = 0;
    for (const FakeRecord& r : h.fake.Records(1, what))
      if (r.Field(0) == message && r.Field(1) == Hex(key)) ++n;
    return n;
  }
  std::vector<std::string> ExecCommands() {
    std::vector<std::string> out;
    for (const FakeRecord& r : h.fake.Records(1, "exec_wb")) out.push_back(r.Field(0));
    return out;
  }

  FakeHost h;
  HWND control = nullptr;
  int markers = 0;
};

TEST_F(Keys, CtrlSSavesAndCtrlWClosesWithoutReachingThePage) {
  Open(true);
  Press({VK_CONTROL}, 'S');
  Press({VK_CONTROL}, 'W');
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ExecCommands(), (std::vector<std::string>{"4", "45"})) << "Save As, then Close";
  EXPECT_EQ(Count("translate_accelerator", kKeyDown, 'S'), 0u) << "consumed by the frame";
  EXPECT_EQ(Count("wnd_key", kKeyDown, 'S'), 0u);
  EXPECT_EQ(Count("wnd_key", kKeyDown, 'W'), 0u);
}

TEST_F(Keys, ThePagesCloseCommandTakesTheKeyboardFocusAway) {
  Open(true);
  DWORD thread = ::GetWindowThreadProcessId(control, nullptr);
  GUITHREADINFO before = {sizeof(before)};
  ASSERT_TRUE(::GetGUIThreadInfo(thread, &before));
  EXPECT_EQ(before.hwndFocus, control);
  h.fake.Command({"exec", "1", "45", "0"});
  GUITHREADINFO after = {sizeof(after)};
  ASSERT_TRUE(::GetGUIThreadInfo(thread, &after));
  EXPECT_EQ(after.hwndFocus, nullptr);
  EXPECT_EQ(Member(h.NextAction("client_close_tab"), "frame_id"), "1");
}

TEST_F(Keys, CtrlShiftSReachesThePageUnchanged) {
  Open(true);
  Press({VK_CONTROL, VK_SHIFT}, 'S');
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(ExecCommands().empty());
  EXPECT_EQ(Count("translate_accelerator", kKeyDown, 'S'), 1u) << "offered to the engine";
  EXPECT_EQ(Count("wnd_key", kKeyDown, 'S'), 1u) << "and then to the page";
}

TEST_F(Keys, BackspaceDownEditsTextButIsNeverOfferedToTheEngine) {
  Open(true);
  Press({}, VK_BACK);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Count("translate_accelerator", kKeyDown, VK_BACK), 0u);
  EXPECT_EQ(Count("wnd_key", kKeyDown, VK_BACK), 1u) << "dispatched as usual";
  EXPECT_EQ(Count("translate_accelerator", kKeyUp, VK_BACK), 1u) << "the key-up is offered";
  EXPECT_GE(Count("translate_accelerator", "102", 8), 1u) << "and so is its character";
}

TEST_F(Keys, F12IsTakenWhenDeveloperToolsAreOn) {
  Open(true);
  Press({}, VK_F12);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Count("translate_accelerator", kKeyDown, VK_F12), 0u);
  EXPECT_EQ(Count("wnd_key", kKeyDown, VK_F12), 0u);
}

TEST_F(Keys, F12ReachesThePageWhenDeveloperToolsAreOff) {
  Open(false);
  Press({}, VK_F12);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Count("translate_accelerator", kKeyDown, VK_F12), 1u);
  EXPECT_EQ(Count("wnd_key", kKeyDown, VK_F12), 1u);
}

}  // namespace
