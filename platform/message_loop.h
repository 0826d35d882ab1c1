// The UI thread's message loop with message filters and idle handlers, and
// the application module that keeps one loop per thread.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <unordered_map>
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

  // With `window` the filter is offered only the messages of that window and
  // its descendants, found once per message however many such filters there
  // are (a frame's filter: its cost must not grow with the frames). Those
  // windows are never inside one another. Without, every message.
  BOOL AddMessageFilter(CMessageFilter* filter, HWND window = nullptr);
  BOOL RemoveMessageFilter(CMessageFilter* filter);
  BOOL AddIdleHandler(CIdleHandler* handler);
  BOOL RemoveIdleHandler(CIdleHandler* handler);

  // Runs until WM_QUIT and returns its exit code.
  int Run();

  // Offers the message to the filters, most recently registered first: to
  // those for every message, and to the one whose window holds it.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Runs the idle handlers; false when none asked to be called again. The
  // loop runs them once per idle period whatever they answer.
  virtual BOOL OnIdle(int idle_count);

  // Messages after which idle handlers run again: all but mouse moves,
  // non-client mouse moves, paint and the system timer.
  static BOOL IsIdleMessage(const MSG* msg);

 private:
  struct Filter {
    CMessageFilter* filter;
    HWND window;  // null: every message
  };
  // The filter of the window that is `window` or holds it, or null.
  CMessageFilter* FilterHolding(HWND window) const;

  std::vector<Filter> filters_;
  std::unordered_map<HWND, CMessageFilter*> by_window_;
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
