#include "platform/hook/thread_freeze.h"

#include <tlhelp32.h>

#include <utility>

#include "util/out_of_memory.h"
#include "util/scoped_handle.h"

namespace hook {
namespace {

constexpr DWORD kThreadAccess =
    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION;

// ntdll's walk over one process's threads (Windows Vista and later, Wine 8):
// far cheaper than a system-wide snapshot, which took some 15 ms under Wine
// for every hook.
using NtGetNextThreadFn = LONG(NTAPI*)(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                       ULONG flags, HANDLE* next);

NtGetNextThreadFn NextThreadWalk() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<NtGetNextThreadFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtGetNextThread")))
               : nullptr;
}

// Keeps `thread` unless it is this one (or there is no room for it).
void Keep(HANDLE thread, DWORD self, std::vector<HANDLE>* threads) {
  if (::GetThreadId(thread) == self || !RunWithinMemory([&] { threads->push_back(thread); }))
    ::CloseHandle(thread);
}

// Handles of the other threads, opened before any is suspended.
void OpenOtherThreadsByWalk(NtGetNextThreadFn next_thread, std::vector<HANDLE>* threads) {
  const DWORD self = ::GetCurrentThreadId();
  HANDLE previous = nullptr;
  HANDLE next = nullptr;
  while (next_thread(::GetCurrentProcess(), previous, kThreadAccess, 0, 0, &next) >= 0) {
    if (previous) Keep(previous, self, threads);
    previous = next;
  }
  if (previous) Keep(previous, self, threads);
}

void OpenOtherThreadsBySnapshot(std::vector<HANDLE>* threads) {
  ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.valid()) return;
  const DWORD process = ::GetCurrentProcessId();
  const DWORD self = ::GetCurrentThreadId();
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) {
      HANDLE thread = ::OpenThread(kThreadAccess, FALSE, entry.th32ThreadID);
      if (thread) Keep(thread, self, threads);  // else it ended meanwhile
    }
    entry.dwSize = sizeof(entry);
  }
}

}  // namespace

OtherThreadsFrozen::OtherThreadsFrozen() {
  static const NtGetNextThreadFn next_thread = NextThreadWalk();
  // Every handle is open, in the list this object keeps, before the first
  // thread is suspended: from then until the last is resumed nothing may
  // allocate or free, since a suspended thread may hold the heap's lock. A
  // thread there was no memory to list for is not held.
  if (next_thread) OpenOtherThreadsByWalk(next_thread, &frozen_);
  else OpenOtherThreadsBySnapshot(&frozen_);
  // The suspended threads come first in the list, the others (ended
  // meanwhile) after them, and are closed once all are resumed.
  for (size_t i = 0; i < frozen_.size(); ++i) {
    if (::SuspendThread(frozen_[i]) != static_cast<DWORD>(-1)) std::swap(frozen_[suspended_++], frozen_[i]);
  }
}

OtherThreadsFrozen::~OtherThreadsFrozen() {
  for (size_t i = 0; i < suspended_; ++i) ::ResumeThread(frozen_[i]);
  for (HANDLE thread : frozen_) ::CloseHandle(thread);
}

void OtherThreadsFrozen::MoveOutOfPatch(uint32_t function, uint32_t trampoline, const TrampolinePlan& plan) {
  for (size_t i = 0; i < suspended_; ++i) {
    HANDLE thread = frozen_[i];
    // Asking for the context also waits until the suspension has taken
    // effect.
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!::GetThreadContext(thread, &context)) continue;
    const uint32_t offset = static_cast<uint32_t>(context.Eip) - function;
    if (offset == 0 || offset >= plan.stolen_size) continue;
    size_t moved = 0;
    if (!TrampolineOffsetOf(plan, offset, &moved)) continue;
    context.Eip = trampoline + static_cast<uint32_t>(moved);
    ::SetThreadContext(thread, &context);
  }
}

}  // namespace hook
