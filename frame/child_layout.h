// Moving a window's children to their places in one go. UI thread of the
// parent.
#pragma once

#include <windows.h>

struct ChildPlace {
  HWND window;
  RECT rect;  // in the parent's client coordinates
};

// Moves the children whose rectangle differs from their place, all in one
// batch and without drawing; true when any moved. The caller draws once.
// At most 8 places.
bool MoveChildren(HWND parent, const ChildPlace* places, int count);
