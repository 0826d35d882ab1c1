// host_attach, host_resize and host_detach through the pipe, against the
// same calls made on the same windows by a thread of the host process that
// reads its requests from a pipe as the reader thread does (raw_host.cpp,
// loaded into the host by the fake control). Both sides are driven by the
// same synchronous client, pair after pair (the first of each pair
// alternating), and each measure ends when the host answers a ping sent
// after the request: when it could take the next one. What the UI thread
// still has to paint afterwards is measured apart ("_paint": the time for
// the frame's pending paints to be done). Also the host's handles, windows
// and working set over many cycles. Runs in a prefix with the fake engine
// (tests/fakes/webbrowser/README.md, "By hand").
//   attach_bench [ATTACH_PAIRS [RESIZE_PAIRS]]   (default 150 and 400)
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/sync_client.h"
#include "tests/fakes/browser_window/stand_in_client.h"
#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tools/host_client/host_process.h"

// QUILLENT_ATTACH_RAW_HOST: the baseline DLL's path in the build (under Wine's Z: drive).

namespace {

const char kTitle[] = "Bench Tab";
const std::string kPing = R"({"action":"host_ping","session_id":5})";

BOOL CALLBACK CountWindows(HWND window, LPARAM lp) {
  auto* counts = reinterpret_cast<std::pair<DWORD, int>*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == counts->first) ++counts->second;
  ::EnumChildWindows(window, CountWindows, lp);
  return TRUE;
}

struct Usage {
  DWORD handles = 0, user = 0, gdi = 0;
  int windows = 0;
  SIZE_T working_set = 0;
};

Usage UsageOf(HANDLE process, DWORD pid) {
  Usage u;
  ::GetProcessHandleCount(process, &u.handles);
  u.user = ::GetGuiResources(process, GR_USEROBJECTS);
  u.gdi = ::GetGuiResources(process, GR_GDIOBJECTS);
  std::pair<DWORD, int> counts(pid, 0);
  ::EnumWindows(CountWindows, reinterpret_cast<LPARAM>(&counts));
  u.windows = counts.second;
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof(pmc);
  ::GetProcessMemoryInfo(process, &pmc, sizeof(pmc));
  u.working_set = pmc.WorkingSetSize;
  return u;
}

void PrintUsage(const char* when, const Usage& u) {
  std::printf("  %-28s handles %5lu  user objects %4lu  gdi objects %4lu  windows %3d  working set %7.1f MB\n",
              when, static_cast<unsigned long>(u.handles), static_cast<unsigned long>(u.user),
              static_cast<unsigned long>(u.gdi), u.windows, static_cast<double>(u.working_set) / 1048576.0);
}

std::string AttachJson(int w, int h) {
  return "{\"action\":\"host_attach\",\"frame_id\":1,\"title\":\"" + std::string(kTitle) +
         "\",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
}
std::string ResizeJson(int w, int h) {
  return "{\"action\":\"host_resize\",\"frame_id\":1,\"width\":" + std::to_string(w) +
         ",\"height\":" + std::to_string(h) + "}";
}

// Reads the host's messages until one that contains `what`.
bool ReadUntil(SyncHost* host, const char* what) {
  std::string body;
  while (host->Receive(&body))
    if (body.find(what) != std::string::npos) return true;
  return false;
}

bool Pinged(SyncHost* host) {
  if (!host->Send(kPing)) return false;
  std::string body;
  while (host->Receive(&body))
    if (JsonMember(body, "session_id") == "5") return true;
  return false;
}

// One side of the comparison: the same requests, each ended by a ping.
class Side {
 public:
  virtual ~Side() = default;
  virtual bool Attach(int w, int h) = 0;
  virtual bool Resize(int w, int h) = 0;
  virtual bool Detach() = 0;
};

class Quillent : public Side {
 public:
  explicit Quillent(SyncHost* host) : host_(host) {}
  bool Attach(int w, int h) override {
    return host_->Send(AttachJson(w, h)) && ReadUntil(host_, "client_attach_state") && Pinged(host_);
  }
  bool Resize(int w, int h) override { return host_->Send(ResizeJson(w, h)) && Pinged(host_); }
  bool Detach() override { return host_->Send(R"({"action":"host_detach","frame_id":1})") && Pinged(host_); }

 private:
  SyncHost* host_;
};

class Raw : public Side {
 public:
  Raw(FramedPipe* pipe, Watchdog* watchdog) : pipe_(pipe), watchdog_(watchdog) {}
  bool Attach(int w, int h) override {
    return Call("attach " + std::to_string(w) + " " + std::to_string(h) + " " + kTitle) && Call("ping");
  }
  bool Resize(int w, int h) override {
    return Send("resize " + std::to_string(w) + " " + std::to_string(h)) && Call("ping");
  }
  bool Detach() override { return Send("detach") && Call("ping"); }
  // Until the UI thread has painted what is pending.
  bool Paint() { return Call("paint"); }

 private:
  bool Send(const std::string& request) {
    watchdog_->Begin();
    bool ok = pipe_->Send(request);
    watchdog_->End();
    return ok;
  }
  bool Call(const std::string& request) {
    std::string reply;
    watchdog_->Begin();
    bool ok = pipe_->Call(request, &reply);
    watchdog_->End();
    return ok;
  }
  FramedPipe* pipe_;
  Watchdog* watchdog_;
};

HWND HexWindow(const std::string& text) {
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoul(text.c_str(), nullptr, 16)));
}

bool HasSize(HWND window, int w, int h) {
  RECT rc;
  ::GetWindowRect(window, &rc);
  return rc.right - rc.left == w && rc.bottom - rc.top == h;
}

struct Figures {
  Samples op, paint;
};

// One timed request of a side, then the time its paints take.
template <typename Op>
bool Measure(Op op, Raw* raw, Figures* figures) {
  double t = NowMs();
  if (!op()) return false;
  double u = NowMs();
  if (!raw->Paint()) return false;
  figures->op.Add(u - t);
  figures->paint.Add(NowMs() - u);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int attach_pairs = argc > 1 ? std::atoi(argv[1]) : 150;
  const int resize_pairs = argc > 2 ? std::atoi(argv[2]) : 400;
  StandInBrowser browser;
  if (!browser.Start(L"Bench Tab - Stand-in", 50, 50, 1200, 900)) return std::puts("no stand-in browser"), 1;
  SyncHost host;
  if (!host.Start(QuillentExePath(), L"chrome-extension://bench/")) return std::puts("no host"), 1;
  host.Send("{\"action\":\"host_create\",\"session_id\":1,\"port\":\"p\",\"title\":\"t\",\"url\":\"http://b.test/\","
            "\"cookie\":\"\",\"width\":800,\"height\":600,\"banner\":false,\"f12\":false}");
  if (!ReadUntil(&host, "client_common_response")) return std::puts("no frame"), 1;
  FakeBrowser fake;
  if (!fake.Connect(host.pid(), 20000)) return std::puts("no fake engine in this prefix"), 1;
  std::string windows = fake.Command({"window", "1"});  // ok, control, site
  size_t tab = windows.find('\t', 3);
  if (windows.compare(0, 3, "ok\t") != 0 || tab == std::string::npos) return std::puts("no engine window"), 1;
  HWND site = HexWindow(windows.substr(tab + 1));
  HWND view = ::GetParent(site);
  HWND frame = ::GetParent(view);
  if (!frame || ::GetDlgItem(frame, 6) != view) return std::puts("the frame is not where it should be"), 1;

  std::string pipe_name = "\\\\.\\pipe\\quillent-bench-raw-" + std::to_string(host.pid());
  char arg[300];
  std::snprintf(arg, sizeof(arg), "%s %lx %lx", pipe_name.c_str(),
                static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(frame)),
                static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(site)));
  if (fake.Command({"calldll", WinePathOf(QUILLENT_ATTACH_RAW_HOST), "StartRawHost", arg}) != "ok\t1")
    return std::puts("the baseline did not start in the host"), 1;
  std::wstring wide_pipe(pipe_name.begin(), pipe_name.end());
  ScopedHandle raw_pipe(::CreateFileW(wide_pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      0, nullptr));
  if (!raw_pipe.valid()) return std::puts("no pipe to the baseline"), 1;
  FramedPipe raw_frames(raw_pipe.get(), raw_pipe.get());
  Quillent q(&host);
  Raw raw(&raw_frames, &host.watchdog());

  // Warm both up, then check that both put the frame where it belongs.
  if (!q.Attach(900, 700) || !raw.Detach() || !raw.Attach(900, 701) || !HasSize(frame, 900, 701) ||
      !q.Detach() || !q.Attach(900, 700) || !HasSize(frame, 900, 700))
    return std::puts("an attach went wrong"), 1;
  Usage before = UsageOf(host.process(), host.pid());

  Figures q_attach, r_attach, q_detach, r_detach;
  for (int i = 0; i < attach_pairs; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      bool quillent_turn = (turn == 0) == ((i & 1) == 0);
      Side* side = quillent_turn ? static_cast<Side*>(&q) : &raw;
      int h = 700 - turn;  // every attach moves and sizes the frame
      if (!Measure([&] { return side->Detach(); }, &raw, quillent_turn ? &q_detach : &r_detach) ||
          !Measure([&] { return side->Attach(900, h); }, &raw, quillent_turn ? &q_attach : &r_attach) ||
          !HasSize(frame, 900, h))
        return std::printf("attach pair %d went wrong\n", i), 1;
    }
  }
  // The last attach is the host's own, so that it resizes.
  if (!q.Detach() || !q.Attach(900, 700)) return std::puts("attach went wrong"), 1;
  Usage after_attach = UsageOf(host.process(), host.pid());

  Figures q_resize, r_resize;
  for (int i = 0; i < resize_pairs; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      bool quillent_turn = (turn == 0) == ((i & 1) == 0);
      Side* side = quillent_turn ? static_cast<Side*>(&q) : &raw;
      int k = 2 * i + turn, w = 600 + k % 200, h = 400 + k % 150;
      if (!Measure([&] { return side->Resize(w, h); }, &raw, quillent_turn ? &q_resize : &r_resize) ||
          !HasSize(frame, w, h))
        return std::printf("resize pair %d went wrong\n", i), 1;
    }
  }
  Usage after_resize = UsageOf(host.process(), host.pid());

  std::printf("attach, detach and resize (medians, ms), fake engine, stand-in browser window;\n"
              "quillent through its pipe against the same calls made by a thread of the host:\n");
  std::printf("  host_attach + ping   %7.2f  raw %7.2f   then paints %6.2f / %6.2f\n", q_attach.op.Median(),
              r_attach.op.Median(), q_attach.paint.Median(), r_attach.paint.Median());
  std::printf("  host_detach + ping   %7.2f  raw %7.2f\n", q_detach.op.Median(), r_detach.op.Median());
  std::printf("  host_resize + ping   %7.2f  raw %7.2f   then paints %6.2f / %6.2f\n", q_resize.op.Median(),
              r_resize.op.Median(), q_resize.paint.Median(), r_resize.paint.Median());
  PrintResult("attach/attach", "ms", q_attach.op, r_attach.op, "<= 1.3");
  PrintResult("attach/resize", "ms", q_resize.op, r_resize.op, "<= 1.1");
  PrintResult("attach/detach", "ms", q_detach.op, r_detach.op, nullptr);
  PrintResult("attach/attach_paint", "ms", q_attach.paint, r_attach.paint, nullptr);
  PrintResult("attach/resize_paint", "ms", q_resize.paint, r_resize.paint, nullptr);
  std::printf("host resources\n");
  PrintUsage("after the first attach", before);
  PrintUsage("after the attach pairs", after_attach);
  PrintUsage("after the resize pairs", after_resize);
  raw_pipe.Reset(nullptr);
  host.Send("{\"action\":\"host_close\",\"frame_id\":1,\"session_id\":2}");
  host.Stop();
  return 0;
}
