// A worker thread that runs one callback, and can be stopped from any thread.
#pragma once

#include <windows.h>

#include "controller/thread_run_callback.h"


class CThreadRun {
 public:
  CThreadRun();
  CThreadRun(const CThreadRun&) = delete;
  CThreadRun& operator=(const CThreadRun&) = delete;
  virtual ~CThreadRun();

  // Starts a worker running callback->OnThreadRun(this, param); a worker
  // still running from an earlier start is stopped first.
  bool Start(IThreadRunCallBack* callback, int param);
  // Terminates the running worker, if any, with exit code 0xABCD.
  void Stop();
  // Waits up to `timeout_ms` for the worker to end by itself (a thread that
  // is terminated may hold the heap's or another lock the rest of the
  // process needs); terminates it only past that. True when it ended by
  // itself or none ran.
  bool StopAfter(DWORD timeout_ms);
  bool IsRunning();

  static constexpr DWORD kStopExitCode = 0xABCD;

 private:
  struct StartRecord {
    CThreadRun* runner;
    int param;
  };
  static void __cdecl ThreadBody(void* record);

  HANDLE thread_ = nullptr;    // the runtime's handle, valid while the body runs
  HANDLE waitable_ = nullptr;  // our own duplicate of it, for waiting on the end
  CRITICAL_SECTION lock_;
  IThreadRunCallBack* callback_ = nullptr;
};
