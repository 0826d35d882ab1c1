// host_ping round trips through the real quillent.exe against a minimal echo
// host built with the same toolchain, the start-up time to the first reply,
// and the host's working set as pings go on.
//   channel_bench [PINGS]   (default 20000; the memory check uses 100000)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/host_client/host_process.h"

namespace {

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

struct Figures {
  double per_second = 0, p50_us = 0, p99_us = 0, first_reply_ms = 0;
};

size_t PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof(pmc);
  GetProcessMemoryInfo(process, &pmc, sizeof(pmc));
  return pmc.PeakWorkingSetSize;
}

size_t WorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof(pmc);
  GetProcessMemoryInfo(process, &pmc, sizeof(pmc));
  return pmc.WorkingSetSize;
}

bool Ping(HostProcess& host) {
  static const std::string ping = R"({"action":"host_ping","session_id":1})";
  std::string reply;
  return host.Send(ping) && host.Receive(&reply, 10000);
}

Figures Measure(const std::wstring& exe, int pings) {
  Figures f;
  HostProcess host;
  double start = Now();
  if (!host.Start(exe, L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/") || !Ping(host)) return f;
  f.first_reply_ms = (Now() - start) * 1000;
  for (int i = 0; i < 200; ++i) Ping(host);  // warm up
  std::vector<double> lat;
  lat.reserve(pings);
  double begin = Now();
  for (int i = 0; i < pings; ++i) {
    double t = Now();
    if (!Ping(host)) break;
    lat.push_back((Now() - t) * 1e6);
  }
  double total = Now() - begin;
  if (lat.empty()) return f;
  f.per_second = lat.size() / total;
  std::sort(lat.begin(), lat.end());
  f.p50_us = lat[lat.size() / 2];
  f.p99_us = lat[lat.size() * 99 / 100];
  return f;
}

std::wstring Beside(const wchar_t* name) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring self(buf, n);
  return self.substr(0, self.find_last_of(L"\\/") + 1) + name;
}

}  // namespace

int main(int argc, char** argv) {
  int pings = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::wstring quillent = QuillentExePath();
  std::wstring echo = Beside(L"echo_host.exe");

  Figures q = Measure(quillent, pings);
  Figures e = Measure(echo, pings);
  std::printf("host_ping round trips (%d, one at a time):\n", pings);
  std::printf("  quillent.exe  %8.0f /s  p50 %7.1f us  p99 %7.1f us  start to first reply %6.1f ms\n",
              q.per_second, q.p50_us, q.p99_us, q.first_reply_ms);
  std::printf("  echo host     %8.0f /s  p50 %7.1f us  p99 %7.1f us  start to first reply %6.1f ms\n",
              e.per_second, e.p50_us, e.p99_us, e.first_reply_ms);
  if (q.per_second > 0)
    std::printf("  ratio (echo rate / quillent rate): %.2fx   (goal: within 1.3x)\n", e.per_second / q.per_second);

  HostProcess host;
  if (host.Start(quillent, L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/")) {
    for (int i = 0; i < 1000; ++i) Ping(host);
    size_t at_1k = WorkingSet(host.process()), peak_1k = PeakWorkingSet(host.process());
    for (int i = 1000; i < 100000; ++i) Ping(host);
    size_t at_100k = WorkingSet(host.process()), peak_100k = PeakWorkingSet(host.process());
    std::printf("working set after 1,000 pings: %zu KiB (peak %zu KiB); after 100,000: %zu KiB (peak %zu KiB); "
                "growth of the peak: %+ld KiB\n",
                at_1k / 1024, peak_1k / 1024, at_100k / 1024, peak_100k / 1024,
                static_cast<long>(peak_100k / 1024) - static_cast<long>(peak_1k / 1024));
  }
  return 0;
}
