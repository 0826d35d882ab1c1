// The frame laid over the tab of a stand-in browser window, through the real
// executable: where it lands, how it follows the tab, and every way an
// attach can fail.
#include <gtest/gtest.h>

#include "frame/window_scale.h"
#include "tests/frame/attach_fixture.h"

namespace {

TEST_F(Attach, LaysTheFrameOverTheContentAreaAndFollowsTheTab) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Quillent Stand-in - Chromium", 130, 90, 900, 700));
  ASSERT_TRUE(browser.content());
  RECT content = ScreenRect(browser.content());
  RECT top = ScreenRect(browser.top());
  ASSERT_NE(content.left, top.left) << "the content window lies away from the window's corner";
  ASSERT_NE(content.top, top.top);

  ASSERT_EQ(AttachTo("Quillent Stand-in", 640, 480), "1");
  EXPECT_EQ(Parent(), browser.top()) << "a child of the browser's top-level window";
  DWORD style = static_cast<DWORD>(::GetWindowLongW(frame, GWL_STYLE));
  // The style written is exactly WS_CHILD | WS_CLIPCHILDREN. Wine keeps
  // WS_CLIPSIBLINGS on a window that was top-level when its style was
  // written, so that bit is not looked at.
  EXPECT_EQ(style & ~(WS_VISIBLE | WS_CLIPSIBLINGS), static_cast<DWORD>(WS_CHILD | WS_CLIPCHILDREN));
  EXPECT_TRUE(Placed(frame, browser.content(), 640, 480));
  EXPECT_TRUE(Visible());
  EXPECT_EQ(::GetWindow(browser.top(), GW_CHILD), frame) << "above its siblings";
  EXPECT_TRUE(::GetWindowLongW(browser.content(), GWL_STYLE) & WS_CLIPSIBLINGS);
  EXPECT_TRUE(::GetWindowLongW(browser.compositor(), GWL_STYLE) & WS_CLIPSIBLINGS);
  EXPECT_TRUE(ViewFills(frame));

  Send(ResizeJson(id, 700, 333));
  EXPECT_TRUE(Placed(frame, browser.content(), 700, 333));
  EXPECT_TRUE(ViewFills(frame));

  // The browser window moves; the next resize finds the content window anew.
  ::MoveWindow(browser.top(), 210, 160, 900, 700, TRUE);
  Send(ResizeJson(id, 720, 500));
  EXPECT_TRUE(Placed(frame, browser.content(), 720, 500));

  // Another tab comes to the front: hidden, and a resize neither moves nor shows it.
  Send(ActivateJson(id, false));
  EXPECT_FALSE(Visible());
  RECT hidden_at = ScreenRect(frame);
  Send(ResizeJson(id, 300, 200));
  EXPECT_FALSE(Visible()) << "a background tab's frame stays hidden at a resize";
  RECT after = ScreenRect(frame);
  EXPECT_EQ(after.right - after.left, hidden_at.right - hidden_at.left) << "nothing moved";
  EXPECT_EQ(after.bottom - after.top, hidden_at.bottom - hidden_at.top);

  // Back to the tab: shown where it was; the next resize moves it.
  Send(ActivateJson(id, true));
  EXPECT_TRUE(Visible());
  EXPECT_TRUE(Placed(frame, browser.content(), 720, 500));
  EXPECT_EQ(::GetWindow(browser.top(), GW_CHILD), frame);
  Send(ResizeJson(id, 500, 400));
  EXPECT_TRUE(Placed(frame, browser.content(), 500, 400));
  EXPECT_TRUE(Visible());

  // Detached: its own top-level window again, hidden.
  Send("{\"action\":\"host_detach\",\"frame_id\":1}");
  EXPECT_EQ(Parent(), ::GetDesktopWindow());
  EXPECT_FALSE(Visible());
  Send(ResizeJson(id, 640, 480));
  EXPECT_FALSE(Visible()) << "a detached frame does not pop up at a resize";
  EXPECT_EQ(Parent(), ::GetDesktopWindow());

  // The tab went to another browser window: a later attach finds it afresh.
  browser.Quit();
  StandInBrowser other;
  ASSERT_TRUE(other.Start(L"Quillent Stand-in - Chromium", 60, 40, 1000, 800, L"content=0,80,1000,600"));
  ASSERT_EQ(AttachTo("Quillent Stand-in", 800, 600), "1");
  EXPECT_EQ(Parent(), other.top());
  EXPECT_TRUE(Placed(frame, other.content(), 800, 600));
  EXPECT_TRUE(Visible());
  ASSERT_TRUE(h.CloseAll({id}));
}

// The host's UI thread's focus and active window, as the system keeps them.
GUITHREADINFO HostThreadInfo(HWND frame) {
  GUITHREADINFO info = {sizeof(info)};
  ::GetGUIThreadInfo(::GetWindowThreadProcessId(frame, nullptr), &info);
  return info;
}

TEST_F(Attach, ThePageIsFocusedAtAttachAndWhenItsTabComesBackWithoutActivation) {
  const std::string probe = ProbePath();
  ASSERT_EQ(h.fake.Command({"calldll", probe, "WatchActivation", ""}), "ok\t1");
  h.fake.Command({"set", "1", "has_focus", "0"});
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Eta - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Eta", 600, 400), "1");
  h.Sync();
  EXPECT_EQ(h.fake.Records(1, "doc_focus").size(), 1u) << "the page was not focused at attach";
  std::string window = h.fake.Command({"window", "1"});
  HWND control = reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(window.c_str() + 3, nullptr, 16)));
  ASSERT_TRUE(control) << window;
  GUITHREADINFO info = HostThreadInfo(frame);
  EXPECT_EQ(info.hwndFocus, control) << "the page's control has no keyboard focus after attach";
  EXPECT_NE(info.hwndActive, frame);
  // Wine never activates a child window, where Windows would activate the
  // browser's window around it; what both send the child is
  // WM_CHILDACTIVATE. (Wine's reparenting sends one of its own at attach.)
  const std::string after_attach = h.fake.Command({"calldll", probe, "Activations", ""});

  Send(ActivateJson(id, false));
  // Two focus requests within 400 ms focus the page once.
  ::Sleep(450);
  Send(ActivateJson(id, true));
  EXPECT_EQ(h.fake.Records(1, "doc_focus").size(), 2u) << "the page was not focused when its tab came back";
  info = HostThreadInfo(frame);
  EXPECT_EQ(info.hwndFocus, control);
  EXPECT_EQ(h.fake.Command({"calldll", probe, "Activations", ""}), after_attach)
      << "showing the frame on top when its tab came back activated it";
  Send(ResizeJson(id, 500, 300));
  EXPECT_EQ(h.fake.Command({"calldll", probe, "Activations", ""}), after_attach)
      << "showing the frame on top at a resize activated it";
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST_F(Attach, ANeverAttachedFrameStaysAHiddenPopupAtAResize) {
  Send(ResizeJson(id, 640, 480));
  EXPECT_FALSE(Visible()) << "no screen-sized pop-up at the desktop's corner";
  RECT now = ScreenRect(frame);
  EXPECT_EQ(now.left, created.left);
  EXPECT_EQ(now.right, created.right);
  ASSERT_TRUE(h.CloseAll({id}));
}

struct EdgeCase {
  const char* name;
  const wchar_t* options;  // of the stand-in window (800 x 600 at 100, 100)
  const char* title;       // of host_attach
  int width;
  const char* state;
  bool attached;           // a child of the stand-in afterwards
};

class AttachEdges : public Attach, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(AttachEdges, StateAndPlacement) {
  const EdgeCase& c = GetParam();
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Alpha Tab - Stand-in Browser", 100, 100, 800, 600, c.options));
  ASSERT_EQ(AttachTo(c.title, c.width, 300), c.state) << c.name;
  if (c.attached) {
    EXPECT_EQ(Parent(), browser.top());
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(Placed(frame, browser.content() ? browser.content() : frame, c.width, 300));
  } else {
    EXPECT_EQ(Parent(), ::GetDesktopWindow()) << c.name;
    EXPECT_FALSE(Visible()) << c.name;
    RECT now = ScreenRect(frame);
    EXPECT_EQ(now.left, created.left) << "nothing moved";
    EXPECT_EQ(now.bottom, created.bottom);
  }
  ASSERT_TRUE(h.CloseAll({id}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttachEdges,
    ::testing::Values(
        EdgeCase{"substring in any case", L"", "tAB - sTAND", 600, "1", true},
        EdgeCase{"empty title: the first visible window", L"", "", 600, "1", true},
        EdgeCase{"content two levels deep", L"nested", "Alpha Tab", 600, "1", true},
        EdgeCase{"class names in another case", L"lowercase", "Alpha Tab", 600, "1", true},
        EdgeCase{"caption not found", L"", "Beta Tab", 600, "0", false},
        EdgeCase{"browser window not visible", L"hidden", "Alpha Tab", 600, "0", false},
        EdgeCase{"exactly as wide as the request", L"", "Alpha Tab", 800, "1", true},
        EdgeCase{"narrower than the request", L"", "Alpha Tab", 1000, "0", false},
        EdgeCase{"one pixel narrower than the request", L"", "Alpha Tab", 801, "0", false},
        EdgeCase{"no content window", L"nocontent", "Alpha Tab", 600, "0", false}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return "Case" + std::to_string(info.index); });

BOOL CALLBACK FirstVisible(HWND window, LPARAM out) {
  if (!::IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(out) = window;
  return FALSE;
}

TEST_F(Attach, OfTwoWindowsWithTheCaptionTheFirstInEnumerationOrderWins) {
  StandInBrowser first, second;
  ASSERT_TRUE(first.Start(L"Twin - Stand-in", 50, 50, 800, 600));
  ASSERT_TRUE(second.Start(L"Twin - Stand-in", 300, 250, 800, 600));
  HWND expected = nullptr;
  ::EnumWindows(FirstVisible, reinterpret_cast<LPARAM>(&expected));
  ASSERT_TRUE(expected == first.top() || expected == second.top())
      << "only the stand-ins are visible in this prefix";
  ASSERT_EQ(AttachTo("twin", 500, 300), "1");
  EXPECT_EQ(Parent(), expected);
  ASSERT_TRUE(h.CloseAll({id}));
}

// Captions are read up to their 258th character: a title ending there is
// found, one starting just before it is not.
TEST_F(Attach, ATitleBeyondTheCaptionsFirst258CharactersIsNotFound) {
  StandInBrowser near_end, beyond;
  ASSERT_TRUE(near_end.Start(std::wstring(249, L'n') + L"OmegaNear", 50, 50, 800, 600));
  ASSERT_TRUE(beyond.Start(std::wstring(256, L'b') + L"OmegaFar", 300, 250, 800, 600));
  EXPECT_EQ(AttachTo("OmegaFar", 500, 300), "0") << "cut off after 258 characters";
  EXPECT_EQ(Parent(), ::GetDesktopWindow());
  EXPECT_EQ(AttachTo("OmegaNear", 500, 300), "1");
  EXPECT_EQ(Parent(), near_end.top());
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST_F(Attach, AFailedAttachAfterASuccessfulOneLeavesTheFrameWhereItWas) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Gamma - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Gamma", 600, 400), "1");
  ASSERT_EQ(AttachTo("Gamma", 900, 400), "0") << "wider than the browser window";
  EXPECT_EQ(Parent(), browser.top()) << "still in the browser window";
  EXPECT_TRUE(Placed(frame, browser.content(), 600, 400));
  Send(ResizeJson(id, 500, 300));
  EXPECT_TRUE(Placed(frame, browser.content(), 600, 400)) << "not attached: a resize does nothing";
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST_F(Attach, AClosingFrameAnswersMinusOneAndNoLongerMoves) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Delta - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Delta", 600, 400), "1");
  h.fake.Command({"exec", "1", "45", "0"});  // the page closes its tab
  h.Sync();
  Send(ResizeJson(id, 300, 200));
  EXPECT_TRUE(Placed(frame, browser.content(), 600, 400));
  EXPECT_EQ(AttachTo("Delta", 600, 400), "-1");
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST_F(Attach, PrintPressesEscapeInTheBrowserWindowBeforeThePreview) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Epsilon - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Epsilon", 600, 400), "1");
  h.Send("{\"action\":\"host_print\",\"frame_id\":1}");
  ASSERT_TRUE(WaitForCount(&h.fake, 1, "exec_wb", 1)) << "the print task ran";
  EXPECT_EQ(h.fake.Records(1, "exec_wb")[0].Field(0), "7");
  std::vector<KeyMessage> keys;
  DWORD start = ::GetTickCount();
  while ((keys = browser.Keys()).size() < 2 && ::GetTickCount() - start < 10000) ::Sleep(30);
  ASSERT_EQ(keys.size(), 2u) << "the browser window got a key press and release";
  EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(keys[1].message, static_cast<UINT>(WM_KEYUP));
  DWORD preview_at = static_cast<DWORD>(strtoul(h.fake.Records(1, "exec_wb")[0].Field(3).c_str(), nullptr, 10));
  for (const KeyMessage& key : keys) {
    EXPECT_EQ(key.wparam, static_cast<WPARAM>(VK_ESCAPE));
    EXPECT_EQ(key.lparam, static_cast<LPARAM>(0x10001));
    EXPECT_LE(static_cast<LONG>(key.time - preview_at), 0) << "posted before the preview was asked for";
  }
  ASSERT_TRUE(h.CloseAll({id}));
}

// The scale a program of this prefix computes for its window, run afresh.
int ScaleOfANewProgram() {
  std::string path = "Z:" QUILLENT_SCALE_PROBE;
  std::wstring command(path.begin(), path.end());
  for (wchar_t& c : command)
    if (c == L'/') c = L'\\';
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  DWORD code = 0;
  if (::WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0) ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

TEST(DisplayScale, AtOneHundredFortyFourDpiTheScaleIs150) {
  // Wine reports Windows 6.1 (ntdll 6.1.7601): the scale comes from the
  // device context's LOGPIXELSX, which follows the prefix's LogPixels.
  const wchar_t kDesktop[] = L"Control Panel\\Desktop";
  DWORD old = 0, size = sizeof(old);
  bool had = ::RegGetValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &old,
                            &size) == ERROR_SUCCESS;
  DWORD dpi = 144;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi)),
            ERROR_SUCCESS);
  int scale = ScaleOfANewProgram();
  if (had)
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", REG_DWORD, &old, sizeof(old));
  else
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels");
  EXPECT_EQ(scale, 150);
  EXPECT_EQ(SnapScale(scale) * 30 / 100, 45) << "the banner strip's height at that scale";
  EXPECT_EQ(ScaleOfANewProgram(), 100) << "back at 96 DPI";
}

}  // namespace
