#include "app/saved_handles.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

SavedHandles g_saved = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

// The channel's own handle for a standard handle: a duplicate, so that
// whatever the C runtime does with its descriptors, which may hold the very
// handle value, cannot close it. Null when there is nothing to duplicate or
// the duplicate could not be made; the handle itself is then used as it is.
HANDLE OwnCopy(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return copy;
}

// Points the C runtime's descriptors 0-2 (and so stdin, stdout, stderr and
// printf) at the null device, so that nothing written through the runtime
// reaches the browser's pipes. Only descriptors whose handle the channel
// holds a copy of (or that had none) are replaced: replacing closes what the
// descriptor held.
void SilenceRuntimeDescriptors(const bool replace[3]) {
  std::fflush(nullptr);
  int nul = ::_wopen(L"NUL", _O_RDWR | _O_BINARY);
  if (nul < 0) return;
  for (int fd = 0; fd < 3; ++fd) {
    if (replace[fd] && fd != nul) ::_dup2(nul, fd);
  }
  if (nul > 2) ::_close(nul);
}

}  // namespace

void TakeStandardHandles() {
  const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE* saved[3] = {&g_saved.input, &g_saved.output, &g_saved.error};
  bool replace[3] = {};
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = ::GetStdHandle(ids[i]);
    HANDLE copy = OwnCopy(handle);
    *saved[i] = copy ? copy : handle;
    // A handle that could not be duplicated stays with its descriptor.
    replace[i] = copy || !handle || handle == INVALID_HANDLE_VALUE;
  }
  SilenceRuntimeDescriptors(replace);
  // After the descriptors: the runtime may set the standard handles when it
  // replaces descriptors 0-2.
  for (DWORD id : ids) ::SetStdHandle(id, INVALID_HANDLE_VALUE);
}

const SavedHandles& ChannelHandles() { return g_saved; }
