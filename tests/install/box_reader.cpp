// Starts a program, waits for the message box it shows, prints the box's
// caption and text, presses OK and prints the program's exit code: what a
// person starting the installer by hand sees.
//   install_box_reader.exe PROGRAM [ARGUMENTS]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dialogs.h"
#include "util/utf8.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: install_box_reader PROGRAM [ARGUMENTS]\n");
    return 2;
  }
  std::wstring cmd = L"\"" + std::wstring(argv[1]) + L"\"";
  for (int i = 2; i < argc; ++i) cmd += L" " + std::wstring(argv[i]);
  std::vector<wchar_t> buf(cmd.begin(), cmd.end());
  buf.push_back(0);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!::CreateProcessW(argv[1], buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start the program (error %lu)\n", ::GetLastError());
    return 2;
  }
  ::CloseHandle(pi.hThread);
  MessageBoxSeen box;
  int result = 0;
  if (WaitForMessageBox(pi.dwProcessId, 60000, &box)) {
    std::printf("message box caption: %s\nmessage box text:    %s\n", WideToUtf8(box.caption).c_str(),
                WideToUtf8(box.text).c_str());
    PressOk(box.window);
  } else {
    std::printf("no message box appeared\n");
    result = 1;
  }
  DWORD code = 0;
  if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0 && ::GetExitCodeProcess(pi.hProcess, &code)) {
    std::printf("exit code:           %lu\n", code);
  } else {
    std::printf("the program did not end\n");
    ::TerminateProcess(pi.hProcess, 1);
    result = 1;
  }
  std::fflush(stdout);
  ::CloseHandle(pi.hProcess);
  return result;
}
