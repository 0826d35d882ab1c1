// The IE view of one frame: the WebBrowser host control, which turns the
// engine's events into the frame controller's client events, puts the
// extension's cookies into the engine, and decides where windows that a
// page opens go.
#pragma once

#include <string>
#include <vector>

#include "channel/native_message.h"
#include "iehost/ie_control.h"
#include "iehost/new_window_rules.h"

class CVantorView : public KIEControl, public IIEControlNotify {
 public:
  explicit CVantorView(NativeMessage::ClientDelegate* controller);

  BEGIN_MSG_MAP(CVantorView)
    CHAIN_MSG_MAP(KIEControl)
  END_MSG_MAP()

  // Stores the cookie lines of a request for `url` in the engine's cookie
  // store; any thread.
  void SetCookies(const wchar_t* url, const wchar_t* cookie_text);

  // IIEControlNotify
  void OnNewWindow(IDispatch** new_browser, VARIANT_BOOL* cancel, DWORD flags, BSTR url_context,
                   BSTR url) override;
  void OnBeforeNavigate(int control_id, BOOL main_frame, const wchar_t* url) override;
  void OnTitleChange(BSTR title) override;
  void OnWindowClose() override;
  void OnEvaluateNewWindow(const wchar_t* url, const wchar_t* name, const wchar_t* url_context,
                           const wchar_t* features, BOOL replace, DWORD flags,
                           DWORD user_action_time) override;

 private:
  // Where a window the page opens goes: the view, the shell, a new frame or
  // a new IE-mode tab.
  void DecideNewWindow(IDispatch** new_browser, VARIANT_BOOL* cancel, DWORD flags, BSTR url_context,
                       BSTR url);
  // Opens a file URL naming an existing folder with the shell; true when
  // the shell took it.
  bool OpenFolderInShell(const std::wstring& url);

  NativeMessage::ClientDelegate* controller_;
  std::vector<NewWindowRequest> pending_;
};
