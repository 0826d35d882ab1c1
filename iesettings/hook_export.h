// Hooking a DLL export with the program's inline hooking layer.
#pragma once

#include <windows.h>

// Sets a hook on export `name` of `module` (or on the target of its
// forwarding stub, the bytes 8B FF FF 25: a two-byte no-op and an indirect
// jump) so that calls reach `replacement`. `*slot` then holds a callable
// pointer to the system function: its trampoline, or the function itself
// when the hook could not be set. A missing export hooks nothing and leaves
// `*slot` as it was. True when the hook is in place.
bool HookExport(HMODULE module, const char* name, void* replacement, void** slot);

// The function an export's code really is: the target of a forwarding stub,
// else `code` itself. Null stays null.
void* FollowForwardingStub(void* code);

// Slots are typed function pointers; these keep the casts in one place.
// The slot itself is handed on, never a copy: threads may be calling the
// export while it is hooked, and the replacement they reach calls through
// this very slot, which must hold the trampoline before the jump is live.
template <typename Fn>
bool HookExportTyped(HMODULE module, const char* name, Fn replacement, Fn* slot) {
  static_assert(sizeof(Fn) == sizeof(void*), "a slot holds one code pointer");
  return HookExport(module, name, reinterpret_cast<void*>(replacement), reinterpret_cast<void**>(slot));
}
