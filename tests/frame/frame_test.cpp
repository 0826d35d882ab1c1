// The frame window through the real executable: what host_create makes, how
// the frame answers the extension's requests, and how it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "tests/iehost/fake_host.h"

namespace {

// Both messages in one write, so that the host reads them back to back.
bool SendTogether(FakeHost* h, const std::string& first, const std::string& second) {
  // Each message goes out as a 4-byte length in the machine's own byte order followed by that many
  // bytes of JSON, so a body of 35 bytes adds 39 to the buffer. Both are joined before the single
  // write; two separate writes would leave a gap of unknown length between them.
  std::string bytes;
  for (const std::string* body : {&first, &second}) {
    uint32_t length = static_cast<uint32_t>(body->size());
    bytes.append(reinterpret_cast<const char*>(&length), sizeof(length));
    bytes += *body;
  }
  return h->host.SendRaw(bytes.data(), bytes.size());
}

// EnumWindows callback. `param` points to a pair that carries the process id in and the window
// out. Returning FALSE ends the enumeration at the first match, and the second member stays null
// when nothing matches.
BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  // Zeroed so that a failed class name query leaves an empty string, which compares as "not IME"
  // instead of reading garbage.
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  // The system's input-method windows may belong to any thread.
  if (pid != found->first || wcscmp(name, L"IME") == 0) return TRUE;
  found->second = window;
  return FALSE;
}

// Waits until the host's UI thread no longer answers a message within
// 100 ms (it is busy), for 10 s at most, or until `over` tells that what
// kept it busy has ended.
bool UiThreadBusy(DWORD pid, const std::atomic<bool>& over) {
  // The window is looked up once and then probed repeatedly. A process without a suitable window
  // gives false at once, which the caller treats as "never became busy".
  std::pair<DWORD, HWND> found(pid, nullptr);
  ::EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&found));
  if (!found.second) return false;
  // The unsigned subtraction gives the right elapsed time even when the tick count wraps around to
  // zero. The limit and `over` are tested only between probes, so a call can overrun by about one
  // probe of 100 ms.
  for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < 10000 && !over; ::Sleep(10)) {
    DWORD_PTR result = 0;
    // WM_NULL makes the window do nothing, so the probe only measures whether its thread gets
    // round to handling messages. A zero return counts as busy.
    if (!::SendMessageTimeoutW(found.second, WM_NULL, 0, 0, SMTO_NORMAL, 100, &result)) return true;
  }
  return false;
}

// Carries the process id into CollectTopLevel and the matching windows out of it.
struct FoundWindow {
  DWORD pid;
  std::vector<HWND> windows;
};

// Unlike FindWindowOfProcess this returns TRUE even after a match, so that the enumeration goes on
// and a second frame of the same process is collected too.
BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM lp) {
  auto* found = reinterpret_cast<FoundWindow*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  // Frames are the pop-ups holding a view; Wine adds IME pop-ups of its own.
  if (pid == found->pid && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP) && ::GetDlgItem(hwnd, 6))
    found->windows.push_back(hwnd);
  return TRUE;
}

// Hidden windows are included, which the tests rely on because frames are created hidden. The
// order is that of the enumeration, not of creation, so an index is meaningful only after checking
// that there is exactly one window.
std::vector<HWND> PopupsOf(DWORD pid) {
  FoundWindow found{pid, {}};
  ::EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

// Reads hexadecimal digits up to the first other character; text that starts with none gives a
// null handle. A 32-bit result is enough because window handles have only 32 significant bits.
HWND ParseHwnd(const std::string& text) {
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(text.c_str(), nullptr, 16)));
}

TEST(FrameCreation, HiddenToolPopupHoldingTheControlWithIdentifierSix) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  CreateRequest request;
  request.width = 420;
  request.height = 310;
  int id = h.Create(request);
  ASSERT_EQ(id, 1) << "the first frame of a process is frame 1";
  h.Sync();

  std::vector<HWND> popups = PopupsOf(h.host.pid());
  ASSERT_EQ(popups.size(), 1u);
  HWND frame = popups[0];
  EXPECT_FALSE(::IsWindowVisible(frame)) << "created hidden";
  EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(frame, GWL_STYLE)) & (WS_POPUP | WS_CHILD),
            static_cast<DWORD>(WS_POPUP));
  EXPECT_TRUE(::GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  RECT rc;
  ::GetWindowRect(frame, &rc);
  // A request for 420 x 310 gives a window from (-420, -310) to (420, 310): twice the requested
  // size in each direction and centred on the screen's origin.
  EXPECT_EQ(rc.left, -420);
  EXPECT_EQ(rc.top, -310);
  EXPECT_EQ(rc.right - rc.left, 840);
  EXPECT_EQ(rc.bottom - rc.top, 620);

  // The view (identifier 6) holds the host window (identifier 6) that holds the control.
  HWND view = ::GetDlgItem(frame, 6);
  ASSERT_TRUE(view);
  RECT client, view_rc;
  ::GetClientRect(frame, &client);
  ::GetClientRect(view, &view_rc);
  // Client rectangles start at 0,0, so equal right and bottom values mean equal sizes.
  EXPECT_EQ(view_rc.right, client.right) << "without banner the view fills the frame";
  EXPECT_EQ(view_rc.bottom, client.bottom);
  HWND host_window = ::GetDlgItem(view, 6);
  ASSERT_TRUE(host_window);
  std::string window = h.fake.Command({"window", "1"});
  ASSERT_EQ(window.substr(0, 2), "ok") << window;
  // The reply has the form "ok", tab, handle, tab, handle. The search starts at 3 to skip the
  // first tab: in "ok\t1a2\t3b4" it finds 6, so the control's window is the 3 characters from 3
  // and its parent is the text from 7.
  size_t tab = window.find('\t', 3);
  EXPECT_EQ(ParseHwnd(window.substr(tab + 1)), host_window) << "the control sits in the host window";
  EXPECT_EQ(::GetParent(ParseHwnd(window.substr(3, tab - 3))), host_window);

  // In-place activated, drop target on, dialogs not silenced, events connected.
  std::vector<FakeRecord> drop = h.fake.Records(1, "register_as_drop_target");
  std::vector<FakeRecord> silent = h.fake.Records(1, "silent");
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_EQ(drop[0].Field(0), "1");
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].Field(0), "0");
  EXPECT_EQ(h.fake.Records(1, "advise").size(), 1u);
  std::vector<FakeRecord> verbs = h.fake.Records(1, "do_verb");
  ASSERT_FALSE(verbs.empty());
  EXPECT_EQ(verbs[0].Field(0), "-5") << "OLEIVERB_INPLACEACTIVATE";
  EXPECT_EQ(verbs[0].Field(1), "0") << "the site let the control activate in place";

  // The first page was navigated.
  FakeRecord nav;
  ASSERT_TRUE(h.fake.WaitForRecord(1, "navigate", 10000, &nav));
  EXPECT_EQ(nav.Field(0), "http://example.test/start");

  // Starts at 0 so that the expected exit code of 1 can only come from the process itself.
  DWORD code = 0;
  ASSERT_TRUE(h.CloseAll({id}, &code)) << "the last host_close ends the process";
  EXPECT_EQ(code, 1u);
}

TEST(FrameCreation, TheProcessWorksInTheDesktopFolderOnceAFrameExists) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Create(), 1);
  // The macro must expand to a string literal for this joining to compile. Wine maps drive Z: to
  // the root of the Unix file system, so a Unix path becomes a Windows one once its slashes are
  // turned.
  std::string probe = "Z:" QUILLENT_FRAME_PROBE;
  for (char& c : probe)
    if (c == '/') c = '\\';
  EXPECT_EQ(h.fake.Command({"calldll", probe, "CurrentDirectoryIsDesktop", ""}), "ok\t1");
  ASSERT_TRUE(h.CloseAll({1}));
}

TEST(FrameCreation, ABannerFrameHasTheStripAsWindow111AboveItsView) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  CreateRequest request;
  request.banner = true;
  ASSERT_EQ(h.Create(request), 1);
  std::vector<HWND> popups = PopupsOf(h.host.pid());
  ASSERT_EQ(popups.size(), 1u);
  HWND banner = ::GetDlgItem(popups[0], 111);
  ASSERT_TRUE(banner) << "the banner is the frame's child 111";
  // The window rectangles arrive in screen coordinates and are mapped, as two points each, into
  // the frame's client area. The values checked below therefore hold wherever the frame stands on
  // the screen.
  RECT client, strip, view;
  ::GetClientRect(popups[0], &client);
  ::GetWindowRect(banner, &strip);
  ::MapWindowPoints(nullptr, popups[0], reinterpret_cast<POINT*>(&strip), 2);
  ::GetWindowRect(::GetDlgItem(popups[0], 6), &view);
  ::MapWindowPoints(nullptr, popups[0], reinterpret_cast<POINT*>(&view), 2);
  EXPECT_EQ(strip.top, 0);
  EXPECT_EQ(strip.bottom, 30) << "30 pixels at 96 DPI";
  EXPECT_EQ(strip.right, client.right);
  EXPECT_EQ(view.top, 30) << "the view starts below the strip";
  EXPECT_EQ(view.bottom, client.bottom);
  ASSERT_TRUE(h.CloseAll({1}));
}

TEST(FrameCreation, SecondCreateGetsTheNextIdentifierAndItsOwnControl) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int first = h.Create();
  CreateRequest second;
  second.session_id = 8;
  int next = h.Create(second);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(h.fake.Command({"instances"}), "ok\t2");
  EXPECT_EQ(PopupsOf(h.host.pid()).size(), 2u);

  // Closing one frame leaves the process running; its control is released.
  h.Send("{\"action\":\"host_close\",\"frame_id\":1,\"session_id\":3}");
  h.Sync();
  EXPECT_TRUE(h.fake.WaitForRecord(1, "released", 10000)) << "the closed frame let go of its control";
  // Checked after the first control's release has been seen, so a close that wrongly took both
  // frames has had time to show.
  EXPECT_TRUE(h.fake.Records(2, "released").empty());
  EXPECT_EQ(PopupsOf(h.host.pid()).size(), 1u);
  ASSERT_TRUE(h.CloseAll({2}));
}

struct RequestCase {
  const char* request;  // %d: the frame
  const char* record;   // what the control saw
};

// Every row of the table runs as a test of its own with a fresh host process, so the records of
// one request cannot be counted for another.
class ViewRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ViewRequests, ReachTheControl) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int id = h.Create();
  char json[200];
  // The request text serves as the format string: it needs exactly one %d, and a literal percent
  // sign would have to be doubled.
  snprintf(json, sizeof(json), GetParam().request, id);
  h.Send(json);
  h.Sync();
  EXPECT_EQ(h.fake.Records(1, GetParam().record).size(), 1u) << json;
  ASSERT_TRUE(h.CloseAll({id}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewRequests,
    ::testing::Values(RequestCase{"{\"action\":\"host_back\",\"frame_id\":%d}", "go_back"},
                      RequestCase{"{\"action\":\"host_forward\",\"frame_id\":%d}", "go_forward"},
                      RequestCase{"{\"action\":\"host_reload\",\"frame_id\":%d}", "refresh"}));

TEST(FrameRequests, RequestsForAnUnknownFrameDoNothing) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int id = h.Create();
  h.Send("{\"action\":\"host_back\",\"frame_id\":9}");
  h.Send("{\"action\":\"host_print\",\"frame_id\":9}");
  h.Send("{\"action\":\"host_close\",\"frame_id\":9,\"session_id\":1}");
  EXPECT_TRUE(h.Sync().empty());
  // The existing frame is the one a misdirected request would hit, so its control must have
  // recorded neither command.
  EXPECT_TRUE(h.fake.Records(1, "go_back").empty());
  EXPECT_TRUE(h.fake.Records(1, "exec_wb").empty());
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST(FrameRequests, NavigateSetsCookiesThenNavigatesInOrder) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int id = h.Create();
  // The start page's navigation has to be recorded first: it takes index 0, which leaves 1 to 3
  // for the requests sent here.
  ASSERT_TRUE(h.fake.WaitForRecord(1, "navigate", 10000));
  std::string frame = std::to_string(id);
  h.Send("{\"action\":\"host_navigate\",\"frame_id\":" + frame +
         ",\"url\":\"http://a.test/1\",\"cookie\":\"n1=v1\"}");
  h.Send("{\"action\":\"host_navigate\",\"frame_id\":" + frame + ",\"url\":\"\"}");
  h.Send("{\"action\":\"host_navigate\",\"frame_id\":" + frame + ",\"url\":\"http://a.test/2\"}");
  h.Send("{\"action\":\"host_navigate\",\"frame_id\":" + frame + ",\"url\":\"http://a.test/3\"}");
  h.Sync();
  ASSERT_TRUE(WaitForCount(&h.fake, 1, "navigate", 4));  // queued navigations run later
  std::vector<FakeRecord> navs = h.fake.Records(1, "navigate");
  // One start page plus three non-empty URLs make four. The empty URL was sent between the first
  // and second address, so a navigation for it would also turn up as navs[2] and fail the check
  // there.
  ASSERT_EQ(navs.size(), 4u) << "the empty URL navigates nowhere";
  EXPECT_EQ(navs[1].Field(0), "http://a.test/1");
  EXPECT_EQ(navs[1].Field(1), "n1=v1") << "the cookie was in the store before the navigation";
  EXPECT_EQ(navs[2].Field(0), "http://a.test/2");
  EXPECT_EQ(navs[3].Field(0), "http://a.test/3");
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST(FrameRequests, FocusTwiceInARowFocusesThePageOnce) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int id = h.Create();
  std::string focus = "{\"action\":\"host_focus\",\"frame_id\":" + std::to_string(id) + "}";
  // One write keeps the two requests well within the 400 ms; sent apart on a slow machine, the
  // second might count as a new focus.
  ASSERT_TRUE(SendTogether(&h, focus, focus));
  h.Sync();
  EXPECT_EQ(h.fake.Records(1, "doc_has_focus").size(), 1u)
      << "a second focus within 400 ms is dropped";
  ::Sleep(450);  // past the debounce interval
  h.Send(focus);
  h.Sync();
  // Records add up over the test: one from the pair and one from the request after the pause.
  EXPECT_EQ(h.fake.Records(1, "doc_has_focus").size(), 2u);
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST(FrameRequests, FocusFallsBackToTheWindowWhenTheDocumentRefuses) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int id = h.Create();
  // Both settings must be in place before the request: the page reports that it lacks the focus,
  // and its document answers focus calls with 80004005 (E_FAIL).
  h.fake.Command({"set", "1", "has_focus", "0"});
  h.fake.Command({"set", "1", "doc_focus_hr", "80004005"});
  h.Send("{\"action\":\"host_focus\",\"frame_id\":" + std::to_string(id) + "}");
  h.Sync();
  EXPECT_EQ(h.fake.Records(1, "doc_focus").size(), 1u);
  EXPECT_EQ(h.fake.Records(1, "window_focus").size(), 1u);
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST(FrameRequests, ActivateOnANeverAttachedFrameKeepsItHiddenAndUnfocused) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int id = h.Create();
  h.Send("{\"action\":\"host_activate\",\"frame_id\":" + std::to_string(id) + ",\"status\":1}");
  h.Sync();
  std::vector<HWND> popups = PopupsOf(h.host.pid());
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_FALSE(::IsWindowVisible(popups[0]));
  // The focus tests above see this record for each focus that is carried out, so its absence shows
  // that the activation never got as far as the page.
  EXPECT_TRUE(h.fake.Records(1, "doc_has_focus").empty());
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST(FrameRequests, PrintShowsThePreviewAndFallsBackToPrint) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int id = h.Create();
  std::string print = "{\"action\":\"host_print\",\"frame_id\":" + std::to_string(id) + "}";
  h.Send(print);
  ASSERT_TRUE(WaitForCount(&h.fake, 1, "exec_wb", 1)) << "the print task ran on the UI thread";
  std::vector<FakeRecord> first = h.fake.Records(1, "exec_wb");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Field(0), "7") << "print preview";
  EXPECT_EQ(first[0].Field(1), "0") << "OLECMDEXECOPT_DODEFAULT";

  h.fake.Command({"set", "1", "execwb_fail", "7"});
  h.Send(print);
  // The count includes the first print: one preview from before, then the preview that fails and
  // the print that replaces it, which makes three.
  ASSERT_TRUE(WaitForCount(&h.fake, 1, "exec_wb", 3));
  std::vector<FakeRecord> all = h.fake.Records(1, "exec_wb");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].Field(0), "7");
  EXPECT_EQ(all[2].Field(0), "6") << "print when the preview failed";
  ASSERT_TRUE(h.CloseAll({id}));
}

TEST(FrameRequests, PrintQueuedBeforeItsFrameClosedDoesNothing) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  int first = h.Create();
  CreateRequest other;
  other.session_id = 9;
  int second = h.Create(other);
  // Keep the UI thread busy while the print task is queued and the close
  // request arrives: the close (a sent task) runs first, the print later.
  FakeBrowser busy;
  // A connection of its own, because the sleep command blocks its caller until it ends while
  // `h.fake` is still needed here.
  ASSERT_TRUE(busy.Connect(h.host.pid()));
  // Written by the sleeper thread and read by this one, hence atomic. It also lets UiThreadBusy
  // give up early once the sleep is over.
  std::atomic<bool> slept(false);
  std::thread sleeper([&busy, &slept] {
    busy.Command({"sleep", "3000"});
    slept = true;
  });
  if (!UiThreadBusy(h.host.pid(), slept)) {
    // The thread uses `busy` and `slept` by reference, and destroying a std::thread that was not
    // joined ends the program. FAIL returns from the test, so the join has to come first.
    sleeper.join();
    FAIL() << "the host's UI thread never started the sleep";
  }
  // Sent only once the UI thread is known to be busy. With an idle thread the print could run
  // before the close arrived and leave the very record this test rules out.
  h.Send("{\"action\":\"host_print\",\"frame_id\":" + std::to_string(first) + "}");
  h.Send("{\"action\":\"host_close\",\"frame_id\":" + std::to_string(first) + ",\"session_id\":1}");
  sleeper.join();
  h.Sync();
  // Print tasks run in order: once the other frame printed, the first task has run.
  h.Send("{\"action\":\"host_print\",\"frame_id\":" + std::to_string(second) + "}");
  ASSERT_TRUE(WaitForCount(&h.fake, 2, "exec_wb", 1));
  EXPECT_TRUE(h.fake.WaitForRecord(1, "released", 10000));
  EXPECT_TRUE(h.fake.Records(1, "exec_wb").empty()) << "the print found its frame gone";
  h.Send("{\"action\":\"host_back\",\"frame_id\":" + std::to_string(second) + "}");
  h.Sync();
  EXPECT_EQ(h.fake.Records(2, "go_back").size(), 1u) << "the other frame works on";
  ASSERT_TRUE(h.CloseAll({second}));
}

TEST(FrameLifetime, ClosingThePipeClosesEveryFrameAndEndsTheProcess) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  h.Create();
  CreateRequest other;
  other.session_id = 9;
  h.Create(other);
  // No host_close is sent for either frame; the end of the input alone has to bring the process
  // down, with the same exit code as closing the last frame.
  h.host.CloseInput();
  DWORD code = 0;
  ASSERT_TRUE(h.host.Wait(20000, &code));
  EXPECT_EQ(code, 1u);
}

}  // namespace
