#include "controller/thread_run.h"

#include <process.h>

CThreadRun::CThreadRun() { ::InitializeCriticalSection(&lock_); }

CThreadRun::~CThreadRun() {
  Stop();
  if (waitable_) ::CloseHandle(waitable_);
  ::DeleteCriticalSection(&lock_);
}

bool CThreadRun::Start(IThreadRunCallBack* callback, int param) {
  ::EnterCriticalSection(&lock_);
  Stop();
  auto* record = new StartRecord{this, param};
  callback_ = callback;
  // _beginthread: the runtime closes the handle when the thread ends; the
  // thread clears our copy first, under the lock.
  if (waitable_) ::CloseHandle(waitable_);
  waitable_ = nullptr;
  uintptr_t handle = _beginthread(ThreadBody, 0, record);
  bool started = handle != 0 && handle != static_cast<uintptr_t>(-1);
  if (started) {
    thread_ = reinterpret_cast<HANDLE>(handle);
    // Still valid here: the new thread waits for this lock before it runs.
    HANDLE self = ::GetCurrentProcess();
    ::DuplicateHandle(self, thread_, self, &waitable_, SYNCHRONIZE, FALSE, 0);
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

bool CThreadRun::StopAfter(DWORD timeout_ms) {
  ::EnterCriticalSection(&lock_);
  HANDLE waitable = nullptr;
  HANDLE self = ::GetCurrentProcess();
  if (waitable_) ::DuplicateHandle(self, waitable_, self, &waitable, SYNCHRONIZE, FALSE, 0);
  bool in_body = thread_ != nullptr;
  ::LeaveCriticalSection(&lock_);
  // Waited for to its very end, past its last frees, not only until it has
  // left the callback; not under the lock, which the worker takes on its way.
  bool ended = waitable ? ::WaitForSingleObject(waitable, timeout_ms) == WAIT_OBJECT_0 : !in_body;
  if (waitable) ::CloseHandle(waitable);
  if (!ended) Stop();
  return ended;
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
  // Start holds the lock until it has its own copy of this thread's handle.
  ::EnterCriticalSection(&runner->lock_);
  ::LeaveCriticalSection(&runner->lock_);
  if (runner->callback_) runner->callback_->OnThreadRun(runner, record->param);
  ::EnterCriticalSection(&runner->lock_);
  runner->thread_ = nullptr;
  ::LeaveCriticalSection(&runner->lock_);
  delete record;
}
