#include "frame/window_search.h"

#include <shlwapi.h>

#include "util/scoped_handle.h"

namespace {

// GetClassNameW and GetWindowTextW read at most 258 characters.
constexpr int kNameCount = 259;

bool ClassMatches(HWND window, const std::wstring& wanted) {
  wchar_t name[kNameCount] = {};
  if (::GetClassNameW(window, name, kNameCount) <= 0) return false;
  return ::lstrcmpiW(name, wanted.c_str()) == 0;
}

bool CaptionMatches(HWND window, const std::wstring& wanted) {
  wchar_t caption[kNameCount] = {};
  if (::GetWindowTextW(window, caption, kNameCount) <= 0) return false;
  return ::StrStrIW(caption, wanted.c_str()) != nullptr;
}

}  // namespace

BOOL CALLBACK WindowSearch::Test(HWND window, LPARAM lp) {
  auto* search = reinterpret_cast<WindowSearch*>(lp);
  if (!window) return TRUE;
  if (!search) return FALSE;
  if ((::IsWindowVisible(window) ? 1 : 0) != search->visible) return TRUE;
  if (!search->class_name.empty() && !ClassMatches(window, search->class_name)) return TRUE;
  if (!search->caption.empty() && !CaptionMatches(window, search->caption)) return TRUE;
  search->result = window;
  return FALSE;
}

bool HasClass(HWND window, const wchar_t* class_name) {
  return window && class_name && ClassMatches(window, class_name);
}

HWND FindTopLevelWindow(const wchar_t* caption) {
  WindowSearch search;
  search.caption = caption ? caption : L"";
  ::EnumWindows(WindowSearch::Test, reinterpret_cast<LPARAM>(&search));
  return search.result;
}

HWND FindDescendant(HWND ancestor, const wchar_t* class_name) {
  WindowSearch search;
  search.class_name = class_name ? class_name : L"";
  ::EnumChildWindows(ancestor, WindowSearch::Test, reinterpret_cast<LPARAM>(&search));
  return search.result;
}

bool AddWindowStyle(HWND window, DWORD style, bool replace) {
  if (!window) return false;
  LONG old_style = ::GetWindowLongA(window, GWL_STYLE);
  LONG new_style = replace ? static_cast<LONG>(style) : (old_style | static_cast<LONG>(style));
  ::SetWindowLongA(window, GWL_STYLE, new_style);
  return true;
}

bool WindowAnswers(HWND window, DWORD timeout_ms) {
  DWORD_PTR result = 0;
  return window && ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, timeout_ms,
                                         &result) != 0;
}

namespace {

struct StyleChange {
  HWND window;
  DWORD style;
};

DWORD WINAPI ChangeStyle(void* param) {
  auto* change = static_cast<StyleChange*>(param);
  AddWindowStyle(change->window, change->style, false);
  delete change;
  return 0;
}

}  // namespace

bool AddForeignWindowStyle(HWND window, DWORD style, DWORD timeout_ms) {
  if (!window) return false;
  // Reading a style sends nothing to the window's thread; a window that has
  // the bits already (the browser's, from an earlier attach) is not changed.
  const DWORD current = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
  if ((current & style) == style && ::IsWindow(window)) return true;
  // On a thread of its own, which holds nothing but the handle and the
  // bits: left behind, it ends when the window's thread answers or the
  // window goes.
  auto* change = new StyleChange{window, style};
  ScopedHandle thread(::CreateThread(nullptr, 0, ChangeStyle, change, 0, nullptr));
  if (!thread.valid()) {
    delete change;
    return false;
  }
  return ::WaitForSingleObject(thread.get(), timeout_ms) == WAIT_OBJECT_0;
}
