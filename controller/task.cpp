/*
 * Carries a callable to a window's own thread inside one message, whose wParam tells the handler
 * who owns the callable. The blocking path lends the caller's object, while the posting path gives
 * away a heap copy.
 */
#include "controller/task.h"

#include "util/out_of_memory.h"

void RunSync(HWND window, const Task& task) {
  if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId()) {
    task();
    return;
  }
  ::SendMessageW(window, WM_RUN_TASK, kRunTaskBorrowed, reinterpret_cast<LPARAM>(&task));
}

bool RunAsync(HWND window, const Task& task) {
  auto* copy = new Task(task);
  if (!::PostMessageW(window, WM_RUN_TASK, kRunTaskOwned, reinterpret_cast<LPARAM>(copy))) {
    // With no message queued, HandleRunTask will never free the copy.
    delete copy;
    return false;
  }
  return true;
}

void HandleRunTask(WPARAM wp, LPARAM lp) {
  // A task that runs out of memory ends there; nothing leaves the window
  // procedure.
  if (wp == kRunTaskBorrowed) {
    const Task* task = reinterpret_cast<const Task*>(lp);
    if (task && *task) RunWithinMemory(*task);
  } else if (wp == kRunTaskOwned) {
    Task* task = reinterpret_cast<Task*>(lp);
    if (task && *task) RunWithinMemory(*task);
    delete task;
  }
}
