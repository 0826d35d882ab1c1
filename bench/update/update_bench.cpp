// host_update over the pipe with messages of 10 and 50 MB of Base64, run by
// run against a host that only reads the same message: time to the reply,
// and the host's peak memory over what it held before the request, sampled
// every 2 ms and by the kernel's high-water mark (VmHWM of the Wine
// process). "declined" is the same message with the host's own version,
// which the host reads and parses and then declines: the channel's share.
// Then FileDigest's time on one file, which run.sh sets against the
// system's md5sum.
//   bench/update/run.sh [BUILD_DIR]
// (runs this program under Wine in a profile of its own: it installs and
// replaces the host there).
//   update_bench.exe update           the update measures
//   update_bench.exe digest-file      makes the file for the digest runs
//   update_bench.exe digest WINPATH   one FileDigest of the file, in seconds
//   update_bench.exe trial WINPATH    one trial start of the program there, as
//                                     an update makes it, in milliseconds
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "install/host_installer.h"
#include "install/trial_start.h"
#include "tools/host_client/host_process.h"
#include "util/file_digest.h"
#include "util/file_ops.h"
#include "util/md5.h"

namespace {

const wchar_t kOrigin[] = L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/";
constexpr int kRuns = 7;
constexpr double kMB = 1e6;

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string bytes(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                 static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  return out;  // the benchmark's sizes are multiples of three
}

// ------------------------------------------------- the host's Unix process

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// ------------------------------------------------------------- one run

struct Run {
  bool answered = false;
  double seconds = 0;
  double sampled = 0;  // peak working set sampled every 2 ms, over before
  double hwm = 0;      // VmHWM after the reply, over the working set before
};

// Working-set samples of a process every 2 ms, on a thread of its own.
class Sampler {
 public:
  explicit Sampler(HANDLE process) : thread_([this, process] {
      while (!stop_) {
        PROCESS_MEMORY_COUNTERS m = {};
        m.cb = sizeof(m);
        if (::GetProcessMemoryInfo(process, &m, sizeof(m))) peak_ = std::max<size_t>(peak_.load(), m.WorkingSetSize);
        ::Sleep(2);
      }
    }) {}
  double Stop() {
    stop_ = true;
    thread_.join();
    return static_cast<double>(peak_);
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> peak_{0};
  std::thread thread_;
};

Run RunOnce(const std::wstring& exe, const std::string& request) {
  Run run;
  const std::string name = Narrow(exe);
  const std::set<int> earlier = UnixProcessesOf(name);
  HostProcess host;
  std::string reply;
  if (!host.Start(exe, kOrigin) || !host.Send(R"({"action":"host_ping","session_id":1})") ||
      !host.Receive(&reply, 60000)) {
    std::printf("%s did not start\n", name.c_str());
    return run;
  }
  int unix_pid = 0, started = 0;
  for (int pid : UnixProcessesOf(name)) {
    if (!earlier.count(pid)) {
      unix_pid = pid;
      ++started;
    }
  }
  if (started != 1) {
    std::printf("%s: %d new Unix processes run it; VmHWM not read\n", name.c_str(), started);
    unix_pid = 0;
  }
  PROCESS_MEMORY_COUNTERS m = {};
  m.cb = sizeof(m);
  ::GetProcessMemoryInfo(host.process(), &m, sizeof(m));
  const double before = static_cast<double>(m.WorkingSetSize);
  const double before_rss = unix_pid ? StatusBytes(unix_pid, "VmRSS") : 0;
  Sampler sampler(host.process());
  const double t0 = NowMs();
  run.answered = host.Send(request) && host.Receive(&reply, 600000);
  run.seconds = (NowMs() - t0) / 1000.0;
  run.sampled = sampler.Stop() - before;
  run.hwm = unix_pid ? StatusBytes(unix_pid, "VmHWM") - before_rss : 0;
  host.CloseInput();
  DWORD code = 0;
  host.Wait(60000, &code);
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void Result(const std::string& measure, const char* unit, const std::vector<double>& ours,
            const std::vector<double>& base, const char* goal) {
  const double ratio = Median(base) > 0 ? Median(ours) / Median(base) : 0;
  std::printf("RESULT|update/%s|%s|%.3f|%.3f|%.3f|%.3f|%.2f|%s\n", measure.c_str(), unit, Min(ours), Median(ours),
              Min(base), Median(base), ratio, goal);
}

// A host_update of about `base64_mb` MB of Base64: quillent.exe itself with
// random data after its image, a program that runs, so that every check an
// update makes passes and it is installed. The payload's size and digest in
// `bytes_out` and `md5_out`.
std::string UpdateRequest(const std::wstring& exe, size_t base64_mb, const char* version, size_t* bytes_out,
                          std::string* md5_out = nullptr) {
  const size_t text_size = base64_mb * 1000 * 1000 / 4 * 4;
  std::string bytes;
  ReadWholeFile(FilePath(exe), &bytes);
  bytes += RandomBytes(text_size / 4 * 3 - bytes.size(), static_cast<uint32_t>(base64_mb * 7919 + 1));
  KMD5 md5;
  md5.Update(bytes.data(), bytes.size());
  md5.Finish();
  *bytes_out = bytes.size();
  if (md5_out) *md5_out = md5.hex();
  return "{\"action\":\"host_update\",\"session_id\":9,\"version\":\"" + std::string(version) +
         "\",\"md5\":\"" + std::string(md5.hex()) + "\",\"file_content\":\"" + Base64Encode(bytes) + "\"}";
}

// For the benchmark over Linux pipes (bench/pipes): the framed request in a
// file, and where the host is installed; the driver sends the file's bytes.
int Prepare(size_t base64_mb, const std::wstring& out) {
  size_t payload = 0;
  std::string request = UpdateRequest(QuillentExePath(), base64_mb, "2.23.0.0", &payload);
  const uint32_t length = static_cast<uint32_t>(request.size());
  std::string framed(reinterpret_cast<const char*>(&length), 4);
  framed += request;
  if (WriteWholeFile(FilePath(out), framed.data(), framed.size()) != static_cast<long>(framed.size()))
    return std::printf("cannot write %ls\n", out.c_str()), 1;
  FilePath installed;
  HostInstaller().GetInstallPath(&installed);
  std::printf("installed %ls\npayload %zu\n", installed.c_str(), payload);
  return 0;
}

// `version` "2.22.0.0", the host's own, makes an update the host declines
// once it has read and parsed it: the channel's part alone.
void BenchUpdate(const std::wstring& exe, const std::wstring& read_host, size_t base64_mb, const char* version,
                 const char* label) {
  size_t payload_size = 0;
  std::string md5;
  const std::string request = UpdateRequest(exe, base64_mb, version, &payload_size, &md5);
  const double payload = static_cast<double>(payload_size);
  std::vector<double> time, sampled, hwm, base_time, base_sampled, base_hwm, payload_mb;
  FilePath installed;
  HostInstaller().GetInstallPath(&installed);
  RunOnce(exe, request);  // registers the host, so that every run does the same work
  for (int i = 0; i < kRuns; ++i) {
    // The installed copy is the host's own again: each update replaces it.
    // The first of each pair alternates, so that neither side always meets
    // what the other left (a warm file cache, a busy disk).
    ::CopyFileW(exe.c_str(), installed.c_str(), FALSE);
    Run q, b;
    if (i & 1) b = RunOnce(read_host, request);
    q = RunOnce(exe, request);
    const bool replaced = FileDigestText(installed) == md5 || std::string(version) == "2.22.0.0";
    if (!(i & 1)) b = RunOnce(read_host, request);
    std::printf("run %d, %s %zu MB: quillent %s%s in %.3f s, +%.1f MB sampled, +%.1f MB VmHWM; "
                "read-only host %.3f s, +%.1f MB sampled, +%.1f MB VmHWM\n",
                i + 1, label, base64_mb, q.answered ? "answered" : "NOT ANSWERED",
                replaced ? "" : " (installed file NOT replaced)", q.seconds, q.sampled / kMB, q.hwm / kMB,
                b.seconds, b.sampled / kMB, b.hwm / kMB);
    time.push_back(q.seconds);
    sampled.push_back(q.sampled / kMB);
    hwm.push_back(q.hwm / kMB);
    base_time.push_back(b.seconds);
    base_sampled.push_back(b.sampled / kMB);
    base_hwm.push_back(b.hwm / kMB);
    payload_mb.push_back(payload / kMB);
  }
  const std::string size = std::string(label) + "_" + std::to_string(base64_mb) + "MB";
  std::printf("%s: %zu MB of Base64, %.1f MB decoded; memory is over the working set before the request, and its\n"
              "baseline is the decoded payload (the read-only host: +%.1f MB sampled, +%.1f MB VmHWM)\n",
              label, base64_mb, payload / kMB, Median(base_sampled), Median(base_hwm));
  Result("time_" + size, "s", time, base_time, "1.5");
  Result("peak_sampled_" + size, "MB", sampled, payload_mb, "1.5");
  Result("peak_vmhwm_" + size, "MB", hwm, payload_mb, "1.5");
}

std::wstring UnixPath(const FilePath& path) {
  typedef char*(CDECL * ToUnix)(const wchar_t*);
  ToUnix to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) return std::wstring();
  char* unix_path = to_unix(path.c_str());
  if (!unix_path) return std::wstring();
  std::string text(unix_path);
  ::HeapFree(::GetProcessHeap(), 0, unix_path);
  return std::wstring(text.begin(), text.end());
}

// A 256 MB file for the digest runs; run.sh removes it.
void MakeDigestFile() {
  const size_t size = 256u << 20;
  FilePath file;
  if (!CreateTempFile(&file)) return;
  {
    WholeFileWriter out;
    out.Open(file);
    const std::string block = RandomBytes(16u << 20, 12345);
    for (size_t done = 0; done < size; done += block.size()) out.Write(block.data(), block.size());
  }
  std::string hex;
  FileDigest(file, &hex);  // warm the page cache
  const std::wstring unix_file = UnixPath(file);
  std::printf("digest-file %s\n", std::string(unix_file.begin(), unix_file.end()).c_str());
}

// One trial start of the program at `path`, as an update makes it; prints
// its time, or fails when the program was refused.
int TimeTrial(const wchar_t* path) {
  const double t0 = NowMs();
  const bool answered = TrialStartAnswersPing(FilePath(path));
  std::printf("trial_ms %.3f\n", NowMs() - t0);
  return answered ? 0 : 1;
}

void TimeDigest(const wchar_t* path) {
  std::string hex;
  const double t0 = NowMs();
  FileDigest(FilePath(path), &hex);
  std::printf("%.6f\n", (NowMs() - t0) / 1000.0);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"digest" && argc == 3) {
    TimeDigest(argv[2]);
    return 0;
  }
  if (mode == L"digest-file") {
    MakeDigestFile();
    return 0;
  }
  if (mode == L"prepare" && argc == 4) return Prepare(static_cast<size_t>(_wtoi(argv[2])), argv[3]);
  if (mode == L"trial" && argc == 3) return TimeTrial(argv[2]);
  if (mode != L"update") {
    std::printf("usage: update_bench.exe update | digest-file | digest WINPATH | prepare MB WINPATH | trial WINPATH\n");
    return 2;
  }
  const std::wstring exe = QuillentExePath();
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  const std::wstring read_host = dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"update_read_host.exe";
  for (size_t mb : {10, 50}) BenchUpdate(exe, read_host, mb, "2.23.0.0", "update");
  BenchUpdate(exe, read_host, 50, "2.22.0.0", "declined");
  return 0;
}
