// Every call the host makes on the WebBrowser control comes from the frames'
// UI thread, whichever thread the request that caused it arrived on.
#include <gtest/gtest.h>

#include "tests/iehost/fake_host.h"

namespace {

std::string Request(const char* action, int frame, const std::string& more = std::string()) {
  return std::string("{\"action\":\"") + action + "\",\"frame_id\":" + std::to_string(frame) + more + "}";
}

TEST(UiThread, MakesEveryCallOnTheControl) {
  FakeHost h;
  ASSERT_TRUE(h.Start());
  CreateRequest request;
  request.cookie = "a=1";
  ASSERT_EQ(h.Create(request), 1);
  // Requests of every kind that reach the control, read on the reader thread.
  for (const std::string& json :
       {Request("host_navigate", 1, R"(,"url":"http://example.test/next","cookie":"b=2")"),
        Request("host_resize", 1, R"(,"width":300,"height":200)"), Request("host_activate", 1, R"(,"status":0)"),
        Request("host_activate", 1, R"(,"status":1)"), Request("host_back", 1), Request("host_forward", 1),
        Request("host_reload", 1), Request("host_focus", 1), Request("host_print", 1),
        Request("host_attach", 1, R"(,"title":"no such window","left":0,"top":0,"width":300,"height":200)"),
        Request("host_detach", 1)})
    h.Send(json);
  h.Sync();
  // A window the page opens becomes frame 2, which is then closed.
  h.fake.Command({"new_window", "1", "http://example.test/opened", "", "http://example.test/next", "", "0", "1"});
  ASSERT_NE(h.NextAction("client_new_window"), "");
  h.Send(Request("host_close", 2, R"(,"session_id":3)"));
  h.Sync();
  ASSERT_TRUE(WaitForCount(&h.fake, 2, "released", 1)) << "frame 2's control was not released";

  std::map<int, DWORD> threads;
  DWORD ui_thread = 0;
  ASSERT_TRUE(h.fake.CallingThreads(&threads, &ui_thread));
  std::vector<FakeRecord> log = h.fake.Log();
  ASSERT_GT(log.size(), 20u);
  for (const FakeRecord& r : log) {
    // The engine's cookie store is the one thing written from any thread.
    if (r.what == "set_cookie") continue;
    EXPECT_EQ(threads[r.seq], ui_thread) << "record " << r.seq << " " << r.what << " of instance " << r.inst;
  }
  EXPECT_TRUE(h.CloseAll({1}));
}

}  // namespace
