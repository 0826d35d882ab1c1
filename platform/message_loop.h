// The UI thread's message loop with message filters and idle handlers, and
// the application module that keeps one loop per thread.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <vector>

class CMessageFilter {
 public:
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;

 protected:
  ~CMessageFilter() = default;
};

class CIdleHandler {
 public:
  virtual BOOL OnIdle() = 0;

 protected:
  ~CIdleHandler() = default;
};

class CMessageLoop {
 public:
  virtual ~CMessageLoop() = default;

  BOOL AddMessageFilter(CMessageFilter* filter);
  BOOL RemoveMessageFilter(CMessageFilter* filter);
  BOOL AddIdleHandler(CIdleHandler* handler);
  BOOL RemoveIdleHandler(CIdleHandler* handler);

  // Runs until WM_QUIT and returns its exit code.
  int Run();

  // Offers the message to the filters, most recently registered first.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Runs the idle handlers; false when none asked to be called again. The
  // loop runs them once per idle period whatever they answer.
  virtual BOOL OnIdle(int idle_count);

  // Messages after which idle handlers run again: all but mouse moves,
  // non-client mouse moves, paint and the system timer.
  static BOOL IsIdleMessage(const MSG* msg);

 private:
  std::vector<CMessageFilter*> filters_;
  std::vector<CIdleHandler*> idle_handlers_;
  MSG msg_ = {};
};

class CAppModule {
 public:
  HRESULT Init(HINSTANCE instance);
  void Term();

  HINSTANCE GetModuleInstance() const { return instance_; }
  DWORD GetMainThreadId() const { return main_thread_; }

  BOOL AddMessageLoop(CMessageLoop* loop);
  BOOL RemoveMessageLoop();
  CMessageLoop* GetMessageLoop(DWORD thread_id = ::GetCurrentThreadId()) const;

 private:
  HINSTANCE instance_ = nullptr;
  DWORD main_thread_ = 0;
  mutable std::mutex lock_;
  std::map<DWORD, CMessageLoop*> loops_;
};

// The process's application module.
CAppModule& AppModule();
