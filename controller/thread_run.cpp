#include "controller/thread_run.h"

#include <process.h>

CThreadRun::CThreadRun() { ::InitializeCriticalSection(&lock_); }

CThreadRun::~CThreadRun() {
  Stop();
  ::DeleteCriticalSection(&lock_);
}

bool CThreadRun::Start(IThreadRunCallBack* callback, int param) {
  ::EnterCriticalSection(&lock_);
  Stop();
  auto* record = new StartRecord{this, param};
  callback_ = callback;
  // _beginthread: the runtime closes the handle when the thread ends; the
  // thread clears our copy first, under the lock.
  uintptr_t handle = _beginthread(ThreadBody, 0, record);
  bool started = handle != 0 && handle != static_cast<uintptr_t>(-1);
  if (started) {
    thread_ = reinterpret_cast<HANDLE>(handle);
  } else {
    delete record;
  }
  ::LeaveCriticalSection(&lock_);
  return started;
}

void CThreadRun::Stop() {
  ::EnterCriticalSection(&lock_);
  if (thread_) {
    ::TerminateThread(thread_, kStopExitCode);
    thread_ = nullptr;
  }
  ::LeaveCriticalSection(&lock_);
}

bool CThreadRun::IsRunning() {
  ::EnterCriticalSection(&lock_);
  bool running = thread_ != nullptr;
  ::LeaveCriticalSection(&lock_);
  return running;
}

void __cdecl CThreadRun::ThreadBody(void* arg) {
  auto* record = static_cast<StartRecord*>(arg);
  CThreadRun* runner = record->runner;
  if (runner->callback_) runner->callback_->OnThreadRun(runner, record->param);
  ::EnterCriticalSection(&runner->lock_);
  runner->thread_ = nullptr;
  ::LeaveCriticalSection(&runner->lock_);
  delete record;
}
