// The banner's command handling inside a test program that carries the
// program's resources: each command identifier's request to the controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup_hooks.h"
#include "ui/feedback_page.h"
#include "ui/vantor_banner.h"

namespace {

// Stands in for the controller: each request is appended to calls as a short text and answered
// with 1, so a test can compare the whole list, order included.
class RecordingDelegate : public NativeMessage::ClientDelegate {
 public:
  int ClientNewWindow(const NewWindowInfo&) override { return Note("new_window"); }
  int ClientNewTab(const wchar_t* url, bool force_ie) override {
    return Note("new_tab " + std::string(force_ie ? "ie " : "") +
                std::string(url, url + wcslen(url)));
  }
  int ClientBeforeNavigate(bool, const wchar_t*) override { return Note("before_navigate"); }
  int ClientBack() override { return Note("back"); }
  int ClientForward() override { return Note("forward"); }
  int ClientAttachState(int) override { return Note("attach_state"); }
  int ClientTitleChange(const wchar_t*) override { return Note("title"); }
  int ClientLeaveCurrentTab() override { return Note("leave"); }
  int OpenDevTools() override { return Note("devtools"); }
  int ClientCloseTab() override { return Note("close_tab"); }
  // The two getters note nothing, so a banner that reads them does not disturb the expected lists.
  const std::string& GetPort() override { return port_; }
  int GetFrameId() override { return 1; }

  std::vector<std::string> calls;

 private:
  int Note(const std::string& what) {
    calls.push_back(what);
    return 1;
  }
  std::string port_ = "p";
};

class Parent : public CWindowImpl<Parent, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  BEGIN_MSG_MAP(Parent)
  END_MSG_MAP()
};

// A click as the toolkit reports it.
LRESULT Clicked(HWND banner, int id) {
  // The third member is the notification code, 1 for a click. SendMessageW returns after the
  // banner has handled it, so the calls can be checked at once.
  NMHDR notice = {banner, static_cast<UINT_PTR>(id), 1};
  return ::SendMessageW(banner, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&notice));
}

TEST(BannerCommands, EachIdentifierAsksTheControllerForItsRequest) {
  LoadToolkitResourcesAtStart();
  Parent parent;
  RECT frame = {0, 0, 500, 200};
  ASSERT_TRUE(parent.Create(nullptr, &frame));
  RecordingDelegate delegate;
  // Declared after the delegate it points to, so the banner is destroyed first.
  CVantorBanner banner(&delegate);
  RECT rc = {0, 0, 500, 30};
  HWND window = banner.CreateBanner(parent, rc);
  ASSERT_TRUE(window);
  EXPECT_EQ(::GetDlgCtrlID(window), 111);
  EXPECT_FALSE(::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) << "made hidden";

  // Each list is everything the click may ask for; an empty one means no request at all. 12345
  // stands for an identifier the banner does not know.
  const struct {
    int id;
    std::vector<std::string> calls;
  } cases[] = {
      {70000, {"new_tab " + std::string(FeedbackPageUrl, FeedbackPageUrl + wcslen(FeedbackPageUrl))}},
      {70001, {"leave"}},
      {70002, {"leave"}},
      {70010, {"devtools"}},  // whatever the frame's "f12" says
      {70003, {}},
      {70004, {}},
      {12345, {}},
  };
  for (const auto& c : cases) {
    delegate.calls.clear();
    Clicked(window, c.id);
    EXPECT_EQ(delegate.calls, c.calls) << c.id;
    // This runs the command a second time, directly, and so notes its request again; the list is
    // therefore compared before it and cleared at the top of the next pass. The answer is true
    // just for identifiers that make a request.
    EXPECT_EQ(banner.OnBannerCommand(c.id), !c.calls.empty()) << c.id;
  }
  delegate.calls.clear();
  // The identifier is the feedback button's, which did make a request above, so only the code 2
  // can account for the silence.
  NMHDR other = {window, 70000, 2};
  ::SendMessageW(window, WM_NOTIFY, 70000, reinterpret_cast<LPARAM>(&other));
  EXPECT_TRUE(delegate.calls.empty()) << "only notification code 1 is a click";
  EXPECT_EQ(std::wstring(FeedbackPageUrl).rfind(L"https://", 0), 0u) << "a secure address";
  ::DestroyWindow(parent);
}

TEST(BannerCommands, WithoutItsLayoutThereIsNoWindow) {
  LoadToolkitResourcesAtStart();
  Parent parent;
  RECT frame = {0, 0, 500, 200};
  ASSERT_TRUE(parent.Create(nullptr, &frame));
  // No command is sent in this test, so the banner needs no delegate.
  CVantorBanner banner(nullptr);
  EXPECT_FALSE(banner.CreateFromLayout(parent, 999, 111)) << "no layout 999";
  // The failed creation must not leave a child with the requested identifier behind in the parent.
  EXPECT_FALSE(::GetDlgItem(parent, 111));
  ::DestroyWindow(parent);
}

}  // namespace
