// Small pieces the benchmarks share.
#pragma once

#include <windows.h>

#include <set>
#include <string>

// A steady clock in milliseconds.
double NowMs();
// Top-level and child windows of a process (the USER objects its frames make).
DWORD WindowsOf(DWORD pid);
// A path of the build tree as Wine's Z: drive shows it.
std::string WinePathOf(const char* unix_path);

// The Unix side of Wine's processes, read through the Z: drive's /proc.
std::string ReadSmallFile(const std::string& path);
// Unix processes whose command line begins with the program's path `exe`
// (Wine puts the Windows program's path there).
std::set<int> UnixProcessesOf(const std::string& exe);
// A "VmRSS"-like line of /proc/PID/status, in bytes; 0 when unreadable.
double StatusBytes(int pid, const char* field);
// The wineserver of this process's prefix; 0 when it cannot be found.
int WineServerPid();

#include <vector>

// The figures of one side of a measure, in the order they were taken.
class Samples {
 public:
  void Add(double value) { values_.push_back(value); }
  size_t size() const { return values_.size(); }
  double Min() const { return Percentile(0); }
  double Median() const { return Percentile(50); }
  // The value below which `percent` of the samples lie (nearest rank).
  double Percentile(double percent) const;

 private:
  std::vector<double> values_;
};

// One line per measure, the format bench/run.sh makes its table from:
// RESULT|bench/measure|unit|quillent min|quillent median|baseline min|baseline median|ratio of medians|goal
// `goal` is the wanted ratio ("<= 1.3") or null for none.
void PrintResult(const char* measure, const char* unit, double quillent_min, double quillent_median,
                 double baseline_min, double baseline_median, const char* goal);
void PrintResult(const char* measure, const char* unit, const Samples& quillent, const Samples& baseline,
                 const char* goal);
// A measure without a baseline: "-" in the baseline and ratio fields.
void PrintFigure(const char* measure, const char* unit, const Samples& quillent);
