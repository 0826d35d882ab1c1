// A stand-in for the system's F12\F12AppFrame.dll: its "AttachTools" export
// records the argument text it got and its process's command line
// (FAKE_ATTACHTOOLS_LOG: "<argument>\t<command line>").
#include <windows.h>

#include "fake_records.h"

extern "C" __declspec(dllexport) void CALLBACK AttachTools(HWND, HINSTANCE, LPSTR text, int show) {
  AppendRecord(FAKE_ATTACHTOOLS_LOG, std::string(text ? text : "(null)") + "\t" +
                                         Narrow(::GetCommandLineW()) + "\t" + std::to_string(show));
}
