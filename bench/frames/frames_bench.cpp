// Measures, through the pipe like the browser: the time from host_create to
// its reply, the working set per open frame (1 and 50 frames), and whether
// memory, handles, GDI or USER objects grow over 10 cycles of creating and
// closing 20 frames, and how soon the process ends once its input closes
// with 1 and with 200 frames open.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tools/host_client/host_process.h"

// QUILLENT_FRAMES_PROBE: the probe DLL's path in the build (under Wine's Z: drive).

namespace {

struct Usage {
  double working_set_kb = 0;
  double private_kb = 0;
  DWORD handles = 0;
  DWORD gdi = 0;
  DWORD user = 0;
  DWORD windows = 0;
  int probed_handles = -1;
};

// Committed private memory of a process (Wine reports no PrivateUsage).
double PrivateKb(HANDLE process) {
  double total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (char* at = nullptr;
       ::VirtualQueryEx(process, at, &info, sizeof(info)) == sizeof(info);
       at = static_cast<char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    if (static_cast<char*>(info.BaseAddress) + info.RegionSize <= at) break;
  }
  return total / 1024.0;
}

FakeBrowser* g_fake = nullptr;

Usage Measure(HANDLE process) {
  Usage u;
  u.windows = WindowsOf(::GetProcessId(process));
  if (g_fake) {
    std::string reply = g_fake->Command({"calldll", WinePathOf(QUILLENT_FRAMES_PROBE), "CountHandles", ""});
    if (reply.compare(0, 3, "ok\t") == 0) u.probed_handles = atoi(reply.c_str() + 3);
  }
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  if (::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters))) {
    u.working_set_kb = counters.WorkingSetSize / 1024.0;
    u.private_kb = counters.PrivateUsage / 1024.0;
  }
  if (u.private_kb == 0) u.private_kb = PrivateKb(process);
  ::GetProcessHandleCount(process, &u.handles);
  u.gdi = ::GetGuiResources(process, GR_GDIOBJECTS);
  u.user = ::GetGuiResources(process, GR_USEROBJECTS);
  return u;
}

int g_session = 100;

// host_create and its reply; the frame identifier and the time it took.
int Create(HostProcess* host, double* ms) {
  int session = ++g_session;
  std::string json = "{\"action\":\"host_create\",\"width\":800,\"height\":600,\"port\":\"bench\","
                     "\"session_id\":" + std::to_string(session) +
                     ",\"title\":\"t\",\"url\":\"http://bench.test/\",\"cookie\":\"a=1\","
                     "\"banner\":false,\"f12\":true}";
  double start = NowMs();
  host->Send(json);
  std::string reply;
  // Other messages (the cookie echo of the previous frame) may come first.
  do {
    if (!host->Receive(&reply, 30000)) return -1;
  } while (JsonMember(reply, "session_id") != std::to_string(session));
  *ms = NowMs() - start;
  std::string ret = JsonMember(reply, "ret");
  return atoi(ret.c_str());
}

void Close(HostProcess* host, int id) {
  host->Send("{\"action\":\"host_close\",\"frame_id\":" + std::to_string(id) + ",\"session_id\":1}");
}

// Waits until the reader has handled everything sent so far.
void Settle(HostProcess* host) {
  int session = ++g_session;
  host->Send("{\"action\":\"host_ping\",\"session_id\":" + std::to_string(session) + "}");
  std::string reply;
  while (host->Receive(&reply, 30000))
    if (JsonMember(reply, "session_id") == std::to_string(session)) break;
  ::Sleep(200);  // let the engine's deferred releases run
}

void Print(const char* label, const Usage& u) {
  printf("%-18s ws %7.0f KiB  private %7.0f KiB  handles %4lu/%4d  gdi %3lu  user %3lu  windows %4lu\n",
         label, u.working_set_kb, u.private_kb, u.handles, u.probed_handles, u.gdi, u.user,
         u.windows);
}

// The time from the end of the host's input (the browser leaving) to the
// end of the process, with `frames` frames open; negative when it did not end.
double EndAfterInputClosed(int frames) {
  HostProcess host;
  if (!host.Start(QuillentExePath(), L"chrome-extension://bench/")) return -1;
  for (int i = 0; i < frames; ++i) {
    double ms = 0;
    if (Create(&host, &ms) < 0) return -1;
  }
  Settle(&host);
  double start = NowMs();
  host.CloseInput();
  DWORD code = 0;
  if (!host.Wait(60000, &code)) return -1;
  return NowMs() - start;
}

}  // namespace

int main() {
  HostProcess host;
  if (!host.Start(QuillentExePath(), L"chrome-extension://bench/")) {
    printf("cannot start %ls\n", QuillentExePath().c_str());
    return 1;
  }
  printf("handles: the system's count / counted inside the host; gdi and user: the system's\n"
         "counts (0 where Wine does not keep them); windows: the host's windows\n");
  Settle(&host);
  Usage empty = Measure(host.process());
  double first_ms = 0;
  int base = Create(&host, &first_ms);
  // The fake control keeps a record of every call; each cycle starts with none.
  FakeBrowser fake;
  if (fake.Connect(host.pid(), 5000)) g_fake = &fake;
  else printf("(no fake control in this prefix: the figures include the engine)\n");
  Print("no frame", empty);
  Settle(&host);
  Usage one = Measure(host.process());
  Print("1 frame", one);
  printf("host_create -> reply, first frame: %.2f ms\n", first_ms);
  printf("working set of the first frame: %.0f KiB\n", one.working_set_kb - empty.working_set_kb);

  std::vector<double> times;
  std::vector<int> ids;
  for (int i = 0; i < 49; ++i) {
    double ms = 0;
    ids.push_back(Create(&host, &ms));
    times.push_back(ms);
  }
  Settle(&host);
  Usage fifty = Measure(host.process());
  Print("50 frames", fifty);
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  printf("host_create -> reply, frames 2..50: mean %.2f ms, median %.2f ms, max %.2f ms\n",
         sum / times.size(), times[times.size() / 2], times.back());
  Samples create;
  for (double t : times) create.Add(t);
  PrintFigure("frames/create", "ms", create);
  printf("working set per frame (50 frames): %.0f KiB\n",
         (fifty.working_set_kb - empty.working_set_kb) / 50.0);
  Samples per_frame;
  per_frame.Add((fifty.working_set_kb - one.working_set_kb) / 49.0);
  PrintFigure("frames/ws_per_extra_frame", "KiB", per_frame);
  for (int id : ids) Close(&host, id);
  Settle(&host);
  Usage back = Measure(host.process());
  Print("back to 1 frame", back);

  std::vector<Usage> cycles;
  for (int cycle = 0; cycle < 10; ++cycle) {
    std::vector<int> made;
    for (int i = 0; i < 20; ++i) {
      double ms = 0;
      made.push_back(Create(&host, &ms));
    }
    for (int id : made) Close(&host, id);
    Settle(&host);
    if (g_fake) g_fake->Command({"clear"});
    cycles.push_back(Measure(host.process()));
    char label[32];
    snprintf(label, sizeof(label), "after cycle %d", cycle + 1);
    Print(label, cycles.back());
  }
  const Usage& a = cycles.front();
  const Usage& z = cycles.back();
  printf("growth cycle 1 -> 10: working set %+.0f KiB (%.3f), private %+.0f KiB (%.3f), "
         "handles %+ld (counted inside %+d), gdi %+ld, user %+ld, windows %+ld\n",
         z.working_set_kb - a.working_set_kb, z.working_set_kb / a.working_set_kb,
         z.private_kb - a.private_kb, z.private_kb / a.private_kb,
         static_cast<long>(z.handles) - static_cast<long>(a.handles),
         z.probed_handles - a.probed_handles, static_cast<long>(z.gdi) - static_cast<long>(a.gdi),
         static_cast<long>(z.user) - static_cast<long>(a.user),
         static_cast<long>(z.windows) - static_cast<long>(a.windows));

  // Memory after the tenth cycle against after the first: the same when
  // nothing is left behind.
  PrintResult("frames/ws_cycle10_vs_cycle1", "KiB", z.working_set_kb, z.working_set_kb, a.working_set_kb,
              a.working_set_kb, "<= 1.01");
  PrintResult("frames/private_cycle10_vs_cycle1", "KiB", z.private_kb, z.private_kb, a.private_kb, a.private_kb,
              "<= 1.01");

  // Wine's server keeps each window, hook and handle of the host: what a
  // frame costs the machine is both. The server's memory grows in steps of
  // a hundred KiB or more, so it is read around 200 frames.
  if (int server = WineServerPid()) {
    const double server_before = StatusBytes(server, "VmRSS") / 1024;
    const double host_before = Measure(host.process()).working_set_kb;
    std::vector<int> many;
    for (int i = 0; i < 200; ++i) {
      double ms = 0;
      many.push_back(Create(&host, &ms));
    }
    Settle(&host);
    Samples server_per_frame, both_per_frame;
    const double server_kb = (StatusBytes(server, "VmRSS") / 1024 - server_before) / 200;
    server_per_frame.Add(server_kb);
    both_per_frame.Add((Measure(host.process()).working_set_kb - host_before) / 200 + server_kb);
    printf("wineserver (pid %d) per frame, over 200 frames: %.1f KiB\n", server, server_kb);
    PrintFigure("frames/server_rss_per_frame_of_200", "KiB", server_per_frame);
    PrintFigure("frames/ws_and_server_per_frame_of_200", "KiB", both_per_frame);
    for (int id : many) Close(&host, id);
    Settle(&host);
  } else {
    printf("(the prefix's wineserver was not found: its memory is not counted)\n");
  }

  Close(&host, base);
  printf("closing the first frame (%d)\n", base);
  DWORD code = 0;
  double closing = NowMs();
  bool ended = host.Wait(20000, &code);
  Samples end;
  end.Add(NowMs() - closing);
  if (ended) PrintFigure("frames/end_after_last_close", "ms", end);
  printf("after the last host_close the process %s (exit code %lu)\n", ended ? "ended" : "still runs",
         code);
  for (int frames : {1, 200}) {
    Samples end_after_input;
    for (int run = 0; run < 5; ++run) end_after_input.Add(EndAfterInputClosed(frames));
    printf("the input closed with %d frames open: the process ended %.0f ms later (median of 5)\n", frames,
           end_after_input.Median());
    PrintFigure(frames == 1 ? "frames/end_after_input_closed_1" : "frames/end_after_input_closed_200", "ms",
                end_after_input);
  }

  return ended ? 0 : 1;
}
