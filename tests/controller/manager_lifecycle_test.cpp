// The controller manager's frame identifiers and the end of the process, as
// the extension sees them, with the fake WebBrowser control in every frame.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include "controller/thread_run.h"
#include "tests/iehost/fake_host.h"

namespace {

TEST(FrameIdentifiers, AreNeverReusedAndNewWindowsDrawFromTheSameSequence) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Create(), 1);
  h.Send(R"({"action":"host_close","frame_id":1,"session_id":1})");
  // Frame 1 was the last: the process quits and reads nothing more.
  h.Send(R"({"action":"host_ping","session_id":5})");
  DWORD code = 0;
  ASSERT_TRUE(h.host.Wait(20000, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(h.Next(500), "") << "a request after the last close was answered";

  FakeHost g;
  ASSERT_TRUE(g.Start());
  ASSERT_EQ(g.Create(), 1);
  ASSERT_EQ(g.Create(), 2);
  ASSERT_EQ(g.Create(), 3);
  g.Send(R"({"action":"host_close","frame_id":1,"session_id":1})");
  g.Sync();
  ASSERT_EQ(g.Create(), 4);
  // A page of frame 3 opens a window while frames 2, 3 and 4 exist.
  g.fake.Command({"new_window", "3", "http://example.test/opened", "", "http://example.test/start", "", "0", "1"});
  std::string message = g.NextAction("client_new_window");
  EXPECT_EQ(Member(message, "frame_id"), "3");
  EXPECT_EQ(Member(message, "new_frame_id"), "5");
  ASSERT_TRUE(g.CloseAll({2, 3, 4, 5}));
}

// The threads of a running process, held open so that their exit codes can
// be read after it has ended.
std::vector<HANDLE> OpenThreadsOf(DWORD pid) {
  std::vector<HANDLE> threads;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry = {sizeof(entry)};
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ThreadID);
    if (thread) threads.push_back(thread);
  }
  ::CloseHandle(snapshot);
  return threads;
}

TEST(ProcessEnd, TheReaderLeavesItsLoopAfterTheLastCloseAndIsNotTerminated) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Create(), 1);
  h.Sync();
  std::vector<HANDLE> threads = OpenThreadsOf(h.host.pid());
  ASSERT_GE(threads.size(), 2u) << "the host's UI and reader threads";
  // The last close in a message that takes the reader a while to free after
  // it has quit, while the UI thread goes on to the end of the process.
  std::string close = R"({"action":"host_close","frame_id":1,"session_id":1,"padding":[)";
  for (int i = 0; i < 1000000; ++i) close += "0,";
  close += "0]}";
  h.Send(close);
  DWORD code = 0;
  ASSERT_TRUE(h.host.Wait(20000, &code)) << "the host did not end after its last frame was closed";
  EXPECT_EQ(code, 1u);
  for (HANDLE thread : threads) {
    DWORD thread_code = 0;
    ASSERT_EQ(::WaitForSingleObject(thread, 5000), WAIT_OBJECT_0) << "a thread of the ended host still runs";
    ::GetExitCodeThread(thread, &thread_code);
    EXPECT_NE(thread_code, CThreadRun::kStopExitCode) << "a thread was terminated at exit";
    ::CloseHandle(thread);
  }
}

}  // namespace
