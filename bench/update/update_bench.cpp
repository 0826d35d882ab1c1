// host_update over the pipe with payloads of 1, 10 and 50 MB of Base64:
// time to the reply and the host's peak working set; then FileDigest's
// throughput against the system's md5sum on the same file.
//   bench/update/run.sh [BUILD_DIR]
// (runs this program under Wine in a profile of its own: it installs and
// replaces the host there).
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "install/host_installer.h"
#include "tools/host_client/host_process.h"
#include "util/file_digest.h"
#include "util/file_ops.h"
#include "util/md5.h"

namespace {

const wchar_t kOrigin[] = L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/";

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
  LARGE_INTEGER f;
  ::QueryPerformanceFrequency(&f);
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return t;
}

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

size_t PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS m = {};
  m.cb = sizeof(m);
  return ::GetProcessMemoryInfo(process, &m, sizeof(m)) ? m.PeakWorkingSetSize : 0;
}

bool Ping(HostProcess* host) {
  std::string reply;
  return host->Send(R"({"action":"host_ping","session_id":1})") && host->Receive(&reply, 60000);
}

void BenchUpdate(const std::wstring& exe, size_t base64_mb) {
  const size_t text_size = base64_mb * 1000 * 1000 / 4 * 4;
  // Random bytes behind the host's own headers: only a Windows program is
  // installed.
  std::string bytes = RandomBytes(text_size / 4 * 3, static_cast<uint32_t>(base64_mb * 7919 + 1));
  std::string headers;
  ReadFileStart(FilePath(exe), 4096, &headers);
  bytes.replace(0, std::min(headers.size(), bytes.size()), headers, 0, std::min(headers.size(), bytes.size()));
  KMD5 md5;
  md5.Update(bytes.data(), bytes.size());
  md5.Finish();
  const std::string request = "{\"action\":\"host_update\",\"session_id\":9,\"version\":\"2.23.0.0\",\"md5\":\"" +
                              std::string(md5.hex()) + "\",\"file_content\":\"" + Base64Encode(bytes) + "\"}";
  HostProcess host;
  if (!host.Start(exe, kOrigin) || !Ping(&host)) {
    std::printf("host_update %3zu MB: host did not start\n", base64_mb);
    return;
  }
  const size_t before = PeakWorkingSet(host.process());
  std::string reply;
  LARGE_INTEGER t0 = Now();
  bool answered = host.Send(request) && host.Receive(&reply, 600000);
  LARGE_INTEGER t1 = Now();
  const size_t peak = PeakWorkingSet(host.process());
  host.CloseInput();
  DWORD code = 0;
  host.Wait(60000, &code);
  FilePath installed;
  HostInstaller().GetInstallPath(&installed);
  bool replaced = FileDigestText(installed) == md5.hex();
  std::printf("host_update %3zu MB Base64 (%5.1f MB decoded): %s in %7.3f s, peak working set %6.1f MB "
              "(%5.1f MB before the request, %.2fx the message size)%s\n",
              base64_mb, bytes.size() / 1e6, answered ? "answered" : "NOT ANSWERED", Seconds(t0, t1),
              peak / 1048576.0, before / 1048576.0, static_cast<double>(peak - before) / request.size(),
              replaced ? "" : " - installed file NOT replaced");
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

void BenchDigest() {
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
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    LARGE_INTEGER t0 = Now();
    FileDigest(file, &hex);
    best = std::min(best, Seconds(t0, Now()));
  }
  std::printf("FileDigest %zu MB: %.3f s, %.0f MB/s (digest %s)\n", size >> 20, best, (size >> 20) / best,
              hex.c_str());
  // run.sh times md5sum on the same file and removes it: a Unix program
  // started from inside Wine cannot be waited for.
  const std::wstring unix_file = UnixPath(file);
  std::printf("digest-file %s %.6f\n", std::string(unix_file.begin(), unix_file.end()).c_str(), best);
}

}  // namespace

int main() {
  const std::wstring exe = QuillentExePath();
  for (size_t mb : {1, 10, 50}) BenchUpdate(exe, mb);
  BenchDigest();
  return 0;
}
