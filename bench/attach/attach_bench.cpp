// host_attach and host_resize through the pipe, against the raw Win32 calls
// they come down to (SetParent and MoveWindow on the same windows, made from
// this program), and the host's handles, windows and working set over many
// attach/detach cycles and resizes. Runs in a prefix with the fake engine
// (tests/fakes/webbrowser/README.md, "By hand").
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/fakes/browser_window/stand_in_client.h"
#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tools/host_client/host_process.h"

namespace {

struct Figures {
  std::vector<double> ms;
  void Add(double v) { ms.push_back(v); }
  double Median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  double P90() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() * 9 / 10];
  }
};

bool WaitForSize(HWND window, int w, int h, DWORD timeout_ms = 10000) {
  DWORD start = ::GetTickCount();
  for (;;) {
    RECT rc;
    ::GetWindowRect(window, &rc);
    if (rc.right - rc.left == w && rc.bottom - rc.top == h) return true;
    if (::GetTickCount() - start > timeout_ms) return false;
    ::Sleep(0);
  }
}

bool NextAction(HostProcess* host, const char* action, DWORD timeout_ms = 15000) {
  std::string body;
  while (host->Receive(&body, timeout_ms))
    if (body.find(action) != std::string::npos) return true;
  return false;
}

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

Usage UsageOf(HostProcess* host) {
  Usage u;
  ::GetProcessHandleCount(host->process(), &u.handles);
  u.user = ::GetGuiResources(host->process(), GR_USEROBJECTS);
  u.gdi = ::GetGuiResources(host->process(), GR_GDIOBJECTS);
  std::pair<DWORD, int> counts(host->pid(), 0);
  ::EnumWindows(CountWindows, reinterpret_cast<LPARAM>(&counts));
  u.windows = counts.second;
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof(pmc);
  ::GetProcessMemoryInfo(host->process(), &pmc, sizeof(pmc));
  u.working_set = pmc.WorkingSetSize;
  return u;
}

void PrintUsage(const char* when, const Usage& u) {
  std::printf("  %-28s handles %5lu  user objects %4lu  gdi objects %4lu  windows %3d  working set %7.1f MB\n",
              when, static_cast<unsigned long>(u.handles), static_cast<unsigned long>(u.user),
              static_cast<unsigned long>(u.gdi), u.windows, static_cast<double>(u.working_set) / 1048576.0);
}

std::string Attach(int w, int h) {
  return "{\"action\":\"host_attach\",\"frame_id\":1,\"title\":\"Bench Tab\",\"width\":" + std::to_string(w) +
         ",\"height\":" + std::to_string(h) + "}";
}
std::string Resize(int w, int h) {
  return "{\"action\":\"host_resize\",\"frame_id\":1,\"width\":" + std::to_string(w) +
         ",\"height\":" + std::to_string(h) + "}";
}

}  // namespace

int main() {
  StandInBrowser browser;
  if (!browser.Start(L"Bench Tab - Stand-in", 50, 50, 1200, 900)) return std::puts("no stand-in browser"), 1;
  HostProcess host;
  if (!host.Start(QuillentExePath(), L"chrome-extension://bench/")) return std::puts("no host"), 1;
  host.Send("{\"action\":\"host_create\",\"session_id\":1,\"port\":\"p\",\"title\":\"t\",\"url\":\"http://b.test/\","
            "\"cookie\":\"\",\"width\":800,\"height\":600,\"banner\":false,\"f12\":false}");
  if (!NextAction(&host, "client_common_response")) return std::puts("no frame"), 1;
  FakeBrowser fake;
  if (!fake.Connect(host.pid(), 20000)) return std::puts("no fake engine in this prefix"), 1;
  std::string window = fake.Command({"window", "1"});
  HWND site = reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(window.c_str() + 3, nullptr, 16)));
  HWND frame = ::GetParent(::GetParent(site));

  // host_attach: request to client_attach_state.
  Figures attach, detach;
  host.Send(Attach(900, 700));
  NextAction(&host, "client_attach_state");
  Usage before = UsageOf(&host);
  for (int i = 0; i < 100; ++i) {
    double t = NowMs();
    host.Send("{\"action\":\"host_detach\",\"frame_id\":1}");
    host.Send("{\"action\":\"host_ping\",\"session_id\":5}");
    NextAction(&host, "client_common_response");
    double u = NowMs();
    host.Send(Attach(900, 700));
    if (!NextAction(&host, "client_attach_state")) return std::puts("attach unanswered"), 1;
    attach.Add(NowMs() - u);
    detach.Add(u - t);
  }
  Usage after_attach = UsageOf(&host);

  // host_resize: request to the frame having its new size.
  Figures resize;
  for (int i = 0; i < 1000; ++i) {
    int w = 600 + (i % 200), h = 400 + (i % 150);
    double t = NowMs();
    host.Send(Resize(w, h));
    if (!WaitForSize(frame, w, h)) return std::puts("resize not seen"), 1;
    resize.Add(NowMs() - t);
  }
  Usage after_resize = UsageOf(&host);

  // The same moves made directly from here, on the same windows.
  Figures raw_resize, raw_attach;
  for (int i = 0; i < 1000; ++i) {
    int w = 600 + (i % 200), h = 400 + (i % 150);
    double t = NowMs();
    ::MoveWindow(frame, 10, 80, w, h, TRUE);
    if (!WaitForSize(frame, w, h)) return std::puts("raw move not seen"), 1;
    raw_resize.Add(NowMs() - t);
  }
  for (int i = 0; i < 100; ++i) {
    double t = NowMs();
    ::SetParent(frame, browser.top());
    ::MoveWindow(frame, 10, 80, 900, 700 - (i % 2), TRUE);
    WaitForSize(frame, 900, 700 - (i % 2));
    raw_attach.Add(NowMs() - t);
  }

  std::printf("attach and resize through the pipe (medians, p90), fake engine, stand-in browser window\n");
  std::printf("  host_attach -> client_attach_state   %8.2f ms  (p90 %8.2f)\n", attach.Median(), attach.P90());
  std::printf("  host_detach + ping round trip        %8.2f ms  (p90 %8.2f)\n", detach.Median(), detach.P90());
  std::printf("  raw SetParent + MoveWindow           %8.2f ms  (p90 %8.2f)  ratio %.1fx\n", raw_attach.Median(),
              raw_attach.P90(), attach.Median() / std::max(raw_attach.Median(), 0.001));
  std::printf("  host_resize -> frame moved           %8.2f ms  (p90 %8.2f)\n", resize.Median(), resize.P90());
  std::printf("  raw MoveWindow -> frame moved        %8.2f ms  (p90 %8.2f)  ratio %.1fx\n", raw_resize.Median(),
              raw_resize.P90(), resize.Median() / std::max(raw_resize.Median(), 0.001));
  std::printf("host resources\n");
  PrintUsage("after the first attach", before);
  PrintUsage("after 100 detach/attach", after_attach);
  PrintUsage("after 1000 resizes", after_resize);
  host.Send("{\"action\":\"host_close\",\"frame_id\":1,\"session_id\":2}");
  DWORD code = 0;
  host.Wait(15000, &code);
  return 0;
}
