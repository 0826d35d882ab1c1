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
//   attach_bench --banner-paint [ATTACH_PAIRS [RESIZE_PAIRS]]
//     the paints after the same requests, a frame with the banner against
//     one without, each host in a browser window of its own, at the
//     prefix's DPI
//   attach_bench --against OTHER_EXE [ATTACH_PAIRS [RESIZE_PAIRS]]
//     this build's host against another build's, each in a browser window
//     of its own, pairs interleaved the same way (to see what a change did).
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/sync_client.h"
#include "tests/fakes/browser_window/stand_in_client.h"
#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tools/host_client/host_process.h"

// QUILLENT_ATTACH_RAW_HOST: the baseline DLL's path in the build (under Wine's Z: drive).

namespace {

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

std::string AttachJson(const std::string& title, int w, int h) {
  return "{\"action\":\"host_attach\",\"frame_id\":1,\"title\":\"" + title +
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
  Quillent(SyncHost* host, const std::string& title) : host_(host), title_(title) {}
  bool Attach(int w, int h) override {
    return host_->Send(AttachJson(title_, w, h)) && ReadUntil(host_, "client_attach_state") && Pinged(host_);
  }
  bool Resize(int w, int h) override { return host_->Send(ResizeJson(w, h)) && Pinged(host_); }
  bool Detach() override { return host_->Send(R"({"action":"host_detach","frame_id":1})") && Pinged(host_); }

 private:
  SyncHost* host_;
  std::string title_;
};

// The baseline: the calls made by a thread of the host (as the reader
// thread is), or with `on_ui` all on the UI thread in one SendMessage.
class Raw : public Side {
 public:
  Raw(FramedPipe* pipe, Watchdog* watchdog, const std::string& title, bool on_ui = false)
      : pipe_(pipe), watchdog_(watchdog), title_(title), prefix_(on_ui ? "ui" : "") {}
  bool Attach(int w, int h) override {
    return Call(prefix_ + "attach " + std::to_string(w) + " " + std::to_string(h) + " " + title_) && Call("ping");
  }
  bool Resize(int w, int h) override {
    return Send(prefix_ + "resize " + std::to_string(w) + " " + std::to_string(h)) && Call("ping");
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
  std::string title_;
  std::string prefix_;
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

// Where the browser window is and the sizes asked for.
struct Geometry {
  int browser_x, browser_width;
  int attach_width, resize_width;  // resizes run from resize_width to resize_width + 199
};

// One host with its frame in a stand-in browser window, and the baseline
// loaded into it.
class Rig {
 public:
  // False with the reason printed.
  bool Start(const std::wstring& exe, const std::string& title, const Geometry& geometry, bool banner = false) {
    title_ = title;
    std::wstring caption(title.begin(), title.end());
    if (!browser_.Start(caption + L" - Stand-in", geometry.browser_x, 50, geometry.browser_width, 900))
      return Fail("no stand-in browser");
    if (!host_.Start(exe, L"chrome-extension://bench/")) return Fail("no host");
    host_.Send("{\"action\":\"host_create\",\"session_id\":1,\"port\":\"p\",\"title\":\"t\","
               "\"url\":\"http://b.test/\",\"cookie\":\"\",\"width\":800,\"height\":600,\"banner\":" +
               std::string(banner ? "true" : "false") + ",\"f12\":false}");
    if (!ReadUntil(&host_, "client_common_response")) return Fail("no frame");
    if (!fake_.Connect(host_.pid(), 20000)) return Fail("no fake engine in this prefix");
    std::string windows = fake_.Command({"window", "1"});  // ok, control, site
    size_t tab = windows.find('\t', 3);
    if (windows.compare(0, 3, "ok\t") != 0 || tab == std::string::npos) return Fail("no engine window");
    HWND site = HexWindow(windows.substr(tab + 1));
    HWND view = ::GetParent(site);
    frame_ = ::GetParent(view);
    if (!frame_ || ::GetDlgItem(frame_, 6) != view) return Fail("the frame is not where it should be");

    std::string pipe_name = "\\\\.\\pipe\\quillent-bench-raw-" + std::to_string(host_.pid());
    char arg[300];
    std::snprintf(arg, sizeof(arg), "%s %lx %lx", pipe_name.c_str(),
                  static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(frame_)),
                  static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(site)));
    if (fake_.Command({"calldll", WinePathOf(QUILLENT_ATTACH_RAW_HOST), "StartRawHost", arg}) != "ok\t1")
      return Fail("the baseline did not start in the host");
    std::wstring wide_pipe(pipe_name.begin(), pipe_name.end());
    raw_pipe_.Reset(::CreateFileW(wide_pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    if (!raw_pipe_.valid()) return Fail("no pipe to the baseline");
    raw_frames_.Reset(raw_pipe_.get(), raw_pipe_.get());
    quillent_.reset(new Quillent(&host_, title));
    raw_.reset(new Raw(&raw_frames_, &host_.watchdog(), title));
    raw_ui_.reset(new Raw(&raw_frames_, &host_.watchdog(), title, true));
    return true;
  }
  void Close() {
    raw_pipe_.Reset(nullptr);
    host_.Send("{\"action\":\"host_close\",\"frame_id\":1,\"session_id\":2}");
    host_.Stop();
  }
  Quillent& quillent() { return *quillent_; }
  Raw& raw() { return *raw_; }
  Raw& raw_ui() { return *raw_ui_; }
  HWND frame() const { return frame_; }
  SyncHost& host() { return host_; }

 private:
  bool Fail(const char* why) {
    std::printf("%s: %s\n", title_.c_str(), why);
    return false;
  }
  std::string title_;
  StandInBrowser browser_;
  SyncHost host_;
  FakeBrowser fake_;
  ScopedHandle raw_pipe_;
  FramedPipe raw_frames_;
  std::unique_ptr<Quillent> quillent_;
  std::unique_ptr<Raw> raw_;
  std::unique_ptr<Raw> raw_ui_;
  HWND frame_ = nullptr;
};

// One side of a pair: what is asked, of which frame, and where its paints
// are waited for.
struct Turn {
  Side* side;
  Rig* rig;
};

struct Pairs {
  Figures attach[2], detach[2], resize[2];
};

// Attach pairs, then resize pairs; `turns[0]` is the side measured against
// `turns[1]`. Each attach detaches first; both frames end attached by their
// host, the last request of each attach pair being the host's own.
bool RunPairs(Turn turns[2], const Geometry& g, int attach_pairs, int resize_pairs, Pairs* out) {
  for (int i = 0; i < attach_pairs; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      int who = (turn == 0) == ((i & 1) == 0) ? 0 : 1;
      Turn& t = turns[who];
      int h = 700 - turn;  // every attach moves and sizes the frame
      if (!Measure([&] { return t.side->Detach(); }, &t.rig->raw(), &out->detach[who]) ||
          !Measure([&] { return t.side->Attach(g.attach_width, h); }, &t.rig->raw(), &out->attach[who]) ||
          !HasSize(t.rig->frame(), g.attach_width, h))
        return std::printf("attach pair %d went wrong\n", i), false;
    }
  }
  for (Turn& t : {std::ref(turns[0]), std::ref(turns[1])})
    if (!t.rig->quillent().Detach() || !t.rig->quillent().Attach(g.attach_width, 700))
      return std::puts("attach went wrong"), false;
  for (int i = 0; i < resize_pairs; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      int who = (turn == 0) == ((i & 1) == 0) ? 0 : 1;
      Turn& t = turns[who];
      int k = 2 * i + turn, w = g.resize_width + k % 200, h = 400 + k % 150;
      if (!Measure([&] { return t.side->Resize(w, h); }, &t.rig->raw(), &out->resize[who]) ||
          !HasSize(t.rig->frame(), w, h))
        return std::printf("resize pair %d went wrong\n", i), false;
    }
  }
  return true;
}

void PrintPairs(const char* bench, const Pairs& p, bool goals = true) {
  std::string b(bench);
  PrintResult((b + "/attach").c_str(), "ms", p.attach[0].op, p.attach[1].op, goals ? "<= 1.3" : nullptr);
  PrintResult((b + "/resize").c_str(), "ms", p.resize[0].op, p.resize[1].op, goals ? "<= 1.1" : nullptr);
  PrintResult((b + "/detach").c_str(), "ms", p.detach[0].op, p.detach[1].op, nullptr);
  PrintResult((b + "/attach_paint").c_str(), "ms", p.attach[0].paint, p.attach[1].paint, nullptr);
  PrintResult((b + "/resize_paint").c_str(), "ms", p.resize[0].paint, p.resize[1].paint, nullptr);
}

// Two builds side by side, each in its own browser window: this build's
// host against OTHER_EXE's, pairs interleaved as above.
int CompareBuilds(const std::wstring& other, int attach_pairs, int resize_pairs) {
  const Geometry left = {10, 780, 700, 500}, right = {800, 780, 700, 500};
  Rig a, b;
  if (!a.Start(QuillentExePath(), "Bench Tab A", left) || !b.Start(other, "Bench Tab B", right)) return 1;
  if (!a.quillent().Attach(700, 700) || !b.quillent().Attach(700, 700)) return std::puts("attach went wrong"), 1;
  Turn turns[2] = {{&a.quillent(), &a}, {&b.quillent(), &b}};
  Pairs pairs;
  if (!RunPairs(turns, left, attach_pairs, resize_pairs, &pairs)) return 1;
  std::printf("this build's host against %ls (medians, ms):\n", other.c_str());
  std::printf("  host_attach + ping   %7.2f  against %7.2f\n", pairs.attach[0].op.Median(), pairs.attach[1].op.Median());
  std::printf("  host_resize + ping   %7.2f  against %7.2f\n", pairs.resize[0].op.Median(), pairs.resize[1].op.Median());
  PrintPairs("attach_builds", pairs);
  a.Close();
  b.Close();
  return 0;
}

// The banner's paint: one host's frame with the banner, another's without,
// each in a browser window of its own, the same requests in turn; what the
// UI thread then paints, banner frame against plain frame.
int BannerPaint(int attach_pairs, int resize_pairs) {
  const Geometry left = {10, 780, 700, 500}, right = {800, 780, 700, 500};
  Rig a, b;
  if (!a.Start(QuillentExePath(), "Bench Tab A", left, true) || !b.Start(QuillentExePath(), "Bench Tab B", right))
    return 1;
  if (!a.quillent().Attach(700, 700) || !b.quillent().Attach(700, 700)) return std::puts("attach went wrong"), 1;
  Turn turns[2] = {{&a.quillent(), &a}, {&b.quillent(), &b}};
  Pairs pairs;
  if (!RunPairs(turns, left, attach_pairs, resize_pairs, &pairs)) return 1;
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  std::printf("paint after the request, banner frame against plain frame, %d DPI (medians, ms):\n", dpi);
  std::printf("  after host_attach    %7.2f  against %7.2f\n", pairs.attach[0].paint.Median(),
              pairs.attach[1].paint.Median());
  std::printf("  after host_resize    %7.2f  against %7.2f\n", pairs.resize[0].paint.Median(),
              pairs.resize[1].paint.Median());
  std::string b_name = "banner_paint/" + std::to_string(dpi) + "dpi_";
  PrintResult((b_name + "after_attach").c_str(), "ms", pairs.attach[0].paint, pairs.attach[1].paint, "<= 1.3");
  PrintResult((b_name + "after_resize").c_str(), "ms", pairs.resize[0].paint, pairs.resize[1].paint, "<= 1.3");
  a.Close();
  b.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--banner-paint")
    return BannerPaint(argc > 2 ? std::atoi(argv[2]) : 150, argc > 3 ? std::atoi(argv[3]) : 400);
  if (argc > 2 && std::string(argv[1]) == "--against") {
    std::string other(argv[2]);
    return CompareBuilds(std::wstring(other.begin(), other.end()), argc > 3 ? std::atoi(argv[3]) : 150,
                         argc > 4 ? std::atoi(argv[4]) : 400);
  }
  const int attach_pairs = argc > 1 ? std::atoi(argv[1]) : 150;
  const int resize_pairs = argc > 2 ? std::atoi(argv[2]) : 400;
  const Geometry g = {50, 1200, 900, 600};
  Rig rig;
  if (!rig.Start(QuillentExePath(), "Bench Tab", g)) return 1;
  Quillent& q = rig.quillent();
  Raw& raw = rig.raw();
  HWND frame = rig.frame();
  SyncHost& host = rig.host();

  // Warm both up, then check that both put the frame where it belongs.
  if (!q.Attach(900, 700) || !raw.Detach() || !raw.Attach(900, 701) || !HasSize(frame, 900, 701) ||
      !q.Detach() || !q.Attach(900, 700) || !HasSize(frame, 900, 700))
    return std::puts("an attach went wrong"), 1;
  Usage before = UsageOf(host.process(), host.pid());
  // The goals are on the UI thread's own baseline; the reader thread's
  // calls, the way the last design made them, are shown beside it.
  Turn turns[2] = {{&q, &rig}, {&rig.raw_ui(), &rig}};
  Turn reader_turns[2] = {{&q, &rig}, {&raw, &rig}};
  Pairs pairs, reader_pairs;
  if (!RunPairs(turns, g, attach_pairs, 0, &pairs) || !RunPairs(reader_turns, g, attach_pairs, 0, &reader_pairs))
    return 1;
  Usage after_attach = UsageOf(host.process(), host.pid());
  if (!RunPairs(turns, g, 0, resize_pairs, &pairs) || !RunPairs(reader_turns, g, 0, resize_pairs, &reader_pairs))
    return 1;
  Usage after_resize = UsageOf(host.process(), host.pid());

  std::printf("attach, detach and resize (medians, ms), fake engine, stand-in browser window;\n"
              "quillent through its pipe against the same calls made on the host's UI thread in one SendMessage:\n");
  std::printf("  host_attach + ping   %7.2f  UI %7.2f   then paints %6.2f / %6.2f\n", pairs.attach[0].op.Median(),
              pairs.attach[1].op.Median(), pairs.attach[0].paint.Median(), pairs.attach[1].paint.Median());
  std::printf("  host_detach + ping   %7.2f  UI  %7.2f\n", pairs.detach[0].op.Median(), pairs.detach[1].op.Median());
  std::printf("  host_resize + ping   %7.2f  UI %7.2f   then paints %6.2f / %6.2f\n", pairs.resize[0].op.Median(),
              pairs.resize[1].op.Median(), pairs.resize[0].paint.Median(), pairs.resize[1].paint.Median());
  PrintPairs("attach", pairs);
  std::printf("against the calls made by a thread of the host that is not its UI thread:\n");
  std::printf("  host_attach + ping   %7.2f  raw %7.2f\n", reader_pairs.attach[0].op.Median(),
              reader_pairs.attach[1].op.Median());
  std::printf("  host_resize + ping   %7.2f  raw %7.2f\n", reader_pairs.resize[0].op.Median(),
              reader_pairs.resize[1].op.Median());
  PrintPairs("attach_reader_thread", reader_pairs, false);
  std::printf("host resources\n");
  PrintUsage("after the first attach", before);
  PrintUsage("after the attach pairs", after_attach);
  PrintUsage("after the resize pairs", after_resize);
  rig.Close();
  return 0;
}
