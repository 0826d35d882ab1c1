// A stand-in for the system's rundll32.exe: records its command line
// (FAKE_RUNDLL32_LOG) and ends.
#include <windows.h>

#include "fake_records.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  AppendRecord(FAKE_RUNDLL32_LOG, Narrow(::GetCommandLineW()) + "\t" + std::to_string(show));
  return 0;
}
