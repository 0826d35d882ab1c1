// The controller manager's frame identifiers and the end of the process, as
// the extension sees them, with the fake WebBrowser control in every frame.
#include <gtest/gtest.h>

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

}  // namespace
