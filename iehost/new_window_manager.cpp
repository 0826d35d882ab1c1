/*
 * Lets every window a page asks for open, after telling the owner of it, and reads the engine's
 * cookies for a URL.
 */
#include "iehost/new_window_manager.h"

#include <wininet.h>

#include <vector>

#include "util/utf8.h"

HRESULT IENewWindowManager::InternalQueryInterface(REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INewWindowManager)) {
    *out = static_cast<INewWindowManager*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP IENewWindowManager::EvaluateNewWindow(LPCWSTR url, LPCWSTR name, LPCWSTR url_context,
                                                   LPCWSTR features, BOOL replace, DWORD flags,
                                                   DWORD user_action_time) {
  // IEAx::OnFinalMessage clears the pointer, while the engine may still hold this object and call
  // it.
  if (notify_)
    notify_->OnEvaluateNewWindow(url, name, url_context, features, replace, flags,
                                 user_action_time);
  // Every window is allowed: the engine's own pop-up blocking never applies.
  return S_OK;
}

bool GetCookiesForUrl(const char* url, std::string* cookie) {
  if (!url || !cookie) return false;
  std::wstring wide = Utf8ToWide(url);
  DWORD size = 0;
  // Without a buffer the call only reports the size needed.
  if (!::InternetGetCookieW(wide.c_str(), nullptr, nullptr, &size) || size == 0) return false;
  std::vector<wchar_t> buffer(size + 1, L'\0');
  DWORD filled = size + 1;
  BOOL ok = ::InternetGetCookieW(wide.c_str(), nullptr, buffer.data(), &filled);
  // Ends the text inside the buffer whatever the call wrote, as the string below is built up to
  // the first zero.
  buffer.back() = L'\0';
  if (ok) *cookie = WideToUtf8(std::wstring(buffer.data()));
  return ok != FALSE;
}
