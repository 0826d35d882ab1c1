// A plain synchronous native-messaging client, the least a browser can do:
// one blocking write of the frame, blocking reads of the answer, no reader
// thread. Used to time round trips without timing the client. Any thread.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "util/scoped_handle.h"

// Length-prefixed frames over a pair of synchronous handles.
class FramedPipe {
 public:
  FramedPipe() = default;
  FramedPipe(HANDLE read, HANDLE write) : read_(read), write_(write) {}
  bool Send(const std::string& body);
  bool Receive(std::string* body);
  // Send, then the next frame.
  bool Call(const std::string& request, std::string* reply) { return Send(request) && Receive(reply); }
  void Reset(HANDLE read, HANDLE write) {
    read_ = read;
    write_ = write;
  }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

// Kills a process when a call into it takes longer than its bound, so that
// no blocking read of ours waits without one: the broken pipe ends the read.
class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  void Watch(HANDLE process, DWORD bound_ms);
  // Brackets one call.
  void Begin() { started_ = ::GetTickCount(); busy_ = 1; }
  void End() { busy_ = 0; }
  bool fired() const { return fired_ != 0; }

 private:
  HANDLE process_ = nullptr;
  DWORD bound_ms_ = 0;
  volatile DWORD started_ = 0;
  volatile LONG busy_ = 0;
  volatile LONG fired_ = 0;
  ScopedHandle stop_;
  std::thread thread_;
};

// A host program started with anonymous (synchronous) pipes as its standard
// input and output.
class SyncHost {
 public:
  SyncHost() = default;
  ~SyncHost();
  SyncHost(const SyncHost&) = delete;
  SyncHost& operator=(const SyncHost&) = delete;
  bool Start(const std::wstring& exe, const std::wstring& args, DWORD bound_ms = 30000);
  bool Send(const std::string& body);
  bool Receive(std::string* body);
  bool Call(const std::string& request, std::string* reply);
  // Closes its input and waits (bounded) for it to end.
  void Stop();
  HANDLE process() const { return process_.get(); }
  DWORD pid() const { return pid_; }
  Watchdog& watchdog() { return watchdog_; }

 private:
  ScopedHandle process_;
  DWORD pid_ = 0;
  ScopedHandle to_child_;
  ScopedHandle from_child_;
  FramedPipe pipe_;
  Watchdog watchdog_;
};
