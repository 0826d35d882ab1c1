// How the WebBrowser host control reports the engine's events to its owner.
#pragma once

#include <windows.h>

#include <oaidl.h>

class IIEControlNotify {
 public:
  virtual void OnNavigateComplete(int control_id, const wchar_t* url) {}
  virtual void OnNavigateError(int control_id, const wchar_t* url) {}
  virtual void OnDocumentComplete(int control_id, const wchar_t* url) {}
  // The engine's NewWindow3 as it came: the receiver decides both outputs.
  virtual void OnNewWindow(IDispatch** new_browser, VARIANT_BOOL* cancel, DWORD flags,
                           BSTR url_context, BSTR url) {}
  virtual void OnBeforeNavigate(int control_id, BOOL main_frame, const wchar_t* url) {}
  virtual void OnTitleChange(BSTR title) {}
  virtual void OnWindowClose() {}
  virtual void OnEvaluateNewWindow(const wchar_t* url, const wchar_t* name,
                                   const wchar_t* url_context, const wchar_t* features,
                                   BOOL replace, DWORD flags, DWORD user_action_time) {}

 protected:
  ~IIEControlNotify() = default;
};
