// In extension mode nothing in the process but the channel reaches the
// browser's pipes: code running inside the host (here loaded by the fake
// control) sees INVALID_HANDLE_VALUE as every standard handle, while the
// host still answers over the pipes.
#include <gtest/gtest.h>

#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tests/support/dialogs.h"
#include "tools/host_client/host_process.h"

namespace {

std::wstring ProbePath() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring self(buf, n);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"std_handles_probe.dll";
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

TEST(ExtensionMode, StandardHandlesAreTakenFromTheRestOfTheProcess) {
  HostProcess host;
  ASSERT_TRUE(host.Start(QuillentExePath(), L"chrome-extension://abc/"));
  host.Send(R"({"action":"host_create","width":300,"height":200,"port":"p","session_id":1,)"
            R"("title":"t","url":"about:blank","banner":false})");
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply));
  EXPECT_EQ(JsonMember(reply, "ret"), "1");
  FakeBrowser fake;
  ASSERT_TRUE(fake.Connect(host.pid()));
  EXPECT_EQ(fake.Command({"calldll", Narrow(ProbePath()), "StandardHandlesTaken", ""}), "ok\t1");
  host.Send(R"({"action":"host_ping","session_id":2})");
  ASSERT_TRUE(host.Receive(&reply));
  EXPECT_EQ(JsonMember(reply, "session_id"), "2");
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(20000, &code));
  EXPECT_EQ(code, 1u);
}

TEST(ExtensionMode, AFaultEndsTheProcessWithoutAnErrorDialog) {
  HostProcess host;
  ASSERT_TRUE(host.Start(QuillentExePath(), L"chrome-extension://abc/"));
  host.Send(R"({"action":"host_create","width":300,"height":200,"port":"p","session_id":1,)"
            R"("title":"t","url":"about:blank","banner":false})");
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply));
  FakeBrowser fake;
  ASSERT_TRUE(fake.Connect(host.pid()));
  fake.Command({"calldll", Narrow(ProbePath()), "Fault", ""});
  DWORD code = 0;
  ASSERT_TRUE(host.Wait(20000, &code)) << "the faulting host hangs";
  EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  MessageBoxSeen box;
  EXPECT_FALSE(WaitForMessageBox(host.pid(), 500, &box)) << "a dialog is left: " << box.caption.size();
}

}  // namespace
