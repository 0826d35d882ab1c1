/*
 * Helps a benchmark that runs as a Windows program under Wine take measurements and print them.
 * Timings come from the performance counter, window counts from Win32 enumeration, and process
 * facts from Linux's /proc, reached through the Z: drive with ordinary Win32 file calls. Samples
 * are reduced to percentiles and written to stdout as pipe-separated RESULT lines. The /proc
 * readers all go through one file helper, and a failed read reaches them as an empty string.
 */
#include "bench/support/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct WindowCount {
  DWORD pid;
  DWORD count;
};

BOOL CALLBACK CountChild(HWND, LPARAM lp) {
  ++reinterpret_cast<WindowCount*>(lp)->count;
  return TRUE;
}

// EnumChildWindows already visits nested descendants, so CountChild need not recurse. Both
// callbacks return TRUE because FALSE would end the enumeration early.
BOOL CALLBACK CountTopLevel(HWND hwnd, LPARAM lp) {
  auto* c = reinterpret_cast<WindowCount*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == c->pid) {
    ++c->count;
    ::EnumChildWindows(hwnd, CountChild, lp);
  }
  return TRUE;
}

}  // namespace

double NowMs() {
  LARGE_INTEGER counter, frequency;
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  // The counter's starting point is arbitrary, so only differences between two calls mean
  // anything.
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

DWORD WindowsOf(DWORD pid) {
  WindowCount c{pid, 0};
  ::EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&c));
  return c.count;
}

// Expects an absolute path: "/tmp/a" becomes "Z:\tmp\a".
std::string WinePathOf(const char* unix_path) {
  std::string path = std::string("Z:") + unix_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

double Samples::Percentile(double percent) const {
  if (values_.empty()) return 0;
  std::vector<double> sorted(values_);
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank, without interpolation: 50 percent of 5 samples gives ceil(2.5) = 3, hence
  // sorted[2]. Rank 0 falls back to the smallest sample, and ranks past the end are held to the
  // largest.
  size_t rank = static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  return sorted[rank ? std::min(rank, sorted.size()) - 1 : 0];
}

namespace {
// Four significant digits without an exponent.
std::string Figure(double value) {
  char text[32];
  double size = std::fabs(value);
  // 56.789 prints as 56.79 and 1234.5 loses its decimals. Below 1 the limit stays at three
  // decimals, so 0.01234 prints as 0.012.
  int decimals = size >= 1000 ? 0 : size >= 100 ? 1 : size >= 10 ? 2 : 3;
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}
}  // namespace

void PrintResult(const char* measure, const char* unit, double quillent_min, double quillent_median,
                 double baseline_min, double baseline_median, const char* goal) {
  // A ratio of 0 means the baseline median was not positive, which also avoids dividing by zero.
  double ratio = baseline_median > 0 ? quillent_median / baseline_median : 0;
  std::printf("RESULT|%s|%s|%s|%s|%s|%s|%.3f|%s\n", measure, unit, Figure(quillent_min).c_str(),
              Figure(quillent_median).c_str(), Figure(baseline_min).c_str(), Figure(baseline_median).c_str(), ratio,
              goal ? goal : "-");
  std::fflush(stdout);
}

void PrintResult(const char* measure, const char* unit, const Samples& quillent, const Samples& baseline,
                 const char* goal) {
  PrintResult(measure, unit, quillent.Min(), quillent.Median(), baseline.Min(), baseline.Median(), goal);
}

void PrintFigure(const char* measure, const char* unit, const Samples& quillent) {
  // Dashes fill the baseline, ratio and goal columns, so the line has as many fields as
  // PrintResult writes.
  std::printf("RESULT|%s|%s|%s|%s|-|-|-|-\n", measure, unit, Figure(quillent.Min()).c_str(),
              Figure(quillent.Median()).c_str());
  std::fflush(stdout);
}

// Reads until no bytes come back, since /proc files report no useful size beforehand. Appending by
// byte count keeps embedded NULs, which the cmdline and environ parsing depend on.
std::string ReadSmallFile(const std::string& path) {
  HANDLE f = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buf[4096];
  DWORD got = 0;
  while (::ReadFile(f, buf, sizeof(buf), &got, nullptr) && got) text.append(buf, got);
  ::CloseHandle(f);
  return text;
}

// Unix processes whose command line begins with the program's path `exe`
// (Wine puts the Windows program's path there).
std::set<int> UnixProcessesOf(const std::string& exe) {
  std::set<int> pids;
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA("Z:\\proc\\*", &found);
  if (find == INVALID_HANDLE_VALUE) return pids;
  do {
    int pid = std::atoi(found.cFileName);
    // Skips names that aren't process numbers; continue in a do-while still evaluates the
    // condition, so the search advances.
    if (pid <= 0) continue;
    const std::string command = ReadSmallFile("Z:\\proc\\" + std::to_string(pid) + "\\cmdline");
    // Arguments in cmdline are NUL-terminated, so a NUL right after the prefix proves the whole
    // first argument matched, not just the start of a longer path.
    if (command.size() > exe.size() && command[exe.size()] == '\0' &&
        ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, command.c_str(), static_cast<int>(exe.size()),
                         exe.c_str(), static_cast<int>(exe.size())) == CSTR_EQUAL) {
      pids.insert(pid);
    }
  } while (::FindNextFileA(find, &found));
  ::FindClose(find);
  return pids;
}

// A "VmRSS"-like line of /proc/PID/status, in bytes; 0 when unreadable.
double StatusBytes(int pid, const char* field) {
  std::string status = ReadSmallFile("Z:\\proc\\" + std::to_string(pid) + "\\status");
  size_t at = status.find(std::string(field) + ":");
  // The kernel gives these values in kB: "VmRSS: 2048 kB" yields 2097152.
  return at == std::string::npos ? 0 : std::atof(status.c_str() + at + std::strlen(field) + 1) * 1024.0;
}

// Finds the wineserver whose environment holds the same WINEPREFIX as this process, since several
// prefixes may each run one. Returns 0 when none is found.
int WineServerPid() {
  char prefix[MAX_PATH] = {};
  if (!::GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH)) return 0;
  const std::string wanted = std::string("WINEPREFIX=") + prefix;
  WIN32_FIND_DATAA found;
  HANDLE find = ::FindFirstFileA("Z:\\proc\\*", &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int server = 0;
  do {
    int pid = std::atoi(found.cFileName);
    if (pid <= 0) continue;
    const std::string dir = "Z:\\proc\\" + std::to_string(pid);
    std::string comm = ReadSmallFile(dir + "\\comm");
    // Comparing only ten characters ignores the newline that ends comm.
    if (comm.compare(0, 10, "wineserver") != 0) continue;
    std::string env = ReadSmallFile(dir + "\\environ");
    // Steps through NUL-separated entries; comparing whole entries keeps a prefix from matching a
    // longer path that starts the same way.
    for (size_t at = 0; at < env.size(); at += std::strlen(env.c_str() + at) + 1)
      if (wanted == env.c_str() + at) server = pid;
  } while (!server && ::FindNextFileA(find, &found));
  ::FindClose(find);
  return server;
}
