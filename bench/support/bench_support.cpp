/*
 * Times the benchmarks, counts a process's windows, ranks samples and prints the measures. NowMs
 * readings are meant to be subtracted from each other. Samples keeps values in arrival order and
 * sorts a copy on each Percentile call, which Min and Median go through. The printing functions
 * turn those figures into '|'-separated RESULT lines.
 */
#include "bench/support/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct WindowCount {
  DWORD pid;
  DWORD count;
};

// EnumChildWindows also visits grandchildren, so one call per top-level window reaches the whole
// tree and this callback needs no recursion.
BOOL CALLBACK CountChild(HWND, LPARAM lp) {
  ++reinterpret_cast<WindowCount*>(lp)->count;
  return TRUE;
}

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
  // Converted to double before the multiplication, so that counter * 1000 cannot overflow 64 bits.
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

DWORD WindowsOf(DWORD pid) {
  WindowCount c{pid, 0};
  ::EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&c));
  return c.count;
}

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
  // With 7 samples, 50 percent gives ceil(3.5) = 4, the fourth smallest. With 4 samples it gives
  // rank 2: the lower middle value, not an average.
  size_t rank = static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  // Rank is 1-based. Rank 0, from 0 percent, takes the smallest value, and a rank beyond the count
  // takes the largest.
  return sorted[rank ? std::min(rank, sorted.size()) - 1 : 0];
}

namespace {
// Four significant digits without an exponent.
std::string Figure(double value) {
  char text[32];
  double size = std::fabs(value);
  // 123.46 prints as 123.5 and 12.346 as 12.35. Below 1 there are still three decimals, so 0.01234
  // prints as 0.012.
  int decimals = size >= 1000 ? 0 : size >= 100 ? 1 : size >= 10 ? 2 : 3;
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}
}  // namespace

void PrintResult(const char* measure, const char* unit, double quillent_min, double quillent_median,
                 double baseline_min, double baseline_median, const char* goal) {
  // A baseline without samples has median 0 and gives ratio 0 instead of a division by zero.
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
  std::printf("RESULT|%s|%s|%s|%s|-|-|-|-\n", measure, unit, Figure(quillent.Min()).c_str(),
              Figure(quillent.Median()).c_str());
  std::fflush(stdout);
}
