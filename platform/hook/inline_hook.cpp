#include "platform/hook/inline_hook.h"

#include <windows.h>

#include <cstring>
#include <mutex>

#include "platform/hook/thread_freeze.h"

namespace hook {
namespace {

constexpr size_t kPageSize = 4096;
constexpr size_t kSlotSize = kMaxTrampolineSize;
// Decoding never needs more than this many bytes of a function.
constexpr size_t kReadWindow = 32;

std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}

// Executable pages carved into fixed-size trampoline slots. A page stays
// executable while a slot is written, because earlier slots on it may run.
class TrampolinePool {
 public:
  uint8_t* Allocate() {
    if (!page_ || used_ + kSlotSize > kPageSize) {
      void* page = ::VirtualAlloc(nullptr, kPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READ);
      if (!page) return nullptr;
      page_ = static_cast<uint8_t*>(page);
      used_ = 0;
    }
    uint8_t* slot = page_ + used_;
    used_ += kSlotSize;
    return slot;
  }

 private:
  uint8_t* page_ = nullptr;
  size_t used_ = 0;
};

TrampolinePool& Pool() {
  static TrampolinePool pool;
  return pool;
}

bool IsCommittedCode(const MEMORY_BASIC_INFORMATION& info) {
  const DWORD readable = PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return info.State == MEM_COMMIT && (info.Protect & readable) && !(info.Protect & PAGE_GUARD);
}

// How many of the first kReadWindow bytes at `address` are readable code.
size_t ReadableCodeBytes(const uint8_t* address) {
  size_t readable = 0;
  while (readable < kReadWindow) {
    MEMORY_BASIC_INFORMATION info;
    if (::VirtualQuery(address + readable, &info, sizeof(info)) != sizeof(info) || !IsCommittedCode(info)) {
      break;
    }
    const uint8_t* region_end = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
    readable = static_cast<size_t>(region_end - address);
  }
  return readable < kReadWindow ? readable : kReadWindow;
}

// Copies `size` bytes over code at `to`, with the page made writable for the
// copy only, and flushes the instruction cache for it.
bool WriteCode(void* to, const void* from, size_t size) {
  DWORD old_protect = 0;
  if (!::VirtualProtect(to, size, PAGE_EXECUTE_READWRITE, &old_protect)) return false;
  std::memcpy(to, from, size);
  DWORD ignored = 0;
  ::VirtualProtect(to, size, old_protect, &ignored);
  ::FlushInstructionCache(::GetCurrentProcess(), to, size);
  return true;
}

// Writes the jump over the function's first bytes. When they lie within one
// aligned 8-byte block they are written in one store, so that a thread
// running into the function meanwhile never fetches half a jump.
bool WritePatch(uint8_t* code, const uint8_t* patch, size_t size) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(code);
  const uintptr_t block_start = start & ~static_cast<uintptr_t>(7);
  if (start + size > block_start + 8) return WriteCode(code, patch, size);
  uint64_t* block = reinterpret_cast<uint64_t*>(block_start);
  DWORD old_protect = 0;
  if (!::VirtualProtect(block, 8, PAGE_EXECUTE_READWRITE, &old_protect)) return false;
  uint64_t value = __atomic_load_n(block, __ATOMIC_SEQ_CST);
  std::memcpy(reinterpret_cast<uint8_t*>(&value) + (start - block_start), patch, size);
  __atomic_store_n(block, value, __ATOMIC_SEQ_CST);
  DWORD ignored = 0;
  ::VirtualProtect(block, 8, old_protect, &ignored);
  ::FlushInstructionCache(::GetCurrentProcess(), block, 8);
  return true;
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

HookResult InstallInlineHook(void* target, void* replacement, void** original) {
  HookResult result;
  if (original) *original = target;
  if (!target || !replacement || !original || target == replacement) return result;

  std::lock_guard<std::mutex> hold(HookLock());
  uint8_t* code = static_cast<uint8_t*>(target);
  size_t available = ReadableCodeBytes(code);
  if (available < kPatchSize) {
    result.status = HookStatus::kUnreadable;
    return result;
  }
  uint8_t window[kReadWindow];
  std::memcpy(window, code, available);

  uint8_t* slot = Pool().Allocate();
  if (!slot) {
    result.status = HookStatus::kNoMemory;
    return result;
  }
  TrampolinePlan plan;
  TrampolineError error = PlanTrampoline(window, available, Address(code), Address(slot), &plan);
  if (error != TrampolineError::kNone) {
    // The slot stays unused; refusals are rare and happen at start-up only.
    result.status = HookStatus::kRefused;
    result.refusal = error;
    return result;
  }
  if (!WriteCode(slot, plan.code, plan.code_size)) {
    result.status = HookStatus::kProtectFailed;
    return result;
  }

  uint8_t patch[kReadWindow];
  WriteJump(patch, Address(code), Address(replacement));
  std::memset(patch + kPatchSize, 0x90, plan.stolen_size - kPatchSize);  // nop the rest
  // The trampoline is in `*original` before the function can reach the
  // replacement: other threads may be calling it right now.
  __atomic_store_n(original, static_cast<void*>(slot), __ATOMIC_RELEASE);
  bool patched;
  {
    // A thread stopped between the moved instructions would go on in the
    // middle of the jump: it goes on in the trampoline instead. While the
    // others are suspended nothing here allocates, frees or logs: one of
    // them may hold the heap's lock.
    OtherThreadsFrozen frozen;
    frozen.MoveOutOfPatch(Address(code), Address(slot), plan);
    patched = WritePatch(code, patch, plan.stolen_size);
  }
  if (!patched) {
    *original = target;
    result.status = HookStatus::kProtectFailed;
    return result;
  }
  result.status = HookStatus::kOk;
  return result;
}

}  // namespace hook
