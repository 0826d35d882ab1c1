// With Wine's own WebBrowser control (no HTML engine installed): the frame
// is made, host_close ends the process, and the engine opened no dialog.
#include <gtest/gtest.h>

#include "tests/support/dialogs.h"
#include "tools/host_client/host_process.h"

namespace {

// Takes the first window that belongs to the process, has the popup style and holds a child with
// control identifier 6. Returning FALSE stops the enumeration and makes EnumWindows itself return
// FALSE, so the caller has to judge by the stored handle.
BOOL CALLBACK FindPopup(HWND hwnd, LPARAM lp) {
  auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == found->first && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_POPUP) &&
      ::GetDlgItem(hwnd, 6)) {
    found->second = hwnd;
    return FALSE;
  }
  return TRUE;
}

// Prints the process's windows to help explain a failed search; it returns TRUE throughout so that
// none is passed over.
BOOL CALLBACK ListWindow(HWND hwnd, LPARAM lp) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  if (pid == static_cast<DWORD>(lp))
    printf("window %p class %ls style %lx\n", static_cast<void*>(hwnd), name,
           static_cast<unsigned long>(::GetWindowLongW(hwnd, GWL_STYLE)));
  return TRUE;
}

TEST(WineWebBrowser, CreateAnswersAndCloseEndsTheProcessWithoutDialogs) {
  HostProcess host;
  ASSERT_TRUE(host.Start(QuillentExePath(), L"chrome-extension://abc/"));
  ASSERT_TRUE(host.Send(
      R"({"action":"host_create","width":300,"height":200,"port":"p","session_id":5,)"
      R"("title":"t","url":"about:blank","cookie":"","banner":false,"f12":true})"));
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply, 30000));
  EXPECT_EQ(JsonMember(reply, "session_id"), "5");
  // The new frame's identifier, which the host_close below names.
  EXPECT_EQ(JsonMember(reply, "ret"), "1");

  // The process identifier goes in and the window comes out; a handle still null means that
  // nothing matched.
  std::pair<DWORD, HWND> found{host.pid(), nullptr};
  ::EnumWindows(FindPopup, reinterpret_cast<LPARAM>(&found));
  EXPECT_TRUE(found.second) << "the frame window with its view exists";
  if (!found.second) ::EnumWindows(ListWindow, static_cast<LPARAM>(host.pid()));

  MessageBoxSeen seen;
  // Allows 2000 ms because a dialog may appear after the create reply.
  EXPECT_FALSE(WaitForMessageBox(host.pid(), 2000, &seen))
      << "a dialog is open: " << std::string(seen.text.begin(), seen.text.end());

  ASSERT_TRUE(host.Send(R"({"action":"host_close","frame_id":1,"session_id":6})"));
  DWORD code = 0;
  ASSERT_TRUE(host.Wait(30000, &code)) << "the last frame's close ends the process";
  // An ordinary end gives exit code 1, not 0.
  EXPECT_EQ(code, 1u);
}

}  // namespace
