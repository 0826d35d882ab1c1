#include "app/saved_handles.h"

namespace {
SavedHandles g_saved = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
}

void TakeStandardHandles() {
  g_saved.input = ::GetStdHandle(STD_INPUT_HANDLE);
  g_saved.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  g_saved.error = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
  ::SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
}

const SavedHandles& ChannelHandles() { return g_saved; }
