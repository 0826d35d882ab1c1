// The standard handles as the process received them. Only the channel uses
// them; the process's own standard handles are set to INVALID_HANDLE_VALUE.
#pragma once

#include <windows.h>

struct SavedHandles {
  HANDLE input;
  HANDLE output;
  HANDLE error;
};

// Saves the three standard handles, then replaces them in the process.
void TakeStandardHandles();
const SavedHandles& ChannelHandles();
