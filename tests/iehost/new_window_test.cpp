// Windows a page opens: downloads stay in the view, folders go to the shell,
// everything else becomes a new frame (client_new_window) or, when no frame
// can be made, a new IE-mode tab (client_new_tab).
#include <gtest/gtest.h>

#include "tests/iehost/fake_host.h"

namespace {

constexpr const char* kSuggestWindow = "0x40000";
constexpr const char* kSuggestTab = "0x80000";

class NewWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Start());
    ASSERT_EQ(h.Create(), 1);
  }
  void TearDown() override {
    std::vector<int> frames;
    for (int id = 1; id <= made; ++id) frames.push_back(id);
    EXPECT_TRUE(h.CloseAll(frames));
  }
  // The page opens `url`: the engine's EvaluateNewWindow (when `evaluate`)
  // and NewWindow3, from frame 1's control.
  std::string Open(const std::string& url, const std::string& features, const char* flags,
                   bool evaluate, const std::string& context = "http://example.test/start") {
    return h.fake.Command({"new_window", "1", url, "name", context, features, flags,
                           evaluate ? "1" : "0"});
  }

  FakeHost h;
  int made = 1;  // frames to close at the end
};

TEST_F(NewWindows, WindowOpenWithFeaturesBecomesANewFrameShownAsPopup) {
  h.Send(R"({"action":"host_navigate","frame_id":1,"url":"http://b.test/","cookie":"k=v"})");
  h.Sync();
  std::string reply = Open("http://b.test/popup", "width=200,height=100", kSuggestWindow, true);
  made = 2;
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "evaluate"), "0") << "every window is allowed";
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "cancel"), "0");
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "browser"), "2") << "the new frame's control went back";
  std::vector<std::string> sent = h.Sync();
  ASSERT_EQ(sent.size(), 1u);
  const std::string& message = sent[0];
  EXPECT_EQ(Member(message, "action"), "client_new_window");
  EXPECT_EQ(Member(message, "url"), "http://b.test/popup");
  EXPECT_EQ(Member(message, "popup"), "true");
  EXPECT_EQ(Member(message, "features"), "width=200,height=100");
  EXPECT_EQ(Member(message, "cookie"), "k=v") << "the engine's cookies for the URL";
  EXPECT_EQ(Member(message, "frame_id"), "1");
  EXPECT_EQ(Member(message, "new_frame_id"), "2");
  EXPECT_EQ(Member(message, "port"), "port-1");
  FakeRecord nav;
  ASSERT_TRUE(h.fake.WaitForRecord(2, "navigate", 10000, &nav)) << "the engine loads into it";
  EXPECT_EQ(nav.Field(0), "http://b.test/popup");

  // The pending record was used up: the same window again has no features.
  Open("http://b.test/popup", "", kSuggestWindow, false);
  made = 3;
  std::vector<std::string> again = h.Sync();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(Member(again[0], "features"), "");
  EXPECT_EQ(Member(again[0], "new_frame_id"), "3");
}

TEST_F(NewWindows, TheNewFrameSpeaksWithTheOpenersPort) {
  Open("http://b.test/child", "", kSuggestTab, false);
  made = 2;
  h.Sync();
  // A window opened from the new frame carries the port of the first.
  h.fake.Command({"new_window", "2", "http://b.test/grandchild", "", "http://b.test/child", "", "0", "0"});
  made = 3;
  std::vector<std::string> sent = h.Sync();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Member(sent[0], "frame_id"), "2");
  EXPECT_EQ(Member(sent[0], "new_frame_id"), "3");
  EXPECT_EQ(Member(sent[0], "port"), "port-1");
}

struct FlagCase {
  const char* flags;
  const char* popup;
};

class PopupFlags : public NewWindows, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(PopupFlags, WindowOrTab) {
  Open("http://b.test/x", "", GetParam().flags, true);
  made = 2;
  std::vector<std::string> sent = h.Sync();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Member(sent[0], "popup"), GetParam().popup) << GetParam().flags;
}

INSTANTIATE_TEST_SUITE_P(Flags, PopupFlags,
                         ::testing::Values(FlagCase{"0x40000", "true"}, FlagCase{"0x10000", "true"},
                                           FlagCase{"0x80000", "false"}, FlagCase{"0", "false"}));

TEST_F(NewWindows, ANewWindowWithoutEvaluationHasNoFeatures) {
  Open("http://b.test/y", "ignored", kSuggestWindow, false);
  made = 2;
  std::vector<std::string> sent = h.Sync();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Member(sent[0], "features"), "");
}

TEST_F(NewWindows, TheRequestIsMatchedByUrlContextAndFlags) {
  // Evaluated with other flags: no match for the event.
  h.fake.Command({"new_window", "1", "http://b.test/z", "", "http://example.test/start", "f1",
                  "0x80000", "1"});
  made = 2;
  h.Sync();
  std::string reply = Open("http://b.test/z", "", kSuggestWindow, false);
  made = 3;
  std::vector<std::string> sent = h.Sync();
  ASSERT_EQ(sent.size(), 1u) << reply;
  EXPECT_EQ(Member(sent[0], "features"), "") << "flags differ from the evaluated request";
}

TEST_F(NewWindows, AnEmptyUrlOpensAboutBlankAndMatchesNoStoredRequest) {
  std::string reply = Open("", "w=1", "0", true);
  made = 2;
  std::vector<std::string> sent = h.Sync();
  ASSERT_EQ(sent.size(), 1u) << reply;
  EXPECT_EQ(Member(sent[0], "url"), "about:blank");
  EXPECT_EQ(Member(sent[0], "features"), "") << "the request was stored as about:blank";
}

struct DownloadCase {
  const char* url;
  bool download;
};

class Downloads : public NewWindows, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(Downloads, StayInTheViewOrOpenAFrame) {
  std::string reply = Open(GetParam().url, "", kSuggestTab, true);
  if (GetParam().download) {
    EXPECT_EQ(FakeBrowser::ReplyValue(reply, "cancel"), "0") << "neither cancelled";
    EXPECT_EQ(FakeBrowser::ReplyValue(reply, "browser"), "0") << "nor given a browser";
    EXPECT_TRUE(h.Sync().empty()) << "no client message";
    ASSERT_TRUE(WaitForCount(&h.fake, 1, "navigate", 2));
    EXPECT_EQ(h.fake.Records(1, "navigate")[1].Field(0), GetParam().url) << "the view went there";
  } else {
    made = 2;
    std::vector<std::string> sent = h.Sync();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Member(sent[0], "action"), "client_new_window");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Downloads,
    ::testing::Values(DownloadCase{"http://d.test/file.ZIP", true},
                      DownloadCase{"http://d.test/setup.exe", true},
                      DownloadCase{"http://d.test/a.7z", true},
                      DownloadCase{"http://d.test/file.zip?x=1", false},
                      DownloadCase{"http://d.test/page.html", false}));

TEST_F(NewWindows, WhenNoFrameCanBeMadeTheUrlGoesToANewIeTab) {
  h.fake.Command({"fail_next_create"});
  std::string reply = Open("http://b.test/nowhere", "", kSuggestTab, true);
  // The frame made without a control is gone again: closing frame 1 alone
  // ends the process (TearDown).
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "cancel"), "1");
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "browser"), "0");
  std::vector<std::string> sent = h.Sync();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Member(sent[0], "action"), "client_new_tab");
  EXPECT_EQ(Member(sent[0], "url"), "http://b.test/nowhere");
  EXPECT_EQ(Member(sent[0], "force_ie"), "true");
  EXPECT_EQ(Member(sent[0], "port"), "port-1");
}

// A client_new_window over the 1 MiB the browser takes cannot be sent: the
// frame made for it is closed again (or it would stay hidden, unknown to
// the extension, keeping the process alive), and the page's window opens
// as a new IE-mode tab instead.
TEST_F(NewWindows, AWindowTooLargeToAnnounceIsClosedAndOpensAsANewTab) {
  const std::string features = "width=200," + std::string(2 * 1024 * 1024, 'f');
  std::string reply = Open("http://b.test/big-features", features, kSuggestWindow, true);
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "cancel"), "1") << "the engine opens no window of its own";
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "browser"), "0");
  std::vector<std::string> sent = h.Sync();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Member(sent[0], "action"), "client_new_tab");
  EXPECT_EQ(Member(sent[0], "url"), "http://b.test/big-features");
  EXPECT_EQ(Member(sent[0], "force_ie"), "true");
  EXPECT_TRUE(WaitForCount(&h.fake, 2, "released", 1)) << "the control of the unannounced frame is let go";
  EXPECT_EQ(h.fake.Command({"alive"}), "ok\t1") << "only the opener's engine is left";
  // Closing frame 1 alone ends the process (TearDown): frame 2 is gone.
}

// Folders: only an existing folder, by its local path, goes to the shell.
TEST_F(NewWindows, AFileUrlOfAMissingFolderOrOfAFileOpensAFrame) {
  for (const char* url : {"file:///C:/no-such-folder-here", "file:///C:/windows/win.ini"}) {
    std::string reply = Open(url, "", kSuggestTab, false);
    ++made;
    EXPECT_EQ(FakeBrowser::ReplyValue(reply, "cancel"), "0") << url;
    std::vector<std::string> sent = h.Sync();
    ASSERT_EQ(sent.size(), 1u) << url;
    EXPECT_EQ(Member(sent[0], "action"), "client_new_window") << url;
  }
}

}  // namespace

namespace {

// In the test prefix, the shell's "open" of a folder leaves a marker file in
// it (on Windows it opens an Explorer window).
TEST_F(NewWindows, AFileUrlOfAnExistingFolderOpensInTheShellAndIsCancelled) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"quillent-folder-" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
  std::wstring marker = folder + L"\\quillent-folder-opened.txt";
  ::DeleteFileW(marker.c_str());
  std::string url = "file:///";
  for (wchar_t c : folder) url += c == L'\\' ? '/' : static_cast<char>(c);

  std::string reply = Open(url, "", kSuggestTab, true);
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "cancel"), "1") << url;
  EXPECT_EQ(FakeBrowser::ReplyValue(reply, "browser"), "0");
  EXPECT_TRUE(h.Sync().empty()) << "no new frame, no new tab";
  bool opened = false;
  for (int i = 0; i < 300 && !opened; ++i) {
    opened = ::GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!opened) ::Sleep(30);
  }
  EXPECT_TRUE(opened) << "the shell opened the folder by its path";
  ::DeleteFileW(marker.c_str());
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace
