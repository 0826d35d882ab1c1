// The engine's new-window manager service: every window a page opens is
// allowed here and announced to the owner, which decides at NewWindow3.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <string>

#include "iehost/ie_control_notify.h"
#include "platform/com.h"

class IENewWindowManager : public CComObjectRootEx, public INewWindowManager {
 public:
  void SetNotify(IIEControlNotify* notify) { notify_ = notify; }

  HRESULT InternalQueryInterface(REFIID iid, void** out);

  STDMETHOD(EvaluateNewWindow)(LPCWSTR url, LPCWSTR name, LPCWSTR url_context, LPCWSTR features,
                               BOOL replace, DWORD flags, DWORD user_action_time) override;

 protected:
  ~IENewWindowManager() = default;

 private:
  IIEControlNotify* notify_ = nullptr;
};

// The engine's cookie text for a UTF-8 URL, as UTF-8; false (and `cookie`
// unchanged) when there is none.
bool GetCookiesForUrl(const char* url, std::string* cookie);
