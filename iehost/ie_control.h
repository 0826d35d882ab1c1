// The WebBrowser host control: a child window hosting the engine's
// WebBrowser control through our host object, listening to its events and
// offering the few browser operations the frame needs.
#pragma once

#include <windows.h>

#include <exdisp.h>
#include <mshtml.h>

#include "iehost/ie_control_notify.h"
#include "iehost/new_window_manager.h"
#include "iehost/ole_client_site.h"
#include "platform/ax_host.h"
#include "platform/com.h"
#include "platform/message_loop.h"
#include "platform/window.h"

// Posted by the control to itself: WPARAM a heap copy of the URL (freed by
// the handler), LPARAM 0.
constexpr UINT WM_KIE_NAVIGATE = 3037;
// The window identifier of the host window (and of the tab view).
constexpr UINT kIEControlId = 6;
extern const wchar_t kWebBrowserClsid[];

// The host object: our ActiveX host with the engine-facing answers of the
// embedded browser (the UI handler, the new-window manager service).
class IEAx : public CAxHostWindow {
 public:
  // Creates the host window over the owner's client area, the UI handler
  // and the WebBrowser control, and the new-window manager.
  HRESULT Create(HWND owner, IIEControlNotify* notify);

  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  STDMETHOD(QueryService)(REFGUID sid, REFIID iid, void** out) override;
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                            DWORD map_id = 0) override;
  void OnFinalMessage(HWND hwnd) override;

 protected:
  ~IEAx() override = default;

 private:
  CComObject<ksOleClientSite>* ui_site_ = nullptr;          // one reference
  CComObject<IENewWindowManager>* window_manager_ = nullptr;  // one reference
  IIEControlNotify* notify_ = nullptr;
};

using CIEControlWinTraits = CWinTraits<WS_CHILD | WS_CLIPCHILDREN, 0>;

class KIEControl : public CWindowImpl<KIEControl, CWindow, CIEControlWinTraits>,
                   public CDispEventSink,
                   public CMessageFilter {
 public:
  KIEControl(IDispatch* external, IIEControlNotify* notify);
  ~KIEControl() override;

  static CWndClassInfo GetWndClassInfo();

  // Creates the window, the host and the control and connects the event
  // sink; the result is that of the connection.
  bool Create(HWND parent, const RECT& rc, UINT id, bool visible);

  // Queued: the navigation runs later from the message loop.
  void Navigate(const wchar_t* url);
  void GoBack();
  void GoForward();
  void Refresh();
  bool GetWebBrowser(IWebBrowser2** out);
  bool GetDocument(IHTMLDocument2** out);
  bool FocusDocument();
  // The host object's window.
  HWND GetHostWindow() const;

  BOOL PreTranslateMessage(MSG* msg) override;
  void OnSinkEvent(DISPID id, DISPPARAMS* params) override;

  BEGIN_MSG_MAP(KIEControl)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_KIE_NAVIGATE, OnNavigateMessage)
  END_MSG_MAP()

  void OnFinalMessage(HWND hwnd) override;

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnNavigateMessage(UINT, WPARAM wp, LPARAM, BOOL&);

  CComPtr<IDispatch> external_;
  IIEControlNotify* notify_;
  CComObject<IEAx>* host_ = nullptr;  // one reference
};
