// Carrying work to a window's thread: WM_RUN_TASK with a Task, waiting
// (RunSync) or not (RunAsync). Understood by the message window and by the
// frame windows.
#pragma once

#include <windows.h>

#include <functional>

using Task = std::function<void()>;

constexpr UINT WM_RUN_TASK = WM_USER + 1000;
constexpr WPARAM kRunTaskBorrowed = 1;  // lParam: a Task that belongs to the sender
constexpr WPARAM kRunTaskOwned = 2;     // lParam: a heap Task that belongs to the message

// Runs the task on the window's thread and returns once it has run; on the
// window's own thread it runs at once.
void RunSync(HWND window, const Task& task);
// Posts a heap copy of the task to the window; false (and the task never
// runs) when the post fails.
bool RunAsync(HWND window, const Task& task);
// The WM_RUN_TASK handling shared by every window that understands it.
void HandleRunTask(WPARAM wp, LPARAM lp);
