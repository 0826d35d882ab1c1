// Cost of the program's hooks: a RegQueryValueExW of a value outside the
// override table, hooked against unhooked, and InternetSetCookieExW with its
// report framed and written to a pipe against the unhooked call. Prints the
// figures and their ratios (p10 and p50 of both sides); not a test.
#include <windows.h>

#include <wininet.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench/support/bench_support.h"
#include "channel/client_messages.h"
#include "channel/native_message.h"
#include "channel/pipe_io.h"
#include "iesettings/registry_hooks.h"
#include "iesettings/value_overrides.h"
#include "network/cookie_report.h"
#include "network/wininet_hooks.h"
#include "util/utf8.h"

namespace {

// Nanoseconds per call of `fn`, as one figure over `calls` calls.
template <typename Fn>
double NanosPerCall(int calls, Fn fn) {
  double start = NowMs();
  for (int i = 0; i < calls; ++i) fn(i);
  return (NowMs() - start) * 1e6 / calls;
}

const wchar_t kKeyPath[] = L"Software\\quillent-bench";

// Nanoseconds per call of a hooked and of the unhooked form of the same
// call, in short batches taken in turn (the first of each pair alternating)
// so that both meet the same load. Under Wine a call's time has two modes:
// the figures are percentiles over the batches, never the best one.
struct Pair {
  Samples hooked;
  Samples unhooked;
};

template <typename Hooked, typename Unhooked>
Pair Compare(int batches, int calls, Hooked hooked, Unhooked unhooked) {
  Pair pair;
  for (int batch = 0; batch < batches; ++batch) {
    if (batch & 1) {
      pair.hooked.Add(NanosPerCall(calls, hooked));
      pair.unhooked.Add(NanosPerCall(calls, unhooked));
    } else {
      pair.unhooked.Add(NanosPerCall(calls, unhooked));
      pair.hooked.Add(NanosPerCall(calls, hooked));
    }
  }
  return pair;
}

void PrintPercentiles(const char* measure, const Pair& pair, const char* goal) {
  std::string name(measure);
  const Samples& h = pair.hooked;
  const Samples& u = pair.unhooked;
  PrintResult((name + "_p10").c_str(), "ns", h.Min(), h.Percentile(10), u.Min(), u.Percentile(10), goal);
  PrintResult((name + "_p50").c_str(), "ns", h.Min(), h.Median(), u.Min(), u.Median(), goal);
}

void SetCookieWith(InternetSetCookieExWFn fn, int i) {
  std::wstring data = L"bench" + std::to_wstring(i % 50) + L"=value; path=/";
  fn(L"http://bench.test/", nullptr, data.c_str(), 0, 0);
}

// The channel's writer, on a pipe whose other end a thread drains, as the
// browser reads the program's output.
class DrainedChannel {
 public:
  DrainedChannel() {
    ::CreatePipe(&read_, &write_, nullptr, 1 << 16);
    sink_.reset(new PipeSink(write_));
    channel_.reset(new NativeMessage(nullptr, nullptr, sink_.get()));
    drain_ = std::thread([this] {
      char buffer[1 << 16];
      DWORD n = 0;
      while (::ReadFile(read_, buffer, sizeof(buffer), &n, nullptr) && n) bytes_ += n;
    });
  }
  ~DrainedChannel() {
    channel_.reset();
    sink_.reset();
    ::CloseHandle(write_);
    drain_.join();
    ::CloseHandle(read_);
  }
  void Write(const std::string& body) { channel_->Write(body); }
  unsigned long long bytes() const { return bytes_.load(); }

 private:
  HANDLE read_ = nullptr, write_ = nullptr;
  std::unique_ptr<PipeSink> sink_;
  std::unique_ptr<NativeMessage> channel_;
  std::thread drain_;
  std::atomic<unsigned long long> bytes_{0};
};

DrainedChannel* g_channel = nullptr;
const ValueOverride* volatile g_found = nullptr;

void WriteReport(const wchar_t* url, const wchar_t* values, bool http_only) {
  g_channel->Write(BuildCookieSync(WideToUtf8(url), WideToUtf8(values), http_only, 1));
}

std::string g_built;

void BuildReportOnly(const wchar_t* url, const wchar_t* values, bool http_only) {
  g_built = BuildCookieSync(WideToUtf8(url), WideToUtf8(values), http_only, 1);
}

}  // namespace

int main() {
  HKEY key = nullptr;
  ::RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  DWORD stored = 7;
  ::RegSetValueExW(key, L"Plain", 0, REG_DWORD, reinterpret_cast<BYTE*>(&stored), sizeof(stored));

  InstallRegistryHooks(nullptr, nullptr);
  DrainedChannel channel;
  g_channel = &channel;
  SetCookieReporter(WriteReport);
  InstallWinINetHooks();

  RegQueryValueExWFn system_query = SystemRegQueryValueExW();
  auto query_with = [key](RegQueryValueExWFn fn) {
    DWORD value = 0, size = sizeof(value), type = 0;
    fn(key, L"Plain", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  };
  Pair query = Compare(4000, 5, [&](int) { query_with(::RegQueryValueExW); },
                       [&](int) { query_with(system_query); });
  Samples decision;
  for (int i = 0; i < 50; ++i)
    decision.Add(NanosPerCall(20000, [](int i) {
      g_found = FindValueOverrideWide(i & 1 ? u"Plain" : u"SomeOtherValueName");
    }));
  InternetSetCookieExWFn system_cookie = SystemInternetSetCookieExW();
  Pair cookie = Compare(2000, 1, [](int i) { SetCookieWith(::InternetSetCookieExW, i); },
                        [&](int i) { SetCookieWith(system_cookie, i); });

  // The same with the report built but not written: what the pipe costs.
  SetCookieReporter(BuildReportOnly);
  Pair built = Compare(2000, 1, [](int i) { SetCookieWith(::InternetSetCookieExW, i); },
                       [&](int i) { SetCookieWith(system_cookie, i); });
  SetCookieReporter(WriteReport);

  std::printf("RegQueryValueExW of a value outside the table (hooked against unhooked, ns per call, batches of 5):\n"
              "  p10 %.0f / %.0f, p50 %.0f / %.0f (goal <= 1.1)\n",
              query.hooked.Percentile(10), query.unhooked.Percentile(10), query.hooked.Median(),
              query.unhooked.Median());
  std::printf("  the override table look-up of a name not in it: %.1f ns (median)\n", decision.Median());
  std::printf("InternetSetCookieExW with its report written to the pipe, hooked against unhooked (ns per call):\n"
              "  p10 %.0f / %.0f, p50 %.0f / %.0f; %llu bytes written\n",
              cookie.hooked.Percentile(10), cookie.unhooked.Percentile(10), cookie.hooked.Median(),
              cookie.unhooked.Median(), channel.bytes());
  std::printf("  with the report built but not written: p50 %.0f / %.0f (the rest is the pipe's write and flush)\n",
              built.hooked.Median(), built.unhooked.Median());
  PrintPercentiles("hooks/reg_query", query, "<= 1.1");
  PrintPercentiles("hooks/set_cookie", cookie, nullptr);
  PrintPercentiles("hooks/set_cookie_unwritten", built, nullptr);

  ::RegCloseKey(key);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kKeyPath);
  SetCookieReporter(nullptr);
  g_channel = nullptr;
  return 0;
}
