// The browser's window dies, changes or hangs under an attached frame: the
// host must go on, tell the extension, and never wait for the browser.
#include <gtest/gtest.h>

#include "tests/frame/attach_fixture.h"

namespace {

std::string FrameRequest(const char* action, int frame, const std::string& more = std::string()) {
  return std::string("{\"action\":\"") + action + "\",\"frame_id\":" + std::to_string(frame) + more + "}";
}

class BrowserWindowGoes : public Attach {
 protected:
  // The message that says frame `frame` is gone, "" when none came within
  // `timeout_ms`; every other message is kept in `others`.
  std::string GoneNotice(int frame, DWORD timeout_ms = 10000) {
    const DWORD start = ::GetTickCount();
    for (;;) {
      DWORD spent = ::GetTickCount() - start;
      if (spent >= timeout_ms) return std::string();
      std::string body = h.Next(timeout_ms - spent);
      if (body.empty()) return body;
      if (Member(body, "action") == "client_attach_state" && Member(body, "frame_id") == std::to_string(frame))
        return body;
      others.push_back(body);
    }
  }

  // Frame 2 in a second stand-in, attached: the frame that must go on.
  void SecondFrameAttached(StandInBrowser* browser) {
    CreateRequest second;
    second.session_id = 8;
    ASSERT_EQ(h.Create(second), 2);
    ASSERT_TRUE(browser->Start(L"Second Browser - Stand-in", 400, 300, 700, 500));
    h.Send(AttachJson(2, "Second Browser", 500, 300));
    std::string state = h.NextAction("client_attach_state");
    ASSERT_EQ(Member(state, "frame_id"), "2");
    ASSERT_EQ(Member(state, "state"), "1");
  }

  // The pipe closes: the host ends with 1.
  void EndsWithOneAtThePipesEnd() {
    h.host.CloseInput();
    DWORD code = 0;
    ASSERT_TRUE(h.host.Wait(10000, &code)) << "the host did not end within 10 s of its input closing";
    EXPECT_EQ(code, 1u) << std::hex << "exit code 0x" << code;
  }

  std::vector<std::string> others;
};

// The browser's process ends: its windows go, and with them the frame's
// window and the engine's windows inside it. On Windows the frame's thread
// then gets WM_DESTROY and WM_NCDESTROY; Wine frees the windows without a
// message to the frame's thread, so there the host finds the frame's window
// gone at the next request for the frame.
TEST_F(BrowserWindowGoes, TheBrowsersProcessEndsUnderTheFrame) {
  StandInBrowser browser, other;
  ASSERT_TRUE(browser.Start(L"Dying Browser - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Dying Browser", 600, 400), "1");
  SecondFrameAttached(&other);
  ASSERT_TRUE(browser.Exit()) << "the stand-in's process did not end";

  h.Send(FrameRequest("host_focus", id));
  h.Send(ActivateJson(id, true));
  std::string gone = GoneNotice(id);
  EXPECT_FALSE(gone.empty()) << "the extension was not told that frame 1 is gone";
  EXPECT_EQ(Member(gone, "state"), "-2");
  EXPECT_TRUE(WaitForCount(&h.fake, 1, "released", 1)) << "the engine of the dead frame was not released";

  // Later requests for frame 1 are for a frame that is gone: no answer.
  h.Send(AttachJson(id, "Second Browser", 500, 300));
  h.Send(FrameRequest("host_close", id, ",\"session_id\":3"));
  for (const std::string& body : h.Sync())
    EXPECT_NE(Member(body, "frame_id"), "1") << "an answer for the dead frame: " << body;

  // Frame 2 goes on, and a new frame can be made.
  h.Send(ResizeJson(2, 450, 250));
  h.Sync();
  HWND frame2 = ::GetWindow(other.top(), GW_CHILD);
  EXPECT_TRUE(Placed(frame2, other.content(), 450, 250));
  CreateRequest third;
  third.session_id = 9;
  EXPECT_EQ(h.Create(third), 3);
  EndsWithOneAtThePipesEnd();
}

// The same with a frame that shows its banner: the banner's window goes too.
TEST_F(BrowserWindowGoes, TheBrowsersProcessEndsUnderAFrameWithItsBanner) {
  CreateRequest with_banner;
  with_banner.session_id = 8;
  with_banner.banner = true;
  ASSERT_EQ(h.Create(with_banner), 2);
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Bannered Browser - Stand-in", 100, 100, 800, 600));
  h.Send(AttachJson(2, "Bannered Browser", 600, 400));
  ASSERT_EQ(Member(h.NextAction("client_attach_state"), "state"), "1");
  ASSERT_TRUE(browser.Exit()) << "the stand-in's process did not end";
  h.Send(ActivateJson(2, true));
  std::string gone = GoneNotice(2);
  EXPECT_EQ(Member(gone, "state"), "-2") << "the extension was not told that frame 2 is gone";
  EXPECT_TRUE(WaitForCount(&h.fake, 2, "released", 1)) << "the engine of the dead frame was not released";
  h.Send(ResizeJson(id, 300, 200));
  h.Sync();
  EndsWithOneAtThePipesEnd();
}

// The browser destroys its window (the user closed it, or dragged its last
// tab into another window); the stand-in's process goes on.
TEST_F(BrowserWindowGoes, TheBrowserDestroysItsWindow) {
  StandInBrowser browser, other;
  ASSERT_TRUE(browser.Start(L"Closing Browser - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Closing Browser", 600, 400), "1");
  SecondFrameAttached(&other);
  ASSERT_TRUE(browser.DestroyTopWindow());

  // Told at once, without a request for the frame.
  std::string gone = GoneNotice(id);
  ASSERT_FALSE(gone.empty()) << "the extension was not told that frame 1 is gone";
  EXPECT_EQ(Member(gone, "state"), "-2");
  EXPECT_TRUE(WaitForCount(&h.fake, 1, "released", 1)) << "the engine of the dead frame was not released";

  // The tab is shown in another window with the same caption: frame 1 is
  // gone for good; a new frame shows there.
  StandInBrowser again;
  ASSERT_TRUE(again.Start(L"Closing Browser - Stand-in", 150, 120, 800, 600));
  h.Send(AttachJson(id, "Closing Browser", 600, 400));
  h.Send(FrameRequest("host_focus", id));
  for (const std::string& body : h.Sync())
    EXPECT_NE(Member(body, "frame_id"), "1") << "an answer for the dead frame: " << body;
  CreateRequest third;
  third.session_id = 9;
  ASSERT_EQ(h.Create(third), 3);
  h.Send(AttachJson(3, "Closing Browser", 600, 400));
  std::string state = h.NextAction("client_attach_state");
  EXPECT_EQ(Member(state, "frame_id"), "3");
  EXPECT_EQ(Member(state, "state"), "1");
  EXPECT_TRUE(h.fake.Records(2, "released").empty()) << "frame 2's engine is untouched";
  EndsWithOneAtThePipesEnd();
}

// The only frame's window goes: the host stays for the extension's next
// frame, and ends when the pipe closes.
TEST_F(BrowserWindowGoes, TheLastFramesWindowGoesAndTheHostStays) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Lone Browser - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Lone Browser", 600, 400), "1");
  ASSERT_TRUE(browser.DestroyTopWindow());
  ASSERT_FALSE(GoneNotice(id).empty()) << "the extension was not told that frame 1 is gone";
  h.Sync();
  DWORD code = 0;
  EXPECT_FALSE(h.host.Wait(0, &code)) << "the host ended with its last frame's window";
  // The gone frame is one that does not exist: its host_close is dropped,
  // and does not end the host as the close of the last frame would.
  h.Send(FrameRequest("host_close", id, ",\"session_id\":3"));
  h.Sync();
  EXPECT_FALSE(h.host.Wait(0, &code)) << "the host_close of a gone frame ended the host";
  CreateRequest next;
  next.session_id = 9;
  EXPECT_EQ(h.Create(next), 2);
  EndsWithOneAtThePipesEnd();
}

// The browser's window goes while the frame is put into it (here its
// process ends when its content window gets the style an attach gives it):
// the attach is answered with "gone" at once, never with an attach state.
// On a machine so busy that the stand-in takes longer than the attach waits
// for it (1 s), the window goes just after the attach instead: state 1, and
// "gone" at the next request.
TEST_F(BrowserWindowGoes, TheBrowserWindowGoesDuringTheAttach) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Fleeting Browser - Stand-in", 100, 100, 800, 600, L"gone_at_attach"));
  h.Send(AttachJson(id, "Fleeting Browser", 600, 400));
  std::string answer = GoneNotice(id, 5000);
  ASSERT_FALSE(answer.empty()) << "no answer to the attach within 5 s";
  if (Member(answer, "state") == "1") {
    std::printf("the stand-in was slower than the attach: its window went after it\n");
    h.Send(FrameRequest("host_focus", id));
    answer = GoneNotice(id);
  }
  EXPECT_EQ(Member(answer, "state"), "-2") << answer;
  EndsWithOneAtThePipesEnd();
}

// The extension closes its last frame while the browser of another one has
// died unnoticed (no request for that frame since): that frame goes too,
// the extension is told, and the host ends, having no frame left.
TEST_F(BrowserWindowGoes, ClosingTheLastLiveFrameEndsTheHostWhenTheOthersAreGone) {
  StandInBrowser browser, other;
  ASSERT_TRUE(browser.Start(L"Silent Browser - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Silent Browser", 600, 400), "1");
  SecondFrameAttached(&other);
  ASSERT_TRUE(browser.Exit()) << "the stand-in's process did not end";
  h.Send(FrameRequest("host_close", 2, ",\"session_id\":5"));
  std::string gone = GoneNotice(id);
  EXPECT_EQ(Member(gone, "state"), "-2") << "the extension was not told that frame 1 is gone";
  DWORD code = 0;
  ASSERT_TRUE(h.host.Wait(10000, &code)) << "the host stayed for a frame whose browser died";
  EXPECT_EQ(code, 1u) << std::hex << "exit code 0x" << code;
}

// The browser replaces the tab's content window (after a renderer crash,
// on some navigations): the next resize follows the new one; with none,
// the frame stays where it is.
TEST_F(Attach, AResizeFollowsAReplacedContentWindowAndStaysWithoutOne) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Renderer - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Renderer", 600, 400), "1");
  HWND old_content = browser.content();
  HWND content = browser.ReplaceContent("30,90,700,450");
  ASSERT_TRUE(content);
  ASSERT_NE(content, old_content);
  Send(ResizeJson(id, 500, 300));
  EXPECT_TRUE(Placed(frame, content, 500, 300)) << "over the new content window";
  EXPECT_TRUE(::GetWindowLongW(content, GWL_STYLE) & WS_CLIPSIBLINGS) << "the new one does not paint over the frame";

  ASSERT_FALSE(browser.ReplaceContent(""));
  RECT before = ScreenRect(frame);
  Send(ResizeJson(id, 450, 250));
  RECT after = ScreenRect(frame);
  EXPECT_EQ(after.left, before.left) << "moved without a content window";
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_TRUE(Visible());
  EXPECT_EQ(Parent(), browser.top());
  ASSERT_TRUE(h.CloseAll({id}));
}

// host_print's Escape goes to the browser window the frame sits in, and
// nowhere when it sits in none.
TEST_F(Attach, PrintPostsItsKeysOnlyToTheBrowserWindowTheFrameIsIn) {
  ASSERT_EQ(h.fake.Command({"calldll", ProbePath(), "RecordPostedKeys", ""}), "ok\t1");
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Zeta - Stand-in", 100, 100, 800, 600));
  char top[16];
  sprintf(top, "%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(browser.top())));

  struct Step {
    const char* name;
    std::string request;  // before host_print; "" for none
    int previews;         // print previews so far
    const char* to_browser;
    const char* in_all;
  } steps[] = {
      {"never attached", "", 1, "ok\t0", "ok\t0"},
      {"attached", AttachJson(id, "Zeta", 600, 400), 2, "ok\t2", "ok\t2"},
      {"detached", "{\"action\":\"host_detach\",\"frame_id\":1}", 3, "ok\t2", "ok\t2"},
  };
  for (const Step& step : steps) {
    if (!step.request.empty()) Send(step.request);
    h.Send(FrameRequest("host_print", id));
    ASSERT_TRUE(WaitForCount(&h.fake, 1, "exec_wb", static_cast<size_t>(step.previews))) << step.name;
    h.Sync();
    EXPECT_EQ(h.fake.Command({"calldll", ProbePath(), "KeysPostedTo", top}), step.to_browser) << step.name;
    EXPECT_EQ(h.fake.Command({"calldll", ProbePath(), "KeysPostedTo", "all"}), step.in_all) << step.name;
    EXPECT_EQ(h.fake.Command({"calldll", ProbePath(), "KeysPostedTo", "desktop"}), "ok\t0") << step.name;
  }
  ASSERT_TRUE(h.CloseAll({id}));
}

// The stand-in stops pumping messages for this long; every bound below is
// far shorter, so that only a host that waits for the browser misses it.
constexpr DWORD kHangMs = 15000;
constexpr DWORD kBoundMs = 5000;

class HungBrowser : public Attach {
 protected:
  // Waits for the host to end; its exit code, or -1 when it did not end
  // within the bound.
  long EndsWithin(DWORD ms) {
    DWORD code = 0;
    if (!h.host.Wait(ms, &code)) return -1;
    return static_cast<long>(code);
  }
};

TEST_F(HungBrowser, AnAttachIsAnsweredWithZeroAndPingsMeanwhile) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Hung Browser - Stand-in", 100, 100, 800, 600));
  ASSERT_TRUE(browser.Hang(kHangMs));
  const DWORD start = ::GetTickCount();
  h.Send(AttachJson(id, "Hung Browser", 600, 400));
  h.Send("{\"action\":\"host_ping\",\"session_id\":4242}");
  std::string state = h.NextAction("client_attach_state", nullptr, kBoundMs);
  EXPECT_EQ(Member(state, "state"), "0") << "no answer from a hung browser within " << kBoundMs << " ms";
  std::string pong = h.NextAction("client_common_response", nullptr, kBoundMs);
  EXPECT_EQ(Member(pong, "session_id"), "4242") << "the ping waited for the hung browser";
  EXPECT_LT(::GetTickCount() - start, kBoundMs);
  EXPECT_NE(Parent(), browser.top()) << "put into a browser window that did not answer";
  h.host.CloseInput();
  EXPECT_EQ(EndsWithin(kBoundMs), 1) << "the host did not end within " << kBoundMs << " ms of its input closing";
  browser.Kill();
}

struct HangEnd {
  const char* name;
  bool by_close;  // host_close of the frame; else the pipe closes
};

class HungBrowserEnds : public HungBrowser, public ::testing::WithParamInterface<HangEnd> {};

// Attached, then the browser hangs; the tab's requests go on, then the
// frame is closed or the pipe closes: the host ends as with an answering
// browser.
TEST_P(HungBrowserEnds, TheHostEndsWithoutWaitingForTheBrowser) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Frozen Browser - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Frozen Browser", 600, 400), "1");
  ASSERT_TRUE(browser.Hang(kHangMs));
  const DWORD start = ::GetTickCount();
  h.Send(ResizeJson(id, 500, 300));
  h.Send(ActivateJson(id, false));
  h.Send(ActivateJson(id, true));
  h.Send(FrameRequest("host_focus", id));
  h.Send("{\"action\":\"host_ping\",\"session_id\":4243}");
  std::string pong = h.NextAction("client_common_response", nullptr, kBoundMs);
  EXPECT_EQ(Member(pong, "session_id"), "4243") << "the tab's requests waited for the hung browser";
  const DWORD end_asked = ::GetTickCount();
  if (GetParam().by_close)
    h.Send(FrameRequest("host_close", id, ",\"session_id\":5"));
  else
    h.host.CloseInput();
  EXPECT_EQ(EndsWithin(kBoundMs), 1) << GetParam().name << ": the host did not end within " << kBoundMs << " ms";
  std::printf("%s during the hang: the host ended %lu ms later\n", GetParam().name,
              static_cast<unsigned long>(::GetTickCount() - end_asked));
  EXPECT_LT(::GetTickCount() - start, kBoundMs + kBoundMs);
  browser.Kill();
}

INSTANTIATE_TEST_SUITE_P(Ends, HungBrowserEnds,
                         ::testing::Values(HangEnd{"host_close", true}, HangEnd{"the pipe closes", false}),
                         [](const ::testing::TestParamInfo<HangEnd>& info) {
                           return info.param.by_close ? std::string("ByClose") : std::string("ByPipe");
                         });

// A focus request while the browser hangs leaves the page alone: focusing
// it would wait for the browser's thread (Windows joins the two threads'
// input).
TEST_F(HungBrowser, AFocusLeavesThePageAloneWhileTheBrowserHangs) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Numb Browser - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Numb Browser", 600, 400), "1");
  ::Sleep(500);  // past the focus requests' debounce interval
  const size_t before = h.fake.Records(1, "doc_has_focus").size();
  ASSERT_TRUE(browser.Hang(kHangMs));
  h.Send(FrameRequest("host_focus", id));
  h.Send("{\"action\":\"host_ping\",\"session_id\":4245}");
  std::string pong = h.NextAction("client_common_response", nullptr, kBoundMs);
  EXPECT_EQ(Member(pong, "session_id"), "4245") << "the focus waited for the hung browser";
  EXPECT_EQ(h.fake.Records(1, "doc_has_focus").size(), before) << "the page was focused in a browser that does not answer";
  h.host.CloseInput();
  EXPECT_EQ(EndsWithin(kBoundMs), 1) << "the host did not end within " << kBoundMs << " ms of its input closing";
  browser.Kill();
}

// The tab's content window changed, then the browser hangs: the resize that
// finds the new content window must not wait to give it its style.
TEST_F(HungBrowser, AResizeOverANewContentWindowDoesNotWaitForTheBrowser) {
  StandInBrowser browser;
  ASSERT_TRUE(browser.Start(L"Stalled Browser - Stand-in", 100, 100, 800, 600));
  ASSERT_EQ(AttachTo("Stalled Browser", 600, 400), "1");
  HWND content = browser.ReplaceContent("20,80,700,450");
  ASSERT_TRUE(content);
  ASSERT_TRUE(browser.Hang(kHangMs));
  const DWORD start = ::GetTickCount();
  h.Send(ResizeJson(id, 500, 300));
  h.Send("{\"action\":\"host_ping\",\"session_id\":4244}");
  std::string pong = h.NextAction("client_common_response", nullptr, kBoundMs);
  EXPECT_EQ(Member(pong, "session_id"), "4244") << "the resize waited for the hung browser";
  EXPECT_LT(::GetTickCount() - start, kBoundMs);
  EXPECT_TRUE(Placed(frame, content, 500, 300));
  h.host.CloseInput();
  EXPECT_EQ(EndsWithin(kBoundMs), 1) << "the host did not end within " << kBoundMs << " ms of its input closing";
  browser.Kill();
}

}  // namespace
