/*
 * Hosts the WebBrowser control in two nested windows and turns its events into IIEControlNotify
 * calls. KIEControl::Create makes the outer window, the IEAx host inside it and the control, then
 * connects the event sink. From there events arrive in OnSinkEvent, while IEAx answers the
 * engine's requests for interfaces and services. Operations such as GoBack ask the host for the
 * browser on each call and do nothing when there is none. OnDestroy disconnects the sink before it
 * destroys the host window, and OnFinalMessage gives up the host reference.
 */
#include "iehost/ie_control.h"

#include <exdispid.h>

#include <cwchar>

const wchar_t kWebBrowserClsid[] = L"{8856F961-340A-11D0-A96B-00C04FD705A2}";

namespace {

// The value of a VARIANT argument, through one level of VT_BYREF|VT_VARIANT.
const VARIANT* Deref(const VARIANT* v) {
  if (v && V_VT(v) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(v)) return V_VARIANTREF(v);
  return v;
}

// Argument `index` in the event's declared order (DISPPARAMS holds them last first).
const VARIANT* Arg(const DISPPARAMS* params, UINT index) {
  if (!params || !params->rgvarg || index >= params->cArgs) return nullptr;
  // With five arguments, index 0 reads rgvarg[4] and index 4 reads rgvarg[0].
  return Deref(&params->rgvarg[params->cArgs - 1 - index]);
}

// The URL of an event: the string when the argument holds one, else null.
const wchar_t* UrlOf(const VARIANT* v) {
  if (v && V_VT(v) == VT_BSTR && V_BSTR(v)) return V_BSTR(v);
  if (v && V_VT(v) == (VT_BYREF | VT_BSTR) && V_BSTRREF(v) && *V_BSTRREF(v)) return *V_BSTRREF(v);
  return nullptr;
}

// The pointer is borrowed from the event's arguments without a reference of its own, so use it
// only while the event is being handled.
IDispatch* DispatchOf(const VARIANT* v) {
  if (!v) return nullptr;
  if (V_VT(v) == VT_DISPATCH) return V_DISPATCH(v);
  if (V_VT(v) == (VT_BYREF | VT_DISPATCH) && V_DISPATCHREF(v)) return *V_DISPATCHREF(v);
  if (V_VT(v) == VT_UNKNOWN) return reinterpret_cast<IDispatch*>(V_UNKNOWN(v));
  return nullptr;
}

// Values of other types, by-reference integers included, count as 0.
DWORD NumberOf(const VARIANT* v) {
  if (!v) return 0;
  switch (V_VT(v)) {
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return static_cast<DWORD>(V_I4(v));
    case VT_I2:
    case VT_UI2:
      // Through unsigned short, so that a set top bit is not spread over the upper half: -1 in 16
      // bits gives 65535.
      return static_cast<DWORD>(static_cast<unsigned short>(V_I2(v)));
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- IEAx

HRESULT IEAx::Create(HWND owner, IIEControlNotify* notify) {
  notify_ = notify;
  RECT rc = {};
  ::GetClientRect(owner, &rc);
  if (!CAxHostWindow::Create(owner, rc, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN)) return E_FAIL;

  if (SUCCEEDED(CComObject<ksOleClientSite>::CreateInstance(&ui_site_))) {
    // The one reference the member keeps; OnFinalMessage releases it.
    ui_site_->AddRef();
    SetExternalUIHandler(ui_site_);
  }
  // This result is what Create returns in the end; the steps after it run whether or not it
  // succeeded.
  HRESULT hr = CreateControl(kWebBrowserClsid, m_hWnd, nullptr);
  ::SetWindowLongW(m_hWnd, GWL_ID, kIEControlId);

  CComPtr<IWebBrowser2> browser;
  if (SUCCEEDED(QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) && browser) {
    browser->put_RegisterAsDropTarget(VARIANT_TRUE);
    browser->put_Silent(VARIANT_FALSE);
    // The UI handler reports to the owner only once there is a browser to report about.
    if (ui_site_) ui_site_->SetNotify(notify);
  }

  // Until this object exists, QueryService answers E_FAIL for the new-window manager.
  if (SUCCEEDED(CComObject<IENewWindowManager>::CreateInstance(&window_manager_))) {
    window_manager_->AddRef();
    window_manager_->SetNotify(notify);
  }
  return hr;
}

HRESULT IEAx::InternalQueryInterface(REFIID iid, void** out) {
  // The base class answers first; only what it refuses can reach the UI handler.
  HRESULT hr = CAxHostWindow::InternalQueryInterface(iid, out);
  if (SUCCEEDED(hr)) return hr;
  // The engine's commands and message boxes go to the UI handler.
  if (IsEqualIID(iid, kIID_IDocHostShowUI) || IsEqualIID(iid, IID_IOleCommandTarget)) {
    if (!ui_site_) return E_NOINTERFACE;
    return ui_site_->InternalQueryInterface(iid, out);
  }
  return E_NOINTERFACE;
}

STDMETHODIMP IEAx::QueryService(REFGUID sid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualGUID(sid, SID_SNewWindowManager)) {
    if (!window_manager_) return E_FAIL;
    return window_manager_->QueryInterface(iid, out);
  }
  return E_NOINTERFACE;
}

BOOL IEAx::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                                DWORD map_id) {
  // Painting is done here only when the base class left the message alone.
  if (CAxHostWindow::ProcessWindowMessage(hwnd, msg, wp, lp, result, map_id)) return TRUE;
  if (msg == WM_PAINT) {
    // A windowed control covers the host: what shows through is white.
    PAINTSTRUCT ps;
    // The BeginPaint and EndPaint pair also validates the update region; without it the system
    // would keep sending WM_PAINT.
    HDC dc = ::BeginPaint(hwnd, &ps);
    RECT rc;
    ::GetClientRect(hwnd, &rc);
    ::FillRect(dc, &rc, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::EndPaint(hwnd, &ps);
    result = 0;
    return TRUE;
  }
  return FALSE;
}

void IEAx::OnFinalMessage(HWND) {
  // The engine may hold either object past the view (it got them through
  // QueryInterface and QueryService): cut them loose from the view first.
  if (ui_site_) {
    ui_site_->SetNotify(nullptr);
    ui_site_->Release();
  }
  ui_site_ = nullptr;
  if (window_manager_) {
    window_manager_->SetNotify(nullptr);
    window_manager_->Release();
  }
  window_manager_ = nullptr;
  notify_ = nullptr;
}

// ---------------------------------------------------------------- KIEControl

KIEControl::KIEControl(IDispatch* external, IIEControlNotify* notify)
    : external_(external), notify_(notify) {}

// OnFinalMessage clears host_ after its own release, so the reference is not given back twice
// here.
KIEControl::~KIEControl() {
  if (host_) host_->Release();
  host_ = nullptr;
}

CWndClassInfo KIEControl::GetWndClassInfo() {
  CWndClassInfo info;
  info.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  // A system colour used as a class background is passed as its index plus one.
  info.background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  info.cursor = IDC_ARROW;
  return info;
}

bool KIEControl::Create(HWND parent, const RECT& rc, UINT id, bool visible) {
  DWORD style = WS_CHILD | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : 0);
  RECT place = rc;
  // A false result after this step leaves the window, and perhaps the host, in place for the
  // caller to deal with.
  if (!CWindowImpl::Create(parent, &place, nullptr, style, 0, id)) return false;
  if (FAILED(CComObject<IEAx>::CreateInstance(&host_))) return false;
  host_->AddRef();
  // The result is not tested here: what counts is whether the host window hands out a control
  // below.
  host_->Create(m_hWnd, notify_);
  host_->SetExternalDispatch(external_);

  // Found by the identifier that IEAx::Create set on the host window; without such a child there
  // is no control and Create returns false.
  HWND host_window = ::GetDlgItem(m_hWnd, kIEControlId);
  IUnknown* control =
      host_window ? reinterpret_cast<IUnknown*>(::SendMessageW(host_window, WmAtlGetControl(), 0, 0))
                  : nullptr;
  if (!control) return false;
  return SUCCEEDED(DispEventAdvise(control));
}

HWND KIEControl::GetHostWindow() const { return host_ ? host_->m_hWnd : nullptr; }

void KIEControl::Navigate(const wchar_t* url) {
  // Without a window the post would land in the calling thread's own queue.
  if (!url || !*url || !m_hWnd) return;
  // The message is handled after this call has returned, when the caller's string may be gone.
  wchar_t* copy = _wcsdup(url);
  if (!copy) return;
  // The copy passes to OnNavigateMessage only when the post succeeds; otherwise it is still ours
  // to free.
  if (!::PostMessageW(m_hWnd, WM_KIE_NAVIGATE, reinterpret_cast<WPARAM>(copy), 0)) free(copy);
}

LRESULT KIEControl::OnNavigateMessage(UINT, WPARAM wp, LPARAM, BOOL&) {
  wchar_t* url = reinterpret_cast<wchar_t*>(wp);
  if (!url) return 1;
  CComPtr<IWebBrowser2> browser;
  if (*url && GetWebBrowser(&browser)) {
    CComBSTR target(url);
    // Left empty, these stand for the optional arguments of Navigate.
    CComVariant flags, frame, post, headers;
    browser->Navigate(target, &flags, &frame, &post, &headers);
  }
  // Reached also when the URL is empty or there is no browser, since the copy belongs to this
  // handler either way.
  free(url);
  return 1;
}

void KIEControl::GoBack() {
  CComPtr<IWebBrowser2> browser;
  if (GetWebBrowser(&browser)) browser->GoBack();
}

void KIEControl::GoForward() {
  CComPtr<IWebBrowser2> browser;
  if (GetWebBrowser(&browser)) browser->GoForward();
}

void KIEControl::Refresh() {
  CComPtr<IWebBrowser2> browser;
  if (GetWebBrowser(&browser)) browser->Refresh();
}

// On success the caller owns a reference in `out`; a call that succeeds but yields null counts as
// failure.
bool KIEControl::GetWebBrowser(IWebBrowser2** out) {
  if (!out) return false;
  *out = nullptr;
  if (!host_) return false;
  return SUCCEEDED(host_->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(out))) && *out;
}

bool KIEControl::GetDocument(IHTMLDocument2** out) {
  if (!out) return false;
  *out = nullptr;
  CComPtr<IWebBrowser2> browser;
  if (!GetWebBrowser(&browser)) return false;
  CComPtr<IDispatch> document;
  // A browser that has loaded nothing yet can have no document, and one showing something other
  // than HTML fails the query below.
  if (FAILED(browser->get_Document(&document)) || !document) return false;
  return SUCCEEDED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(out))) &&
         *out;
}

// Tries in turn: a document that already has the focus is left as it is, then the document itself
// is focused, then its window. The last step also serves a document without IHTMLDocument4.
bool KIEControl::FocusDocument() {
  CComPtr<IHTMLDocument2> document;
  if (!GetDocument(&document)) return false;
  CComPtr<IHTMLDocument4> document4;
  if (SUCCEEDED(document->QueryInterface(kIID_IHTMLDocument4,
                                         reinterpret_cast<void**>(&document4))) &&
      document4) {
    VARIANT_BOOL focused = VARIANT_FALSE;
    if (SUCCEEDED(document4->hasFocus(&focused)) && focused == VARIANT_TRUE) return true;
    if (SUCCEEDED(document4->focus())) return true;
  }
  CComPtr<IHTMLWindow2> window;
  if (SUCCEEDED(document->get_parentWindow(&window)) && window)
    return SUCCEEDED(window->focus());
  return false;
}

BOOL KIEControl::PreTranslateMessage(MSG* msg) {
  if (!msg) return FALSE;
  bool key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
  bool mouse = msg->message >= WM_MOUSEFIRST && msg->message <= 0x020D;
  if (!key && !mouse) return FALSE;
  // Backspace still edits text, but never reaches the engine's accelerators.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_BACK) return FALSE;
  HWND host = GetHostWindow();
  if (!host) return FALSE;
  // Sent rather than posted, because `msg` belongs to the caller and must stay valid while the
  // host looks at it. A nonzero answer means the host used the message up.
  return ::SendMessageW(host, WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(msg)) != 0;
}

LRESULT KIEControl::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  HWND host = GetHostWindow();
  if (!host || !::IsWindow(host)) return 0;
  RECT rc;
  GetClientRect(&rc);
  // Moved without drawing: a move that drew would draw the page once here
  // and once more for the window moving this one. It is marked for drawing
  // instead, and drawn with everything else that waits.
  RECT now = {};
  ::GetWindowRect(host, &now);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&now), 2);
  // Both rectangles are in this window's client coordinates by now; an unchanged place needs
  // neither a move nor a repaint.
  if (::EqualRect(&now, &rc)) return 0;
  ::SetWindowPos(host, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  ::RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  return 0;
}

// The external object and the sink are cut off first, so that taking the engine down raises no
// events towards the owner. host_ stays set until OnFinalMessage, which repeats both calls; they
// must therefore bear being made twice.
LRESULT KIEControl::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  if (host_) {
    host_->SetExternalDispatch(nullptr);
    DispEventUnadvise();
    HWND host = host_->m_hWnd;
    if (host && ::IsWindow(host)) ::DestroyWindow(host);
  }
  return 0;
}

void KIEControl::OnFinalMessage(HWND) {
  // Without WM_DESTROY before (Wine, when an ended process took the window
  // tree the frame sat in) the events are still connected.
  if (host_) {
    host_->SetExternalDispatch(nullptr);
    DispEventUnadvise();
  }
  if (host_) host_->Release();
  host_ = nullptr;
}

void KIEControl::OnSinkEvent(DISPID id, DISPPARAMS* params) {
  if (!notify_) return;
  int control_id = ::GetDlgCtrlID(m_hWnd);
  switch (id) {
    case DISPID_BEFORENAVIGATE2: {
      IDispatch* frame = DispatchOf(Arg(params, 0));
      const wchar_t* url = UrlOf(Arg(params, 1));
      // Without a frame object or a URL the navigation is not reported at all.
      if (!frame || !url) return;
      CComPtr<IWebBrowser2> browser;
      GetWebBrowser(&browser);
      // The event carries the browser object of the frame that navigates: for the top page that is
      // the hosted browser itself, for a subframe another object.
      BOOL main_frame = browser && static_cast<IDispatch*>(browser.p) == frame;
      notify_->OnBeforeNavigate(control_id, main_frame, url);
      return;
    }
    case DISPID_NAVIGATECOMPLETE2: {
      HWND host = GetHostWindow();
      if (host) ::ShowWindow(host, SW_SHOW);
      // UrlOf gives null when the argument holds no string, so receivers of this and the next two
      // events must accept a null URL.
      notify_->OnNavigateComplete(control_id, UrlOf(Arg(params, 1)));
      return;
    }
    case DISPID_NAVIGATEERROR:
      notify_->OnNavigateError(control_id, UrlOf(Arg(params, 1)));
      return;
    case DISPID_DOCUMENTCOMPLETE:
      notify_->OnDocumentComplete(control_id, UrlOf(Arg(params, 1)));
      return;
    case DISPID_NEWWINDOW3: {
      // The five arguments lie last first: new browser in rgvarg[4], cancel in [3], flags in [2],
      // URL context in [1] and URL in [0]. The two outputs are read without Arg, as their
      // by-reference types are needed for writing back.
      if (!params || params->cArgs < 5) return;
      const VARIANT* browser_arg = &params->rgvarg[4];
      const VARIANT* cancel_arg = &params->rgvarg[3];
      // Either output is null when its argument has another type, so the receiver must test both
      // before writing.
      IDispatch** new_browser =
          V_VT(browser_arg) == (VT_BYREF | VT_DISPATCH) ? V_DISPATCHREF(browser_arg) : nullptr;
      VARIANT_BOOL* cancel =
          V_VT(cancel_arg) == (VT_BYREF | VT_BOOL) ? V_BOOLREF(cancel_arg) : nullptr;
      const VARIANT* context = Arg(params, 3);
      const VARIANT* url = Arg(params, 4);
      notify_->OnNewWindow(new_browser, cancel, NumberOf(Arg(params, 2)),
                           context && V_VT(context) == VT_BSTR ? V_BSTR(context) : nullptr,
                           url && V_VT(url) == VT_BSTR ? V_BSTR(url) : nullptr);
      return;
    }
    case DISPID_TITLECHANGE: {
      const VARIANT* text = Arg(params, 0);
      if (text && V_VT(text) == VT_BSTR && V_BSTR(text) && V_BSTR(text)[0])
        notify_->OnTitleChange(V_BSTR(text));
      return;
    }
  }
}
