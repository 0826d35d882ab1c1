// In extension mode nothing in the process but the channel reaches the
// browser's pipes: code running inside the host (here loaded by the fake
// control) sees INVALID_HANDLE_VALUE as every standard handle, while the
// host still answers over the pipes.
#include <gtest/gtest.h>

#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tests/support/dialogs.h"
#include "tools/host_client/host_process.h"

namespace {

// Swaps the test program's file name for the probe's: C:\t\a.exe gives C:\t\std_handles_probe.dll,
// so both must lie in one directory.
std::wstring ProbePath() {
  wchar_t buf[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring self(buf, n);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"std_handles_probe.dll";
}

// Keeps the low byte of each character, which is right only for ASCII paths.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(static_cast<char>(c));
  return out;
}

// A host with one frame, whose fake control runs the probe inside it.
class HostWithProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(QuillentExePath(), L"chrome-extension://abc/"));
    host_.Send(R"({"action":"host_create","width":300,"height":200,"port":"p","session_id":1,)"
               R"("title":"t","url":"about:blank","banner":false})");
    // The reply to the create request is read here, so that the next one a test receives answers
    // its own ping.
    std::string reply;
    ASSERT_TRUE(host_.Receive(&reply));
    EXPECT_EQ(JsonMember(reply, "ret"), "1");
    ASSERT_TRUE(fake_.Connect(host_.pid()));
  }
  // The answer is "ok", a tab and the export's return value in decimal, as the tests below compare
  // it.
  std::string Probe(const char* export_name) {
    return fake_.Command({"calldll", Narrow(ProbePath()), export_name, ""});
  }

  HostProcess host_;
  FakeBrowser fake_;
};

TEST_F(HostWithProbe, StandardHandlesAreTakenFromTheRestOfTheProcess) {
  EXPECT_EQ(Probe("StandardHandlesTaken"), "ok\t1");
  host_.Send(R"({"action":"host_ping","session_id":2})");
  std::string reply;
  ASSERT_TRUE(host_.Receive(&reply));
  EXPECT_EQ(JsonMember(reply, "session_id"), "2");
  host_.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host_.Wait(20000, &code));
  EXPECT_EQ(code, 1u);
}

TEST_F(HostWithProbe, WhatTheRuntimeReadsOrWritesNeverReachesThePipes) {
  // 24 is the 12 bytes of each of the two descriptor writes; the printf and stderr texts are not
  // counted.
  EXPECT_EQ(Probe("WriteThroughRuntime"), "ok\t24") << "the writes themselves succeed";
  // No request is waiting now, so a read that did reach the browser's pipe would block; the
  // timeout bounds that wait.
  fake_.SetCommandTimeout(5000);
  EXPECT_EQ(Probe("ReadThroughRuntime"), "ok\t0") << "descriptor 0 is at its end, not reading the requests";
  for (int session = 2; session <= 3; ++session) {
    host_.Send(R"({"action":"host_ping","session_id":)" + std::to_string(session) + "}");
    std::string reply;
    ASSERT_TRUE(host_.Receive(&reply)) << "no whole reply to ping " << session;
    EXPECT_EQ(JsonMember(reply, "action"), "client_common_response") << reply;
    EXPECT_EQ(JsonMember(reply, "session_id"), std::to_string(session)) << reply;
  }
  // Input is closed first because the host ends on that, and only then can its output be read to
  // the end.
  host_.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host_.Wait(20000, &code)) << "the host did not end after its input closed";
  std::string rest;
  ASSERT_TRUE(host_.OutputLeft(10000, &rest)) << "the host's output did not end";
  EXPECT_EQ(rest, "") << "bytes outside any frame";
  std::string extra;
  EXPECT_FALSE(host_.Receive(&extra, 0)) << "a frame nobody sent: " << extra;
}

TEST_F(HostWithProbe, AFaultEndsTheProcessWithoutAnErrorDialog) {
  // The answer is ignored, since the fault on the other thread may end the host before it is sent.
  Probe("Fault");
  DWORD code = 0;
  ASSERT_TRUE(host_.Wait(20000, &code)) << "the faulting host hangs";
  // An unhandled exception's code becomes the exit code, which tells this end from the ordinary
  // exit with 1.
  EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  MessageBoxSeen box;
  EXPECT_FALSE(WaitForMessageBox(host_.pid(), 500, &box)) << "a dialog is left open";
}

}  // namespace
