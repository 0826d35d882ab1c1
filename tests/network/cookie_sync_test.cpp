// Cookie sync and the engine's settings through the real quillent.exe:
// WinINet and registry calls made inside the host process (by a probe DLL
// that the fake WebBrowser control loads) come out of the pipe as
// client_cookie_sync, as the extension receives them, and read the
// program's settings.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "network/wininet_hooks.h"
#include "tests/iehost/fake_host.h"
#include "tests/network/loopback_server.h"
#include "util/system_library.h"

namespace {

// Drives a real host process from outside and checks what its hooks do to calls made inside it. A
// test has the fake control run a probe export in the host, then looks at the export's number, at
// the cookie reports the host sent, or at both. The fixture starts a host with one frame for each
// test, and a ping marks the point up to which reports are gathered, so a missing report shows
// without a timed wait.
std::string ProbePath() {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  dir.resize(dir.find_last_of(L'\\') + 1);
  std::wstring full = dir + L"cookie_probe.dll";
  return std::string(full.begin(), full.end());
}

// Cuts each wchar_t to a char, which keeps ASCII text such as the URLs and key paths used here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class InsideHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start());
    frame_ = host_.Create();
    ASSERT_GT(frame_, 0);
    // Takes the messages from start-up and frame creation out of the way, so Reports() sees what
    // the test itself caused.
    host_.Sync();
  }
  void TearDown() override { host_.CloseAll({frame_}); }

  // Calls a probe export inside the host; its answer.
  std::string Call(const char* name, const std::string& arg) {
    // The answer is "ok", a tab and the export's int, as in "ok\t1"; tests that don't need the
    // number compare the first two characters.
    return host_.fake.Command({"calldll", ProbePath(), name, arg});
  }
  // The cookie reports up to the host's reply to a ping.
  std::vector<std::string> Reports() {
    std::vector<std::string> reports;
    for (const std::string& body : host_.Sync()) {
      if (Member(body, "action") == "client_cookie_sync") reports.push_back(body);
    }
    return reports;
  }

  FakeHost host_;
  // TearDown closes this frame, so a test that closes it itself must put another open frame here.
  int frame_ = -1;
};

TEST_F(InsideHost, SetCookieExWIsEchoedWithItsHttpOnlyFlag) {
  ASSERT_EQ(Call("SetCookieEx", "http://site.test/a|plain=1; path=/|0").substr(0, 2), "ok");
  // The probe parses flags with base 0, so the 0x prefix is read as hex.
  ASSERT_EQ(Call("SetCookieEx", "http://site.test/a|hidden=2; path=/|0x2000").substr(0, 2), "ok");
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(Member(reports[0], "url"), "http://site.test/a");
  EXPECT_EQ(Member(reports[0], "values"), "plain=1; path=/");
  EXPECT_EQ(JsonMember(reports[0], "httpOnly"), "false");
  EXPECT_EQ(Member(reports[0], "frame_id"), std::to_string(frame_));
  EXPECT_EQ(Member(reports[1], "values"), "hidden=2; path=/");
  EXPECT_EQ(JsonMember(reports[1], "httpOnly"), "true");
}

TEST_F(InsideHost, TheLowestRegisteredFrameCarriesTheReport) {
  ASSERT_EQ(host_.Create(), 2);
  ASSERT_EQ(host_.Create(), 3);
  host_.Send(R"({"action":"host_close","frame_id":1,"session_id":1})");
  // The cookie call goes through the fake control, not as a host message, so this waits until
  // frame 1 is closed; otherwise the report could still carry 1.
  host_.Sync();
  frame_ = 2;  // what is left to close
  ASSERT_EQ(Call("SetCookieEx", "http://site.test/a|k=v|0").substr(0, 2), "ok");
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Member(reports[0], "frame_id"), "2");
  // TearDown closes only frame_, now 2, so frame 3 is closed here.
  host_.Send(R"({"action":"host_close","frame_id":3,"session_id":1})");
}

TEST_F(InsideHost, ANamedCookieReportsOnlyItsData) {
  ASSERT_EQ(Call("SetCookieNamed", "http://site.test/|flavour|chocolate").substr(0, 2), "ok");
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  // The name "flavour" is a separate argument of InternetSetCookieW and does not appear in the
  // report.
  EXPECT_EQ(Member(reports[0], "values"), "chocolate");
}

TEST_F(InsideHost, ResponseCookiesArriveInHeaderOrder) {
  LoopbackServer server(ResponseWithCookies({"one=1; path=/", "two=2; HttpOnly", "three=3"}));
  ASSERT_TRUE(server.ok());
  std::string reply = Call("FetchWithCookies", std::to_string(server.port()) + "|/cookies");
  // 1 means the probe found a callback on its request and notified it; 0 would mean there was
  // none, and no reports could come from it.
  ASSERT_EQ(reply, "ok\t1") << "the host set its status callback on the probe's session";
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  const std::string url = Narrow(server.Url(L"/cookies"));
  const char* expected[] = {"one=1; path=/", "two=2; HttpOnly", "three=3"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Member(reports[i], "url"), url);
    EXPECT_EQ(Member(reports[i], "values"), expected[i]);
    // False even for the second cookie: its HttpOnly attribute stays in the values text and does
    // not set the flag.
    EXPECT_EQ(JsonMember(reports[i], "httpOnly"), "false");
  }
}

TEST_F(InsideHost, CookiesOfHostNavigateAreEchoed) {
  // The host receives the JSON escape \n, which separates two cookies. The #httponly# prefix is
  // removed from the first and turns up as its flag.
  ASSERT_TRUE(host_.Send("{\"action\":\"host_navigate\",\"frame_id\":" + std::to_string(frame_) +
                         ",\"url\":\"http://site.test/next\",\"cookie\":\"#httponly#sid=42\\nlang=en\"}"));
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(Member(reports[0], "url"), "http://site.test/next");
  EXPECT_EQ(Member(reports[0], "values"), "sid=42");
  EXPECT_EQ(JsonMember(reports[0], "httpOnly"), "true");
  EXPECT_EQ(Member(reports[1], "values"), "lang=en");
  EXPECT_EQ(JsonMember(reports[1], "httpOnly"), "false");
}

TEST_F(InsideHost, TheHostReadsTheEnginesSettingsThroughTheRedirection) {
  // A key of this test, read from inside the host.
  const std::wstring path = L"Software\\quillent-tests\\probe-" + std::to_wstring(GetCurrentProcessId());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD five = 5;
  // Both values hold 5, so a different answer can only come from the value's name.
  RegSetValueExW(key, L"TabProcGrowth", 0, REG_DWORD, reinterpret_cast<BYTE*>(&five), 4);
  RegSetValueExW(key, L"Plain", 0, REG_DWORD, reinterpret_cast<BYTE*>(&five), 4);
  RegCloseKey(key);
  const std::string narrow_path = Narrow(path);
  // EXPECT rather than ASSERT, so a mismatch still reaches the key's deletion below.
  EXPECT_EQ(Call("ReadDword", narrow_path + "|TabProcGrowth"), "ok\t0") << "answered from the override table";
  EXPECT_EQ(Call("ReadDword", narrow_path + "|Plain"), "ok\t5");
  EXPECT_EQ(Call("EngineFeatureKeyIsOwn", ""), "ok\t1");
  RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}

TEST_F(InsideHost, ThreeFeaturesAreSwitchedOnForTheProcess) {
  // Security band, ActiveX install restriction, MIME handling: on in the
  // host, off in this test program, which does not switch them on.
  using IsEnabledFn = HRESULT(WINAPI*)(int, DWORD);
  auto is_enabled = reinterpret_cast<IsEnabledFn>(
      reinterpret_cast<void*>(GetProcAddress(LoadSystemLibrary(L"urlmon.dll"), "CoInternetIsFeatureEnabled")));
  ASSERT_TRUE(is_enabled);
  for (int feature : {9, 10, 2}) {
    // 0 is S_OK, feature on; the same query in this process must give S_FALSE, which shows that
    // the host did the switching.
    EXPECT_EQ(Call("ProcessFeature", std::to_string(feature)), "ok\t0") << feature;
    EXPECT_EQ(is_enabled(feature, 2), S_FALSE) << feature;
  }
}

TEST_F(InsideHost, ConnectionLimitAndRequestContexts) {
  // The probe asks for 10 and then queries the limit: 6 is in force, not the requested value.
  EXPECT_EQ(Call("SetConnsPerServer", "10"), "ok\t6");
  EXPECT_EQ(Call("RequestContext", "4321"), "ok\t4321");
  // WinINet makes no status callbacks for a request with context 0, so the host puts its marker
  // there; a nonzero context such as 4321 is kept.
  EXPECT_EQ(Call("RequestContext", "0"), "ok\t" + std::to_string(static_cast<int>(REQUEST_CONTEXT_MARKER)));
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
