// host_ping round trips through the real quillent.exe against a minimal echo
// host that answers as many bytes, both driven by the same plain synchronous
// client and pinged in turn (pair after pair, the first of each pair
// alternating), so that both meet the same load. Also the start to the first
// reply (against the echo host, and against one that imports the same DLLs
// as quillent.exe), and the host's peak working set as pings go on.
//   channel_bench [PAIRS]   (default 20000; the memory check pings 5 x PAIRS more)
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bench/support/sync_client.h"
#include "tools/host_client/host_process.h"

namespace {

const wchar_t kOrigin[] = L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/";
const std::string kPing = R"({"action":"host_ping","session_id":1})";

size_t PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof(pmc);
  GetProcessMemoryInfo(process, &pmc, sizeof(pmc));
  return pmc.PeakWorkingSetSize;
}

std::wstring Beside(const wchar_t* name) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring self(buf, n);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + name;
}

// Microseconds of one ping, or a negative number when it got no answer.
double PingUs(SyncHost* host) {
  std::string reply;
  double t = NowMs();
  if (!host->Call(kPing, &reply)) return -1;
  return (NowMs() - t) * 1000;
}

// Start to the first answer, in milliseconds; the answer's size in `bytes`.
double FirstReplyMs(const std::wstring& exe, const std::wstring& args, size_t* bytes = nullptr) {
  SyncHost host;
  double t = NowMs();
  std::string reply;
  if (!host.Start(exe, args) || !host.Call(kPing, &reply)) return -1;
  double ms = NowMs() - t;
  if (bytes) *bytes = reply.size();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (pairs < 100) pairs = 100;
  std::wstring quillent = QuillentExePath();
  std::wstring echo = Beside(L"echo_host.exe");

  size_t reply_bytes = 0;
  if (FirstReplyMs(quillent, kOrigin, &reply_bytes) < 0) return std::puts("quillent.exe gave no answer"), 1;
  const std::wstring echo_args = std::to_wstring(reply_bytes);

  // Start to the first reply, starts of each in turn: against the plain
  // echo host, and against one that loads the DLLs quillent.exe imports.
  std::wstring echo_imports = Beside(L"echo_host_imports.exe");
  Samples q_start, e_start, i_start;
  for (int i = 0; i < 9; ++i) {
    // Each of the three goes first in turn.
    for (int k = 0; k < 3; ++k) {
      switch ((i + k) % 3) {
        case 0: q_start.Add(FirstReplyMs(quillent, kOrigin)); break;
        case 1: e_start.Add(FirstReplyMs(echo, echo_args)); break;
        case 2: i_start.Add(FirstReplyMs(echo_imports, echo_args)); break;
      }
    }
  }

  SyncHost q, e;
  if (!q.Start(quillent, kOrigin) || !e.Start(echo, echo_args)) return std::puts("a host did not start"), 1;
  for (int i = 0; i < 200; ++i) {  // warm up
    PingUs(&q);
    PingUs(&e);
  }
  Samples q_ping, e_ping;
  double q_total = 0, e_total = 0;
  for (int i = 0; i < pairs; ++i) {
    double a, b;
    if (i & 1) {
      a = PingUs(&q);
      b = PingUs(&e);
    } else {
      b = PingUs(&e);
      a = PingUs(&q);
    }
    if (a < 0 || b < 0) return std::puts("a ping got no answer"), 1;
    q_ping.Add(a);
    e_ping.Add(b);
    q_total += a;
    e_total += b;
  }
  std::printf("host_ping round trips, %d pairs, one at a time (answers of %zu bytes on both sides):\n", pairs,
              reply_bytes);
  std::printf("  quillent.exe  %8.0f /s  p50 %7.1f us  p99 %7.1f us\n", pairs / q_total * 1e6, q_ping.Median(),
              q_ping.Percentile(99));
  std::printf("  echo host     %8.0f /s  p50 %7.1f us  p99 %7.1f us\n", pairs / e_total * 1e6, e_ping.Median(),
              e_ping.Percentile(99));
  PrintResult("channel/ping", "us", q_ping, e_ping, nullptr);
  PrintResult("channel/ping_p99", "us", q_ping.Percentile(99), q_ping.Percentile(99), e_ping.Percentile(99),
              e_ping.Percentile(99), nullptr);
  PrintResult("channel/first_reply", "ms", q_start, e_start, nullptr);
  PrintResult("channel/first_reply_same_imports", "ms", q_start, i_start, nullptr);
  e.Stop();

  // Memory: the peak after many more pings against the peak after a few.
  const int more = pairs * 5;
  for (int i = 0; i < 1000; ++i) PingUs(&q);
  double peak_early = PeakWorkingSet(q.process()) / 1024.0;
  for (int i = 0; i < more; ++i)
    if (PingUs(&q) < 0) return std::puts("a ping got no answer"), 1;
  double peak_late = PeakWorkingSet(q.process()) / 1024.0;
  std::printf("peak working set after 1,000 pings: %.0f KiB; after %d more: %.0f KiB\n", peak_early, more,
              peak_late);
  PrintResult("channel/peak_ws_late_vs_early", "KiB", peak_late, peak_late, peak_early, peak_early, "<= 1.01");
  q.Stop();
  return 0;
}
