#include "controller/task.h"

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
    delete copy;
    return false;
  }
  return true;
}

void HandleRunTask(WPARAM wp, LPARAM lp) {
  if (wp == kRunTaskBorrowed) {
    const Task* task = reinterpret_cast<const Task*>(lp);
    if (task && *task) (*task)();
  } else if (wp == kRunTaskOwned) {
    Task* task = reinterpret_cast<Task*>(lp);
    if (task && *task) (*task)();
    delete task;
  }
}
