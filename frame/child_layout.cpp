/*
 * Compares each child with its wanted place, then moves only those that differ, so an unchanged
 * layout moves nothing and reports false.
 */
#include "frame/child_layout.h"

namespace {

bool IsAt(HWND parent, const ChildPlace& place) {
  RECT now = {};
  // Screen coordinates, mapped below to the parent's client area to match the place.
  if (!::GetWindowRect(place.window, &now)) return false;
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
  return ::EqualRect(&now, &place.rect) != FALSE;
}

}  // namespace

bool MoveChildren(HWND parent, const ChildPlace* places, int count) {
  constexpr int kMost = 8;
  bool moves[kMost] = {};
  int moving = 0;
  for (int i = 0; i < count && i < kMost; ++i)
    if ((moves[i] = !IsAt(parent, places[i]))) ++moving;
  if (!moving) return false;
  HDWP batch = ::BeginDeferWindowPos(moving);
  for (int i = 0; i < count && i < kMost && batch; ++i) {
    if (!moves[i]) continue;
    const RECT& rc = places[i].rect;
    // Each call may return a different batch handle, so the newest is kept; null ends the loop.
    batch = ::DeferWindowPos(batch, places[i].window, nullptr, rc.left, rc.top, rc.right - rc.left,
                             rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  if (batch) ::EndDeferWindowPos(batch);
  return true;
}
