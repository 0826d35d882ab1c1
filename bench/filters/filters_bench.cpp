// The cost of one message to a page window as the attached frames grow:
// two hosts, one with 1 attached frame and one with FRAMES, each in a
// stand-in browser window of its own, rounds alternating between them (the
// first of each pair alternating). A round posts BATCH messages to a
// counting window inside the first frame's page (counter.cpp, made on the
// host's UI thread through the fake's calldll) and waits until the last is
// handled: the UI thread's loop offers each to its message filters first.
//   filters_bench [FRAMES [ROUNDS]]   (default 200 and 40)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/sync_client.h"
#include "tests/fakes/browser_window/stand_in_client.h"
#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tools/host_client/host_process.h"

// QUILLENT_FILTERS_COUNTER: the counting window's DLL in the build.

namespace {

constexpr int kBatch = 200;
constexpr UINT kCounted = WM_APP + 1;

bool ReadUntil(SyncHost* host, const char* what) {
  std::string body;
  while (host->Receive(&body))
    if (body.find(what) != std::string::npos) return true;
  return false;
}

// A host with `frames` frames attached to a stand-in browser window of its
// own, and a counting window in its first frame's page.
class Rig {
 public:
  bool Start(const std::string& title, int x, int frames) {
    title_ = title;
    std::wstring caption(title.begin(), title.end());
    if (!browser_.Start(caption + L" - Stand-in", x, 50, 760, 900)) return Fail("no stand-in browser");
    if (!host_.Start(QuillentExePath(), L"chrome-extension://bench/")) return Fail("no host");
    for (int i = 1; i <= frames; ++i) {
      host_.Send("{\"action\":\"host_create\",\"session_id\":" + std::to_string(i) +
                 ",\"port\":\"p\",\"title\":\"t\",\"url\":\"http://b.test/\",\"cookie\":\"\",\"width\":700,"
                 "\"height\":600,\"banner\":false,\"f12\":false}");
      if (!ReadUntil(&host_, "client_common_response")) return Fail("no frame");
      host_.Send("{\"action\":\"host_attach\",\"frame_id\":" + std::to_string(i) + ",\"title\":\"" + title +
                 "\",\"width\":700,\"height\":600}");
      if (!ReadUntil(&host_, "client_attach_state")) return Fail("no attach");
    }
    if (!fake_.Connect(host_.pid(), 20000)) return Fail("no fake engine in this prefix");
    std::string windows = fake_.Command({"window", "1"});  // ok, control, site
    size_t tab = windows.find('\t', 3);
    if (windows.compare(0, 3, "ok\t") != 0 || tab == std::string::npos) return Fail("no engine window");
    std::string event_name = "quillent-bench-counter-" + std::to_string(host_.pid());
    event_.Reset(::CreateEventA(nullptr, FALSE, FALSE, event_name.c_str()));
    std::string reply = fake_.Command({"calldll", WinePathOf(QUILLENT_FILTERS_COUNTER), "StartCounter",
                                       windows.substr(tab + 1) + " " + event_name + " " + std::to_string(kBatch)});
    counter_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoul(reply.c_str() + 3, nullptr, 10)));
    if (reply.compare(0, 3, "ok\t") != 0 || !counter_) return Fail("no counting window in the page");
    return true;
  }
  // Microseconds a message, over one batch; negative when the batch was not handled.
  double Round() {
    double t = NowMs();
    for (int i = 0; i < kBatch; ++i) ::PostMessageW(counter_, kCounted, 0, 0);
    if (::WaitForSingleObject(event_.get(), 20000) != WAIT_OBJECT_0) return -1;
    return (NowMs() - t) * 1000 / kBatch;
  }
  void Close() { host_.Stop(); }

 private:
  bool Fail(const char* why) {
    std::printf("%s: %s\n", title_.c_str(), why);
    return false;
  }
  std::string title_;
  StandInBrowser browser_;
  SyncHost host_;
  FakeBrowser fake_;
  ScopedHandle event_;
  HWND counter_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
  Rig few, many;
  if (!few.Start("Filters One", 10, 1) || !many.Start("Filters Many", 800, frames)) return 1;
  for (int i = 0; i < 3; ++i)  // warm up
    if (few.Round() < 0 || many.Round() < 0) return std::puts("a batch was not handled"), 1;
  Samples one, lots;
  for (int i = 0; i < rounds; ++i) {
    double a, b;
    if (i & 1) {
      b = many.Round();
      a = few.Round();
    } else {
      a = few.Round();
      b = many.Round();
    }
    if (a < 0 || b < 0) return std::printf("batch %d was not handled\n", i), 1;
    one.Add(a);
    lots.Add(b);
  }
  std::printf("one message posted to a page window (us, median over %d batches of %d):\n", rounds, kBatch);
  std::printf("  %d attached frames  %8.1f\n  1 attached frame   %8.1f\n", frames, lots.Median(), one.Median());
  std::string name = "filters/message_" + std::to_string(frames) + "_frames_vs_1";
  PrintResult(name.c_str(), "us", lots, one, "<= 1.2");
  few.Close();
  many.Close();
  return 0;
}
