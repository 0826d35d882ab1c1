#include "platform/message_loop.h"

#include <algorithm>

namespace {
constexpr UINT kSystemTimer = 0x0118;

template <class T>
BOOL AddUnique(std::vector<T*>& list, T* item) {
  // Refusing null here lets the walks below call through each entry unchecked.
  if (!item || std::find(list.begin(), list.end(), item) != list.end()) return FALSE;
  list.push_back(item);
  return TRUE;
}

template <class T>
BOOL Remove(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return FALSE;
  list.erase(it);
  return TRUE;
}
}  // namespace

BOOL CMessageLoop::AddMessageFilter(CMessageFilter* filter, HWND window) {
  if (!filter) return FALSE;
  for (const Filter& f : filters_)
    if (f.filter == filter) return FALSE;
  if (window && !by_window_.emplace(window, filter).second) return FALSE;
  filters_.push_back({filter, window});
  return TRUE;
}

BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* filter) {
  for (auto it = filters_.begin(); it != filters_.end(); ++it) {
    if (it->filter != filter) continue;
    if (it->window) by_window_.erase(it->window);
    filters_.erase(it);
    return TRUE;
  }
  return FALSE;
}
BOOL CMessageLoop::AddIdleHandler(CIdleHandler* handler) { return AddUnique(idle_handlers_, handler); }
BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* handler) { return Remove(idle_handlers_, handler); }

CMessageFilter* CMessageLoop::FilterHolding(HWND window) const {
  if (by_window_.empty()) return nullptr;
  // Up from the message's window to the first filter window: the windows
  // inside a frame are this process's own, whose parents are known without
  // a call to the window server (IsChild makes one under Wine whenever the
  // chain reaches another process's window, once per filter asked).
  for (HWND at = window; at; at = ::GetAncestor(at, GA_PARENT)) {
    auto it = by_window_.find(at);
    if (it != by_window_.end()) return it->second;
  }
  return nullptr;
}

BOOL CMessageLoop::PreTranslateMessage(MSG* msg) {
  CMessageFilter* holder = msg ? FilterHolding(msg->hwnd) : nullptr;
  // A filter may remove itself (or others) while it runs: walk by index.
  for (size_t i = filters_.size(); i-- > 0;) {
    if (i >= filters_.size()) continue;
    const Filter f = filters_[i];
    if (f.window && f.filter != holder) continue;
    if (f.filter->PreTranslateMessage(msg)) return TRUE;
  }
  return FALSE;
}

BOOL CMessageLoop::OnIdle(int) {
  BOOL again = FALSE;
  for (size_t i = 0; i < idle_handlers_.size(); ++i) {
    if (idle_handlers_[i]->OnIdle()) again = TRUE;
  }
  return again;
}

BOOL CMessageLoop::IsIdleMessage(const MSG* msg) {
  // These messages do not rearm idle work, so a repaint caused by an idle handler does not start
  // another round.
  switch (msg->message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case kSystemTimer:
      return FALSE;
  }
  return TRUE;
}

int CMessageLoop::Run() {
  BOOL do_idle = TRUE;
  int idle_count = 0;
  for (;;) {
    // Once per idle period, whatever the handlers answer: a handler that
    // always has more to do must not keep the thread busy.
    if (do_idle && !::PeekMessageW(&msg_, nullptr, 0, 0, PM_NOREMOVE)) {
      OnIdle(idle_count++);
      do_idle = FALSE;
    }
    BOOL got = ::GetMessageW(&msg_, nullptr, 0, 0);
    // -1 is a failure but counts as true, so without this test a stale message would be
    // dispatched.
    if (got == -1) continue;
    // GetMessageW returns 0 for WM_QUIT, whose wParam is the exit code returned below.
    if (!got) break;
    if (!PreTranslateMessage(&msg_)) {
      ::TranslateMessage(&msg_);
      ::DispatchMessageW(&msg_);
    }
    if (IsIdleMessage(&msg_)) {
      do_idle = TRUE;
      idle_count = 0;
    }
  }
  return static_cast<int>(msg_.wParam);
}

HRESULT CAppModule::Init(HINSTANCE instance) {
  instance_ = instance;
  main_thread_ = ::GetCurrentThreadId();
  return S_OK;
}

void CAppModule::Term() {
  std::lock_guard<std::mutex> hold(lock_);
  loops_.clear();
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* loop) {
  std::lock_guard<std::mutex> hold(lock_);
  // emplace keeps an existing entry, so a second loop for the same thread is refused with FALSE.
  return loops_.emplace(::GetCurrentThreadId(), loop).second;
}

BOOL CAppModule::RemoveMessageLoop() {
  std::lock_guard<std::mutex> hold(lock_);
  return loops_.erase(::GetCurrentThreadId()) > 0;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD thread_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = loops_.find(thread_id);
  return it == loops_.end() ? nullptr : it->second;
}

CAppModule& AppModule() {
  static CAppModule module;
  return module;
}
