// Cost of the program's hooks: a RegQueryValueExW of a value outside the
// override table, hooked against unhooked, and InternetSetCookieExW with its
// report framed and written to a pipe against the unhooked call. Prints the
// figures and their ratios; not a test.
#include <windows.h>

#include <wininet.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "channel/client_messages.h"
#include "channel/native_message.h"
#include "channel/pipe_io.h"
#include "iesettings/registry_hooks.h"
#include "iesettings/value_overrides.h"
#include "network/cookie_report.h"
#include "network/wininet_hooks.h"
#include "util/utf8.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Best of several rounds, in nanoseconds per call.
// The machine may be busy: the fastest of many short rounds is the figure
// least disturbed by other work.
template <typename Fn>
double NanosPerCall(int calls, Fn fn, int rounds = 20) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    double start = Now();
    for (int i = 0; i < calls; ++i) fn(i);
    double elapsed = (Now() - start) * 1e9 / calls;
    if (elapsed < best) best = elapsed;
  }
  return best;
}

const wchar_t kKeyPath[] = L"Software\\quillent-bench";

// Nanoseconds per call of a hooked and of the unhooked form of the same
// call, measured in alternating rounds so that both meet the same load.
struct Pair {
  double hooked = 1e30;
  double unhooked = 1e30;
};

template <typename Hooked, typename Unhooked>
Pair Compare(int calls, Hooked hooked, Unhooked unhooked, int rounds = 20) {
  Pair pair;
  for (int round = 0; round < rounds; ++round) {
    double h = NanosPerCall(calls, hooked, 1);
    double u = NanosPerCall(calls, unhooked, 1);
    if (h < pair.hooked) pair.hooked = h;
    if (u < pair.unhooked) pair.unhooked = u;
  }
  return pair;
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
  Pair query = Compare(500, [&](int) { query_with(::RegQueryValueExW); }, [&](int) { query_with(system_query); },
                       200);
  const double decision = NanosPerCall(1000000, [](int i) {
    g_found = FindValueOverrideWide(i & 1 ? u"Plain" : u"SomeOtherValueName");
  });
  InternetSetCookieExWFn system_cookie = SystemInternetSetCookieExW();
  Pair cookie = Compare(200, [](int i) { SetCookieWith(::InternetSetCookieExW, i); },
                        [&](int i) { SetCookieWith(system_cookie, i); });

  // The same with the report built but not written: what the pipe costs.
  SetCookieReporter(BuildReportOnly);
  Pair built = Compare(200, [](int i) { SetCookieWith(::InternetSetCookieExW, i); },
                       [&](int i) { SetCookieWith(system_cookie, i); });
  SetCookieReporter(WriteReport);

  std::printf("RegQueryValueExW, value outside the table: unhooked %.0f ns, hooked %.0f ns, ratio %.3f (goal <= 1.1)\n",
              query.unhooked, query.hooked, query.hooked / query.unhooked);
  std::printf("  the override table look-up of a name not in it: %.1f ns\n", decision);
  std::printf("InternetSetCookieExW: unhooked %.0f calls/s, hooked with reports written to the pipe %.0f calls/s, "
              "cost ratio %.3f; %llu bytes written\n",
              1e9 / cookie.unhooked, 1e9 / cookie.hooked, cookie.hooked / cookie.unhooked, channel.bytes());
  std::printf("  with the report built but not written: %.0f calls/s, cost ratio %.3f (the rest is the pipe's "
              "write and flush)\n",
              1e9 / built.hooked, built.hooked / built.unhooked);

  ::RegCloseKey(key);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kKeyPath);
  SetCookieReporter(nullptr);
  g_channel = nullptr;
  return 0;
}
