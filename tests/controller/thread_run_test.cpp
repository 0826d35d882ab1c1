// Carrying work between threads: the worker runner, and tasks run on a
// window's thread waiting or not.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "controller/msg_window.h"
#include "controller/task.h"
#include "controller/thread_run.h"

namespace {

// A window that understands tasks and notes a private message, so that the
// order of tasks and other messages can be seen.
class TaskWindow : public CWindowImpl<TaskWindow, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  // Notes carry a number in wParam, so two posted ones can be told apart: wParam 1 is logged as
  // "note1".
  static constexpr UINT kNote = WM_USER + 5;
  std::vector<std::string> seen;

  BEGIN_MSG_MAP(TaskWindow)
    MESSAGE_HANDLER(WM_RUN_TASK, OnRunTask)
    MESSAGE_HANDLER(kNote, OnNote)
  END_MSG_MAP()

 private:
  // Both parameters are passed on as they came. wParam tells HandleRunTask how the task was sent,
  // and a value it does not know must leave the task unrun.
  LRESULT OnRunTask(UINT, WPARAM wp, LPARAM lp, BOOL&) {
    HandleRunTask(wp, lp);
    return 0;
  }
  LRESULT OnNote(UINT, WPARAM wp, LPARAM, BOOL&) {
    seen.push_back("note" + std::to_string(wp));
    return 0;
  }
};

// Empties the calling thread's queue and returns without waiting, so a test decides exactly when
// posted tasks may run.
void Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
}

// The window is created on the test's own thread, which makes that the window thread: posted tasks
// run only when the test pumps.
class Tasks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.Create(nullptr)); }
  void TearDown() override { window_.DestroyWindow(); }
  TaskWindow window_;
};

TEST_F(Tasks, RunSyncFromAnotherThreadRunsOnTheWindowThreadAndWaits) {
  DWORD ui_thread = ::GetCurrentThreadId();
  DWORD ran_on = 0;
  bool ran_before_return = false;
  std::atomic<bool> done{false};
  HWND window = window_.m_hWnd;
  std::thread worker([&] {
    RunSync(window, [&] { ran_on = ::GetCurrentThreadId(); });
    // ran_on is a plain variable written on the window thread. Reading it here is in order only
    // because RunSync returns after the task has run.
    ran_before_return = ran_on != 0;
    done = true;
  });
  // The worker's SendMessage is served while this thread pumps.
  for (int i = 0; i < 3000 && !done; ++i) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Pump();
  }
  // Joining before the loop would block the very thread that has to run the worker's task.
  worker.join();
  EXPECT_EQ(ran_on, ui_thread);
  EXPECT_TRUE(ran_before_return);
}

TEST_F(Tasks, RunSyncOnTheWindowThreadRunsAtOnce) {
  bool ran = false;
  // Nothing pumps in this test, so a task that was merely posted would leave ran false.
  RunSync(window_.m_hWnd, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(Tasks, RunAsyncRunsAfterQueuedMessagesAndIsDeletedAfterwards) {
  // The lambda captures the pointer by value, so the use count shows how many copies of the task
  // are alive.
  auto token = std::make_shared<int>(0);
  ::PostMessageW(window_.m_hWnd, TaskWindow::kNote, 1, 0);
  ASSERT_TRUE(RunAsync(window_.m_hWnd, [this, token] { window_.seen.push_back("task"); }));
  ::PostMessageW(window_.m_hWnd, TaskWindow::kNote, 2, 0);
  EXPECT_EQ(token.use_count(), 2);  // the queued copy holds it
  Pump();
  EXPECT_EQ(window_.seen, (std::vector<std::string>{"note1", "task", "note2"}));
  EXPECT_EQ(token.use_count(), 1);  // the copy was deleted after it ran
}

TEST_F(Tasks, FailedPostRunsNothingAndUnknownWParamIsIgnored) {
  bool ran = false;
  // The handle belongs to no window, so the post fails and the caller has to learn of it.
  EXPECT_FALSE(RunAsync(reinterpret_cast<HWND>(0x1234), [&] { ran = true; }));
  Task task = [&] { ran = true; };
  ::SendMessageW(window_.m_hWnd, WM_RUN_TASK, 3, reinterpret_cast<LPARAM>(&task));
  Pump();
  EXPECT_FALSE(ran);
}

TEST(MsgWindow, IsMessageOnlyAndRunsTasks) {
  CMsgWindow* window = CMsgWindow::Instance();
  ASSERT_TRUE(window->CreateMessageWindow());
  wchar_t cls[128] = {};
  ::GetClassNameW(window->m_hWnd, cls, 128);
  // A search under HWND_MESSAGE finds message-only windows, so a match proves the kind of window.
  EXPECT_EQ(::FindWindowExW(HWND_MESSAGE, nullptr, cls, nullptr), window->m_hWnd);
  bool ran = false;
  window->RunAsync([&] { ran = true; });
  Pump();
  EXPECT_TRUE(ran);
}

// Blocks until the test lets it go, and hands out its own thread handle.
class Blocker : public IThreadRunCallBack {
 public:
  // release_ is a manual-reset event and stays set for later waits. started_ resets itself after
  // one wait, so a second WaitStarted waits for the second worker.
  Blocker() : release_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), started_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Blocker() {
    ::CloseHandle(release_);
    ::CloseHandle(started_);
  }
  void OnThreadRun(CThreadRun*, int param) override {
    HANDLE self = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    // Stored before started_ is set, so the test may read both vectors once WaitStarted has
    // returned. The handle is a duplicate because GetCurrentThread gives a pseudo-handle that
    // means whichever thread uses it.
    threads.push_back(self);
    params.push_back(param);
    ::SetEvent(started_);
    ::WaitForSingleObject(release_, INFINITE);
  }
  void WaitStarted() { ASSERT_EQ(::WaitForSingleObject(started_, 30000), WAIT_OBJECT_0); }
  void Release() { ::SetEvent(release_); }
  // Waits for the thread first, because a running thread has no final exit code yet.
  DWORD ExitCodeOf(size_t i) {
    ::WaitForSingleObject(threads[i], 30000);
    DWORD code = 0;
    ::GetExitCodeThread(threads[i], &code);
    return code;
  }
  std::vector<HANDLE> threads;
  std::vector<int> params;

 private:
  HANDLE release_;
  HANDLE started_;
};

TEST(ThreadRun, StartWhileRunningTerminatesTheEarlierWorker) {
  Blocker blocker;
  CThreadRun runner;
  ASSERT_TRUE(runner.Start(&blocker, 7));
  blocker.WaitStarted();
  // release_ is not set in this test, so the first worker can end only by being terminated.
  ASSERT_TRUE(runner.Start(&blocker, 8));
  blocker.WaitStarted();
  EXPECT_EQ(blocker.ExitCodeOf(0), CThreadRun::kStopExitCode);
  EXPECT_EQ(blocker.params, (std::vector<int>{7, 8}));
  runner.Stop();
  EXPECT_EQ(blocker.ExitCodeOf(1), CThreadRun::kStopExitCode);
  EXPECT_FALSE(runner.IsRunning());
}

TEST(ThreadRun, AWorkerThatReturnsClearsItsHandle) {
  Blocker blocker;
  CThreadRun runner;
  ASSERT_TRUE(runner.Start(&blocker, 1));
  blocker.WaitStarted();
  EXPECT_TRUE(runner.IsRunning());
  blocker.Release();
  EXPECT_NE(blocker.ExitCodeOf(0), CThreadRun::kStopExitCode);
  for (int i = 0; i < 3000 && runner.IsRunning(); ++i) ::Sleep(10);
  EXPECT_FALSE(runner.IsRunning());
  runner.Stop();  // nothing to stop: no harm
}

TEST(ThreadRun, DestructorStopsTheWorker) {
  // Declared outside the inner scope so that it outlives the runner and its worker.
  Blocker blocker;
  {
    CThreadRun runner;
    ASSERT_TRUE(runner.Start(&blocker, 1));
    blocker.WaitStarted();
  }
  EXPECT_EQ(blocker.ExitCodeOf(0), CThreadRun::kStopExitCode);
}

TEST(ThreadRun, StopAfterWaitsForAWorkerThatEndsAndTerminatesOnlyPastTheBound) {
  Blocker blocker;
  CThreadRun runner;
  ASSERT_TRUE(runner.Start(&blocker, 1));
  blocker.WaitStarted();
  std::thread releaser([&blocker] {
    ::Sleep(200);
    blocker.Release();
  });
  EXPECT_TRUE(runner.StopAfter(20000)) << "the worker ended by itself within the bound";
  releaser.join();
  EXPECT_NE(blocker.ExitCodeOf(0), CThreadRun::kStopExitCode);
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_TRUE(runner.StopAfter(0)) << "nothing runs";

  // A fresh Blocker is needed: the first one's release event is still set, and a worker using it
  // would return at once.
  Blocker stuck;
  ASSERT_TRUE(runner.Start(&stuck, 2));
  stuck.WaitStarted();
  EXPECT_FALSE(runner.StopAfter(100));
  EXPECT_EQ(stuck.ExitCodeOf(0), CThreadRun::kStopExitCode);
  EXPECT_FALSE(runner.IsRunning());
}

}  // namespace
