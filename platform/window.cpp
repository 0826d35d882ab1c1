/*
 * Ties window objects to their HWNDs and routes messages to them. Creation leaves the object in a
 * thread-local; the starting procedure takes it on the new window's first message, stores it in
 * the window's user data and swaps in the object's own procedure. Later messages find the object
 * through that user data until WM_NCDESTROY clears it.
 */
#include "platform/window.h"

#include <cwchar>

namespace {
// The object whose window this thread is creating: the first message of the
// new window binds the two.
thread_local CWindowImplRoot* t_creating = nullptr;
}  // namespace

CWindowImplRoot::~CWindowImplRoot() {
  if (m_hWnd && ::IsWindow(m_hWnd)) {
    // The object dies before its window: unbind so that no message reaches it.
    ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
  }
}

ATOM CWindowImplRoot::RegisterClassOnce(ATOM* atom, const WNDCLASSEXW& proto) {
  if (*atom) return *atom;
  WNDCLASSEXW wc = proto;
  wchar_t name[64];
  // The name holds the address of the caller's atom, so each atom variable gets a window class of
  // its own.
  swprintf(name, 64, L"Quillent:%p", static_cast<void*>(atom));
  wc.lpszClassName = name;
  wc.lpfnWndProc = StartWindowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  ATOM registered = ::RegisterClassExW(&wc);
  if (!registered) {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    registered = static_cast<ATOM>(::GetClassInfoExW(wc.hInstance, name, &existing));
  }
  *atom = registered;
  return registered;
}

HWND CWindowImplRoot::CreateWithClass(ATOM atom, HWND parent, const RECT* rc, LPCWSTR name,
                                      DWORD style, DWORD ex_style, UINT id, void* param) {
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
  if (rc) {
    x = rc->left;
    y = rc->top;
    w = rc->right - rc->left;
    h = rc->bottom - rc->top;
  } else if (style & WS_CHILD) {
    x = y = w = h = 0;
  }
  HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  t_creating = this;
  HWND hwnd = ::CreateWindowExW(ex_style, MAKEINTATOM(atom), name, style, x, y, w, h, parent, menu,
                                ::GetModuleHandleW(nullptr), param);
  // Creation can fail before any message arrives; a pointer left here would bind the thread's next
  // window to this object.
  t_creating = nullptr;
  return hwnd;
}

LRESULT CALLBACK CWindowImplRoot::StartWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CWindowImplRoot* self = t_creating;
  t_creating = nullptr;
  if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
  self->m_hWnd = hwnd;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->GetWindowProc()));
  // The swapped procedure only gets messages from the next one on, so this one is passed on by
  // hand.
  return self->GetWindowProc()(hwnd, msg, wp, lp);
}

LRESULT CALLBACK CWindowImplRoot::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<CWindowImplRoot*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  if (!self->ProcessWindowMessage(hwnd, msg, wp, lp, result, 0))
    result = self->DefWindowProc(msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // Cleared before the final call, and self is not touched after it, so OnFinalMessage may
    // delete the object.
    self->m_hWnd = nullptr;
    self->OnFinalMessage(hwnd);
  }
  return result;
}
