// The banner's cost, through the pipe like the browser: host_create to its
// reply with and without banner, one frame at a time (alternating in one
// host) and 200 in a row (two hosts side by side, request by request, that
// swap kinds every round), medians of both; what 20 banner frames hold beyond
// 20 plain ones (working set, handles, GDI and USER objects, windows), and
// whether 100 create/close cycles of banner frames leave anything behind.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tools/host_client/host_process.h"

namespace {

struct Usage {
  double working_set_kb = 0;
  DWORD handles = 0;
  int probed_handles = -1;
  DWORD gdi = 0;
  DWORD user = 0;
  DWORD windows = 0;
};

FakeBrowser* g_fake = nullptr;

Usage Measure(HANDLE process) {
  Usage u;
  u.windows = WindowsOf(::GetProcessId(process));
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (::GetProcessMemoryInfo(process, &counters, sizeof(counters)))
    u.working_set_kb = counters.WorkingSetSize / 1024.0;
  ::GetProcessHandleCount(process, &u.handles);
  if (g_fake) {
    std::string reply = g_fake->Command({"calldll", WinePathOf(QUILLENT_FRAMES_PROBE), "CountHandles", ""});
    if (reply.compare(0, 3, "ok\t") == 0) u.probed_handles = atoi(reply.c_str() + 3);
  }
  u.gdi = ::GetGuiResources(process, GR_GDIOBJECTS);
  u.user = ::GetGuiResources(process, GR_USEROBJECTS);
  return u;
}

int g_session = 100;
DWORD g_windows_at_rest = 0;  // the first host's windows with only its first frame

int Create(HostProcess* host, bool banner, double* ms) {
  int session = ++g_session;
  std::string json = "{\"action\":\"host_create\",\"width\":800,\"height\":600,\"port\":\"bench\","
                     "\"session_id\":" + std::to_string(session) +
                     ",\"title\":\"t\",\"url\":\"http://bench.test/\",\"cookie\":\"\","
                     "\"banner\":" + (banner ? "true" : "false") + ",\"f12\":true}";
  double start = NowMs();
  host->Send(json);
  std::string reply;
  do {
    if (!host->Receive(&reply, 30000)) return -1;
  } while (JsonMember(reply, "session_id") != std::to_string(session));
  *ms = NowMs() - start;
  return atoi(JsonMember(reply, "ret").c_str());
}

void Close(HostProcess* host, int id) {
  host->Send("{\"action\":\"host_close\",\"frame_id\":" + std::to_string(id) + ",\"session_id\":1}");
}

void Settle(HostProcess* host) {
  int session = ++g_session;
  host->Send("{\"action\":\"host_ping\",\"session_id\":" + std::to_string(session) + "}");
  std::string reply;
  while (host->Receive(&reply, 30000))
    if (JsonMember(reply, "session_id") == std::to_string(session)) break;
  ::Sleep(200);
}

void Print(const char* label, const Usage& u) {
  printf("%-22s ws %7.0f KiB  handles %4lu/%4d  gdi %4lu  user %4lu  windows %4lu\n", label,
         u.working_set_kb, u.handles, u.probed_handles, u.gdi, u.user, u.windows);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The line bench/run.sh gathers: the banner frame against the plain frame.
void Result(const char* measure, const std::vector<double>& banner, const std::vector<double>& plain,
            const char* goal) {
  double ratio = Median(plain) > 0 ? Median(banner) / Median(plain) : 0;
  printf("RESULT|banner/%s|ms|%.2f|%.2f|%.2f|%.2f|%.2f|%s\n", measure, Min(banner), Median(banner),
         Min(plain), Median(plain), ratio, goal);
}

// Two hosts side by side, one making banner frames and the other plain
// ones, each getting `count` host_create requests in a row (each waiting for
// its reply), the two interleaved request by request so that the machine's
// load falls on both alike. The sums of the request-to-reply times; the
// frames are closed afterwards, outside the time.
struct Side {
  HostProcess* host;
  DWORD windows_at_rest;
  std::vector<int> ids;
  double total = 0;
};

void WaitAtRest(Side* side) {
  // The closes run on the host's UI thread after their requests are read:
  // the next round starts when their windows are gone.
  double wait_start = NowMs();
  while (WindowsOf(side->host->pid()) > side->windows_at_rest && NowMs() - wait_start < 30000)
    ::Sleep(20);
  Settle(side->host);
}

void CreateInARow(Side* banner, Side* plain, int count) {
  banner->total = plain->total = 0;
  for (int i = 0; i < count; ++i)
    for (int turn = 0; turn < 2; ++turn) {
      Side* side = (turn == i % 2) ? banner : plain;
      double ms = 0;
      side->ids.push_back(Create(side->host, side == banner, &ms));
      side->total += ms;
    }
  for (Side* side : {banner, plain}) {
    for (int id : side->ids) Close(side->host, id);
    side->ids.clear();
  }
  WaitAtRest(banner);
  WaitAtRest(plain);
}

// 20 frames of one kind opened together: what they hold beyond none.
Usage OpenTwenty(HostProcess* host, bool banner, std::vector<int>* ids) {
  for (int i = 0; i < 20; ++i) {
    double ms = 0;
    ids->push_back(Create(host, banner, &ms));
  }
  Settle(host);
  return Measure(host->process());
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
  double ms = 0;
  int base = Create(&host, false, &ms);  // keeps the process alive throughout
  FakeBrowser fake;
  if (fake.Connect(host.pid(), 5000)) g_fake = &fake;
  else printf("(no fake control in this prefix: the figures include the engine)\n");

  Settle(&host);
  g_windows_at_rest = WindowsOf(host.pid());
  // One frame: pairs alternate which kind goes first, so that both kinds
  // see the same conditions.
  std::vector<double> plain, banner;
  for (int i = 0; i < 60; ++i) {
    bool with = (i % 4 == 1) || (i % 4 == 2);
    int id = Create(&host, with, &ms);
    (with ? banner : plain).push_back(ms);
    Close(&host, id);
    Settle(&host);
  }
  printf("host_create -> reply, one frame, median of 30: without banner %.2f ms, with banner "
         "%.2f ms, ratio %.2f\n", Median(plain), Median(banner), Median(banner) / Median(plain));

  // 200 in a row, in two hosts that swap kinds every round, after one
  // round each way that is not counted: the first 200 frames of a process
  // also grow its tables.
  HostProcess other;
  if (!other.Start(QuillentExePath(), L"chrome-extension://bench/")) {
    printf("cannot start a second host\n");
    return 1;
  }
  int other_base = Create(&other, false, &ms);
  Settle(&other);
  Side first = {&host, g_windows_at_rest, {}, 0};
  Side second = {&other, WindowsOf(other.pid()), {}, 0};
  std::vector<double> row_plain, row_banner;
  for (int round = -2; round < 8; ++round) {
    bool swap = (round + 2) % 2 == 1;
    Side* banner_side = swap ? &second : &first;
    Side* plain_side = swap ? &first : &second;
    CreateInARow(banner_side, plain_side, 200);
    if (round < 0) continue;
    row_banner.push_back(banner_side->total);
    row_plain.push_back(plain_side->total);
    printf("200 host_create in a row: with banner %.0f ms, without %.0f ms\n", banner_side->total,
           plain_side->total);
  }
  Close(&other, other_base);
  DWORD other_code = 0;
  other.Wait(20000, &other_code);
  Result("create_one", banner, plain, "<=1.2");
  Result("create_200_in_a_row", row_banner, row_plain, "<=1.2");

  Usage none = Measure(host.process());
  Print("1 plain frame", none);
  std::vector<int> ids;
  Usage twenty_plain = OpenTwenty(&host, false, &ids);
  Print("+20 plain frames", twenty_plain);
  for (int id : ids) Close(&host, id);
  ids.clear();
  Settle(&host);
  Usage twenty_banner = OpenTwenty(&host, true, &ids);
  Print("+20 banner frames", twenty_banner);
  for (int id : ids) Close(&host, id);
  ids.clear();
  Settle(&host);
  printf("the banner's share per frame: working set %+.1f KiB, gdi %+.1f, user %+.1f, "
         "windows %+.1f\n",
         (twenty_banner.working_set_kb - twenty_plain.working_set_kb) / 20.0,
         (static_cast<double>(twenty_banner.gdi) - twenty_plain.gdi) / 20.0,
         (static_cast<double>(twenty_banner.user) - twenty_plain.user) / 20.0,
         (static_cast<double>(twenty_banner.windows) - twenty_plain.windows) / 20.0);
  printf("share of a banner frame's working set: %.0f %%\n",
         100.0 * (twenty_banner.working_set_kb - twenty_plain.working_set_kb) /
             (twenty_banner.working_set_kb - none.working_set_kb));

  Usage after10, after100;
  for (int cycle = 1; cycle <= 100; ++cycle) {
    int id = Create(&host, true, &ms);
    Close(&host, id);
    if (cycle % 10 == 0) {
      Settle(&host);
      if (g_fake) g_fake->Command({"clear"});
      Usage u = Measure(host.process());
      if (cycle == 10) after10 = u;
      if (cycle == 100) after100 = u;
      char label[40];
      snprintf(label, sizeof(label), "after %d banner cycles", cycle);
      Print(label, u);
    }
  }
  printf("growth cycles 10 -> 100: working set %+.0f KiB, handles %+ld (counted inside %+d), "
         "gdi %+ld, user %+ld, windows %+ld\n",
         after100.working_set_kb - after10.working_set_kb,
         static_cast<long>(after100.handles) - static_cast<long>(after10.handles),
         after100.probed_handles - after10.probed_handles,
         static_cast<long>(after100.gdi) - static_cast<long>(after10.gdi),
         static_cast<long>(after100.user) - static_cast<long>(after10.user),
         static_cast<long>(after100.windows) - static_cast<long>(after10.windows));

  Close(&host, base);
  DWORD code = 0;
  bool ended = host.Wait(20000, &code);
  printf("after the last host_close the process %s (exit code %lu)\n", ended ? "ended" : "still runs",
         code);
  return ended ? 0 : 1;
}
