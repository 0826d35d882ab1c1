// A native-messaging peer for quillent.exe, as the browser is: starts the
// program with pipes as its standard handles, writes length-prefixed
// messages to it and reads its replies. Used by the tests, the benchmarks
// and the session tool.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts `exe` with the command-line text `args` (after the program path).
  bool Start(const std::wstring& exe, const std::wstring& args);
  // Writes one frame: the body's length in 4 bytes, then the body.
  bool Send(const std::string& body);
  // Writes raw bytes to the program's standard input.
  bool SendRaw(const void* data, size_t size);
  // The next frame the program wrote, or false when none came in time or
  // its output ended.
  bool Receive(std::string* body, DWORD timeout_ms = 10000);
  // Waits until the program's output has ended; `rest` gets the bytes that
  // were left outside any whole frame. False when the output did not end in
  // time.
  bool OutputLeft(DWORD timeout_ms, std::string* rest);
  // True when no frame arrives within the time.
  bool NothingWithin(DWORD timeout_ms);
  // Closes the program's standard input, as the browser does on leaving.
  void CloseInput();
  // Waits for the program to end; false when it did not in time.
  bool Wait(DWORD timeout_ms, DWORD* exit_code);
  void Kill();
  HANDLE process() const { return process_; }
  DWORD pid() const { return pid_; }

 private:
  void ReadOutput();
  // One read of the program's output; it waits until data comes, the
  // output ends or reading is stopped (the destructor's bounded end).
  bool ReadSome(char* buffer, DWORD size, DWORD* got);

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HANDLE to_child_ = nullptr;
  HANDLE from_child_ = nullptr;
  HANDLE stop_reading_ = nullptr;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::string> frames_;
  std::string partial_;
  bool output_ended_ = false;
};

// The path of quillent.exe under test: QUILLENT_EXE, else beside this program.
std::wstring QuillentExePath();
// Reads a JSON member's text out of a formatted body, "" when absent.
std::string JsonMember(const std::string& body, const char* name);
