// The UI thread's message loop: filters, idle handlers, and its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message_loop.h"

namespace {

std::vector<std::string> g_log;

class Filter : public CMessageFilter {
 public:
  Filter(const char* name, UINT consumes) : name_(name), consumes_(consumes) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message < WM_USER) return FALSE;
    g_log.push_back(name_ + ":" + std::to_string(msg->message - WM_USER));
    return msg->message == consumes_;
  }

 private:
  std::string name_;
  UINT consumes_;
};

// Each idle run notes itself and posts the next step, so the test sees
// exactly after which messages the loop went idle.
class ScriptedIdle : public CIdleHandler {
 public:
  BOOL OnIdle() override {
    g_log.push_back("idle");
    DWORD self = ::GetCurrentThreadId();
    switch (runs_++) {
      case 0:
        ::PostThreadMessageW(self, WM_USER + 1, 0, 0);  // consumed by the newer filter
        break;
      case 1:
        ::PostThreadMessageW(self, WM_USER + 2, 0, 0);  // offered to both
        break;
      case 2:
        // A mouse move does not make the loop idle again; the timer does.
        ::PostThreadMessageW(self, WM_MOUSEMOVE, 0, 0);
        ::SetTimer(nullptr, 0, 100, nullptr);
        break;
      default:
        ::PostQuitMessage(5);
    }
    return FALSE;
  }

 private:
  int runs_ = 0;
};

TEST(MessageLoop, FiltersMostRecentFirstAndIdleAfterNonIdleMessages) {
  g_log.clear();
  CMessageLoop loop;
  Filter first("first", 0), second("second", WM_USER + 1);
  ScriptedIdle idle;
  loop.AddMessageFilter(&first);
  loop.AddMessageFilter(&second);
  loop.AddIdleHandler(&idle);
  EXPECT_EQ(loop.Run(), 5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"idle", "second:1", "idle", "second:2", "first:2", "idle", "idle"}));
}

// Always asks to be called again, as a handler with more to do would.
class EagerIdle : public CIdleHandler {
 public:
  BOOL OnIdle() override {
    ++runs;
    return TRUE;
  }
  int runs = 0;
};

// Ends the loop at the third timer message.
class TimerCount : public CMessageFilter {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_TIMER && ++timers == 3) ::PostQuitMessage(0);
    return msg->message == WM_TIMER;
  }
  int timers = 0;
};

TEST(MessageLoop, IdleHandlersRunOncePerIdlePeriodWhateverTheyAnswer) {
  CMessageLoop loop;
  EagerIdle idle;
  TimerCount count;
  loop.AddIdleHandler(&idle);
  loop.AddMessageFilter(&count);
  UINT_PTR timer = ::SetTimer(nullptr, 0, 50, nullptr);
  ASSERT_NE(timer, 0u);
  loop.Run();
  ::KillTimer(nullptr, timer);
  // Idle when the loop starts and after each timer message but the last,
  // which ends the loop.
  EXPECT_GE(idle.runs, 1);
  EXPECT_LE(idle.runs, count.timers) << "the idle handler was run again and again while the queue was empty";
}

// Counts what it is offered; the loop ends when `quit_on` comes.
class WindowFilter : public CMessageFilter {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_USER + 9) ++offered;
    if (msg->message == WM_USER + 10) ::PostQuitMessage(0);
    return FALSE;
  }
  int offered = 0;
};

HWND MakeWindow(HWND parent) {
  return ::CreateWindowExW(0, L"STATIC", L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr, nullptr,
                           nullptr);
}

// A frame's filter takes only its own window's messages: however many frames
// there are, a message is offered to one of them (and to the filters for
// every message), so that its cost does not grow with the frames.
TEST(MessageLoop, AWindowsFilterIsOfferedOnlyWhatItsWindowHolds) {
  constexpr int kFrames = 50;
  CMessageLoop loop;
  std::vector<HWND> frames;
  std::vector<WindowFilter> filters(kFrames);
  WindowFilter every;
  loop.AddMessageFilter(&every);
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back(MakeWindow(nullptr));
    ASSERT_TRUE(frames.back());
    EXPECT_TRUE(loop.AddMessageFilter(&filters[i], frames.back()));
  }
  HWND page = MakeWindow(MakeWindow(frames[7]));  // two levels down in the eighth frame
  HWND outside = MakeWindow(nullptr);
  ASSERT_TRUE(page && outside);
  ::PostMessageW(page, WM_USER + 9, 0, 0);
  ::PostMessageW(frames[3], WM_USER + 9, 0, 0);
  ::PostMessageW(outside, WM_USER + 9, 0, 0);
  ::PostThreadMessageW(::GetCurrentThreadId(), WM_USER + 9, 0, 0);
  EXPECT_TRUE(loop.RemoveMessageFilter(&filters[20]));
  ::PostMessageW(frames[20], WM_USER + 9, 0, 0);  // its filter is gone
  ::PostThreadMessageW(::GetCurrentThreadId(), WM_USER + 10, 0, 0);
  loop.Run();
  EXPECT_EQ(every.offered, 5);
  for (int i = 0; i < kFrames; ++i)
    EXPECT_EQ(filters[i].offered, i == 7 || i == 3 ? 1 : 0) << "the filter of window " << i;
  ::DestroyWindow(outside);
  for (HWND frame : frames) ::DestroyWindow(frame);
}

TEST(MessageLoop, IdleMessages) {
  MSG msg = {};
  for (UINT m : {UINT{WM_MOUSEMOVE}, UINT{WM_NCMOUSEMOVE}, UINT{WM_PAINT}, UINT{0x0118}}) {
    msg.message = m;
    EXPECT_FALSE(CMessageLoop::IsIdleMessage(&msg)) << m;
  }
  msg.message = WM_KEYDOWN;
  EXPECT_TRUE(CMessageLoop::IsIdleMessage(&msg));
}

TEST(AppModule, KeepsOneLoopPerThread) {
  CAppModule module;
  module.Init(::GetModuleHandleW(nullptr));
  CMessageLoop a;
  EXPECT_TRUE(module.AddMessageLoop(&a));
  EXPECT_EQ(module.GetMessageLoop(), &a);
  EXPECT_EQ(module.GetMessageLoop(::GetCurrentThreadId() + 1), nullptr);
  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_EQ(module.GetMessageLoop(), nullptr);
}

}  // namespace
