/*
 * Finds the code an export really runs and sets the inline hook there, so calls through a
 * forwarding stub and calls straight to its target both reach the replacement.
 */
#include "iesettings/hook_export.h"

#include <cstring>

#include "platform/hook/inline_hook.h"

namespace {

bool IsReadable(const void* address, size_t size) {
  MEMORY_BASIC_INFORMATION info;
  const uint8_t* p = static_cast<const uint8_t*>(address);
  const uint8_t* end = p + size;
  while (p < end) {
    if (::VirtualQuery(p, &info, sizeof(info)) != sizeof(info)) return false;
    // Touching a guard page would raise an exception, so it counts as unreadable.
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD))) return false;
    // Moves to the end of this region, so a range that crosses regions is checked in each.
    p = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

}  // namespace

void* FollowForwardingStub(void* code) {
  if (!code || !IsReadable(code, 8)) return code;
  const uint8_t* bytes = static_cast<const uint8_t*>(code);
  if (bytes[0] != 0x8B || bytes[1] != 0xFF || bytes[2] != 0xFF || bytes[3] != 0x25) return code;
  void* pointer_cell;
  // The operand after the four opcode bytes may be unaligned, hence memcpy.
  std::memcpy(&pointer_cell, bytes + 4, sizeof(pointer_cell));
  if (!IsReadable(pointer_cell, sizeof(void*))) return code;
  void* target;
  std::memcpy(&target, pointer_cell, sizeof(target));
  return target ? target : code;
}

bool HookExport(HMODULE module, const char* name, void* replacement, void** slot) {
  if (!module || !name || !replacement || !slot) return false;
  void* code = reinterpret_cast<void*>(::GetProcAddress(module, name));
  if (!code) return false;
  void* function = FollowForwardingStub(code);
  return hook::InstallInlineHook(function, replacement, slot).ok();
}
