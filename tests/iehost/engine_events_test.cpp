// The engine's events as the extension sees them: the fake control fires
// them inside the real executable, the test reads the client messages.
#include <gtest/gtest.h>

#include "tests/iehost/fake_host.h"

namespace {

// Gives each test a host of its own with one open frame. The tests write the frame's id as a
// literal 1, which SetUp asserts.
class EngineEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Start());
    frame = h.Create();
    ASSERT_EQ(frame, 1);
    // The frame's first navigation must have reached the control before a test fires events, or
    // the two could overlap.
    ASSERT_TRUE(h.fake.WaitForRecord(1, "navigate", 10000));
  }
  // Runs after a failed assertion as well, so each test also checks that the host closes properly.
  void TearDown() override { EXPECT_TRUE(h.CloseAll({frame})); }

  FakeHost h;
  int frame = -1;
};

// The third word of the command chooses the top document or an inner frame. Both are reported, and
// the main_frame member tells them apart.
TEST_F(EngineEvents, BeforeNavigateTellsTheTopDocumentFromAFrameInside) {
  EXPECT_EQ(h.fake.Command({"before_navigate2", "1", "main", "http://a.test/top"}), "ok\tcancel=0");
  std::string top = h.Next();
  EXPECT_EQ(Member(top, "action"), "client_before_navigate");
  EXPECT_EQ(Member(top, "main_frame"), "true");
  EXPECT_EQ(Member(top, "url"), "http://a.test/top");
  EXPECT_EQ(Member(top, "frame_id"), "1");

  EXPECT_EQ(h.fake.Command({"before_navigate2", "1", "sub", "http://a.test/inner"}), "ok\tcancel=0")
      << "never cancelled";
  std::string inner = h.Next();
  EXPECT_EQ(Member(inner, "main_frame"), "false");
  EXPECT_EQ(Member(inner, "url"), "http://a.test/inner");
}

TEST_F(EngineEvents, TitlesArriveAsUtf8AndEmptyTitlesStaySilent) {
  // The empty title goes first on purpose: if it sent anything, Next would return that message
  // instead of the one for the second title.
  h.fake.Command({"title_change", "1", ""});
  // The literal is split before the e because a hex escape takes in every hex digit that follows,
  // and e is one.
  h.fake.Command({"title_change", "1", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"});
  std::string title = h.Next();
  EXPECT_EQ(Member(title, "action"), "client_title_change") << "the empty title sent nothing";
  EXPECT_EQ(Member(title, "title"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
  EXPECT_EQ(Member(title, "frame_id"), "1");
}

// A title or URL that would make its message larger than the 1 MiB the
// browser takes is shortened to fit, at a character boundary, instead of
// the event being lost.
TEST_F(EngineEvents, OverlongTitlesAndUrlsAreShortenedToFit) {
  std::string umlauts;
  for (int i = 0; i < 1000000; ++i) umlauts += "\xC3\xBC";  // 2 MB of u-umlauts
  // The one-byte x puts the two-byte characters at odd offsets, the 14-byte start of the URL at
  // even ones, so the cut is tried with both alignments.
  struct {
    std::vector<std::string> command;
    const char* action;
    const char* member;
    std::string text;
  } cases[] = {
      {{"title_change", "1", "x" + umlauts}, "client_title_change", "title", "x" + umlauts},
      {{"before_navigate2", "1", "main", "http://a.test/" + umlauts}, "client_before_navigate", "url",
       "http://a.test/" + umlauts},
  };
  for (const auto& c : cases) {
    h.fake.Command(c.command);
    std::string message = h.Next();
    ASSERT_FALSE(message.empty()) << c.action << " was not sent";
    EXPECT_LE(message.size(), 1024u * 1024u) << c.action;
    EXPECT_EQ(Member(message, "action"), c.action);
    EXPECT_EQ(Member(message, "frame_id"), "1");
    std::string text = Member(message, c.member);
    // The 200 bytes leave room for the rest of the message, so the text must be at least 1048377
    // bytes long. Cutting far more than needed would fail here.
    EXPECT_GT(text.size(), 1024u * 1024u - 200) << "shortened no more than needed";
    EXPECT_LT(text.size(), c.text.size());
    EXPECT_EQ(c.text.compare(0, text.size(), text), 0) << c.action << ": the start of the text";
    // 0xC3 is the first byte of each umlaut, so a text ending in it has lost the second one.
    EXPECT_NE(static_cast<unsigned char>(text.back()), 0xC3u) << c.action << ": cut inside a character";
  }
}

TEST_F(EngineEvents, LoadProgressErrorsAndCompletionSendNothing) {
  h.fake.Command({"navigate_complete2", "1", "http://a.test/"});
  h.fake.Command({"navigate_complete2", "1", "-"});  // a URL that is no string
  h.fake.Command({"navigate_error", "1", "http://a.test/missing"});
  h.fake.Command({"document_complete", "1", "http://a.test/"});
  // Looked at once, after all four events, so a message from any of them would be found.
  EXPECT_TRUE(h.Sync().empty());
}

TEST_F(EngineEvents, NavigateCompleteShowsTheHostWindowEvenWithoutAUrlString) {
  std::string window = h.fake.Command({"window", "1"});
  // The handle is the last tab-separated field of the reply, in hex. It is widened to pointer size
  // before the cast to a handle.
  HWND site = reinterpret_cast<HWND>(
      static_cast<UINT_PTR>(strtoul(window.substr(window.rfind('\t') + 1).c_str(), nullptr, 16)));
  ASSERT_TRUE(::IsWindow(site));
  ::ShowWindow(site, SW_HIDE);
  // The style bit is read directly because IsWindowVisible also depends on the parent windows
  // being visible.
  ASSERT_FALSE(::GetWindowLongW(site, GWL_STYLE) & WS_VISIBLE);
  h.fake.Command({"navigate_complete2", "1", "-"});
  EXPECT_TRUE(::GetWindowLongW(site, GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(h.Sync().empty());
}

TEST_F(EngineEvents, ThePagesCloseCommandClosesTheTabOnceAndBlocksLaterAttaches) {
  // A location unlike the start page shows that the message takes its URL from the engine at the
  // time of closing.
  h.fake.Command({"set", "1", "location", "http://a.test/closing"});
  EXPECT_EQ(h.fake.Command({"exec", "1", "45", "0"}), "ok\thr=80040100\tout=-")
      << "the close command still answers not-supported";
  std::vector<std::string> sent = h.Sync();
  // Sync returns everything sent up to now, so a second close message would be counted, which
  // reading just the next message would miss.
  ASSERT_EQ(sent.size(), 1u) << "exactly one message";
  EXPECT_EQ(Member(sent[0], "action"), "client_close_tab");
  EXPECT_EQ(Member(sent[0], "url"), "http://a.test/closing");
  EXPECT_EQ(Member(sent[0], "frame_id"), "1");

  h.Send(R"({"action":"host_attach","title":"Browser","width":800,"height":600,"frame_id":1})");
  std::string state = h.NextAction("client_attach_state");
  // -1 marks a tab that is closing, unlike the 0 that an attach gets when no close came before it.
  EXPECT_EQ(Member(state, "state"), "-1");
  EXPECT_EQ(Member(state, "frame_id"), "1");
}

TEST_F(EngineEvents, CloseWithAnEmptyLocationSendsNothingButStillCloses) {
  // An empty location counts as an answer from the engine, so there is no fallback to the last
  // navigated URL. That happens when asking for the location fails, as in the next test.
  h.fake.Command({"set", "1", "location", ""});
  h.fake.Command({"exec", "1", "45", "0"});
  h.Send(R"({"action":"host_attach","title":"Browser","width":800,"height":600,"frame_id":1})");
  std::vector<std::string> skipped;
  // The messages passed over on the way to the attach state land in skipped, where a close message
  // would show up.
  std::string state = h.NextAction("client_attach_state", &skipped);
  EXPECT_TRUE(skipped.empty()) << "no client_close_tab without a location";
  EXPECT_EQ(Member(state, "state"), "-1");
}

TEST_F(EngineEvents, CloseFallsBackToTheLastNavigatedUrlWhenTheEngineHasNoLocation) {
  h.fake.Command({"set", "1", "location_hr", "80004005"});
  h.fake.Command({"exec", "1", "45", "0"});
  std::string closed = h.NextAction("client_close_tab");
  // This test navigates nowhere itself, so the URL expected is the one the frame was opened with.
  EXPECT_EQ(Member(closed, "url"), "http://example.test/start");
}

TEST_F(EngineEvents, AttachBeforeAnyCloseIsAnsweredNotAttached) {
  h.Send(R"({"action":"host_attach","title":"No such browser","width":800,"height":600,"frame_id":1})");
  // No browser window has this title, and without a close before it the answer is 0 rather than
  // -1.
  EXPECT_EQ(Member(h.NextAction("client_attach_state"), "state"), "0");
}

// Cookies reach the engine's store before the first navigation. Wine's store
// does not keep HTTP-only cookies apart from others (its cookie calls return
// both with or without INTERNET_COOKIE_HTTPONLY), so the flag is checked on
// the host's cookie calls themselves, which the fake records.
struct CookieCase {
  // Names the test and also forms the host of its URL, so that each case has its own cookies in
  // the engine's store.
  const char* name;
  const char* cookie;
  std::vector<std::string> stored;  // "data|flags" in order
};

// Starts its own host instead of using EngineEvents, because the cookies must be part of the
// request that creates the frame.
class FirstPageCookies : public ::testing::TestWithParam<CookieCase> {};

TEST_P(FirstPageCookies, AreSetBeforeTheNavigationHttpOnlyIncluded) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  CreateRequest request;
  request.url = std::string("http://") + GetParam().name + ".test/page";
  request.cookie = GetParam().cookie;
  ASSERT_EQ(h.Create(request), 1);
  FakeRecord nav;
  ASSERT_TRUE(h.fake.WaitForRecord(1, "navigate", 10000, &nav));
  std::vector<std::string> stored;
  // The cookie calls are recorded under 0, not under the frame's id. Their fields are the URL, the
  // cookie text and the flags in hex.
  for (const FakeRecord& r : h.fake.Records(0, "set_cookie")) {
    EXPECT_EQ(r.Field(0), request.url);
    // Records of both kinds share one sequence, which makes their order comparable.
    EXPECT_LT(r.seq, nav.seq) << "stored before the navigation";
    stored.push_back(r.Field(1) + "|" + r.Field(2));
  }
  // Comparing whole lists also catches an extra cookie or a changed order.
  EXPECT_EQ(stored, GetParam().stored);
  // And the engine's store has them when the page is opened.
  EXPECT_NE(nav.Field(1).find("a=1"), std::string::npos) << nav.Field(1);
  EXPECT_TRUE(h.CloseAll({1}));
}

// Each line is one cookie. In the first text the blank line is skipped, and the marker, accepted
// in any letter case, is removed and becomes flag 2000. The second text is percent-encoded: %3D is
// =, %0A a line end and %23 the #. Attributes such as path stay in the cookie text.
INSTANTIATE_TEST_SUITE_P(
    Texts, FirstPageCookies,
    ::testing::Values(CookieCase{"raw", "a=1\n\n#HTTPONLY#b=2\n", {"a=1|0", "b=2|2000"}},
                      CookieCase{"encoded", "a%3D1%0A%23httponly%23b%3D2%0A", {"a=1|0", "b=2|2000"}},
                      CookieCase{"attributes", "a=1; path=/\n#HttpOnly#c=3; secure",
                                 {"a=1; path=/|0", "c=3; secure|2000"}}),
    [](const ::testing::TestParamInfo<CookieCase>& info) { return std::string(info.param.name); });

TEST(NavigateCookies, AreStoredForTheUrlOfTheRequestBeforeItOpens) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Create(), 1);
  // The \n reaches the host as a JSON escape and becomes a line end there, so the text has two
  // lines.
  h.Send(R"({"action":"host_navigate","frame_id":1,"url":"http://n.test/","cookie":"#httponly#\nx=9"})");
  // Waits for two navigations, as creating the frame already caused the first.
  ASSERT_TRUE(WaitForCount(&h.fake, 1, "navigate", 2));
  std::vector<FakeRecord> stored = h.fake.Records(0, "set_cookie");
  ASSERT_EQ(stored.size(), 2u);
  // Unlike a blank line, a line holding just the marker is not skipped.
  EXPECT_EQ(stored[0].Field(1), "") << "the marker alone is an empty HTTP-only cookie";
  EXPECT_EQ(stored[0].Field(2), "2000");
  EXPECT_EQ(stored[1].Field(1), "x=9");
  EXPECT_EQ(stored[1].Field(0), "http://n.test/");
  // Index 1 is the navigation of this request; index 0 belongs to the creation of the frame.
  EXPECT_LT(stored[1].seq, h.fake.Records(1, "navigate")[1].seq);
  EXPECT_TRUE(h.CloseAll({1}));
}

}  // namespace
