// The standard handles as the process received them (the channel's own
// duplicates of them). Only the channel uses them; the process's own
// standard handles are set to INVALID_HANDLE_VALUE and the C runtime's
// descriptors 0-2 lead to the null device.
#pragma once

#include <windows.h>

struct SavedHandles {
  HANDLE input;
  HANDLE output;
  HANDLE error;
};

// Saves the three standard handles, then replaces them in the process and
// in the C runtime.
void TakeStandardHandles();
const SavedHandles& ChannelHandles();
