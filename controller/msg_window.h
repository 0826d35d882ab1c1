// The UI thread's hidden message-only window: it runs tasks sent from other
// threads and owns the UI thread's message loop.
#pragma once

#include "controller/task.h"
#include "platform/window.h"

class CMsgWindow : public CWindowImpl<CMsgWindow, CWindow, CControlWinTraits> {
 public:
  static CMsgWindow* Instance();

  BEGIN_MSG_MAP(CMsgWindow)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_RUN_TASK, OnRunTask)
  END_MSG_MAP()

  // Creates the window, registers the thread's message loop, starts the
  // reader thread and runs the loop until WM_QUIT. False when the window
  // could not be created (then nothing else happens).
  bool Run();

  void RunSync(const Task& task) { ::RunSync(m_hWnd, task); }
  bool RunAsync(const Task& task) { return ::RunAsync(m_hWnd, task); }

  // Creates the message-only window on the calling thread.
  bool CreateMessageWindow();

 private:
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnRunTask(UINT, WPARAM wp, LPARAM lp, BOOL&) {
    HandleRunTask(wp, lp);
    return 0;
  }
};
