/*
 * Hosts one ActiveX control in a plain window and answers the OLE container interfaces the control
 * calls back on. Control flows from Create, which needs the class and messages of AtlAxWinInit, to
 * CreateControlLicEx or AttachControl, and then to ActivateControl, whose DoVerb leads the control
 * to call OnInPlaceActivate and GetWindowContext. ReleaseControl undoes this before a new control
 * is taken and when the window is destroyed. The UI handler methods pass the engine's questions to
 * an optional dispatch handler and otherwise give default answers. CDispEventSink separately
 * connects to a control's default event source.
 */
#include "platform/ax_host.h"

#include <cwchar>

const wchar_t kAxWinClassName[] = L"AtlAxWin";

namespace {

UINT g_get_host = 0;
UINT g_get_control = 0;

ATOM RegisterAxWinClass() {
  static ATOM atom = 0;
  if (atom) return atom;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  // Create swaps in the object's own procedure once the window exists, so the class needs only the
  // default one.
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kAxWinClassName;
  atom = ::RegisterClassExW(&wc);
  // Registration also fails when the module has already registered this name; a nonzero answer
  // from the lookup then counts as success.
  if (!atom) {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    atom = static_cast<ATOM>(::GetClassInfoExW(wc.hInstance, kAxWinClassName, &existing));
  }
  return atom;
}

// The frame and document window objects a control gets at in-place
// activation. They report the control's active object to the host.
class CAxFrameWindowImpl : public CComObjectRootEx, public IOleInPlaceFrame {
 public:
  // The raw pointer is used for calls and the counted one for lifetime: host_ stays valid because
  // host_ref_ keeps the host alive.
  void Init(CAxHostWindow* host, IUnknown* host_unknown) {
    host_ = host;
    host_ref_ = host_unknown;
  }
  HRESULT InternalQueryInterface(REFIID iid, void** out) {
    // One class serves as both frame and document window. IOleInPlaceFrame derives from the other
    // interfaces listed, so a single pointer answers for them.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleWindow) ||
        IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
      *out = static_cast<IOleInPlaceFrame*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  STDMETHOD(GetWindow)(HWND* out) override {
    if (!out) return E_POINTER;
    HWND host = nullptr;
    // The frame's window is the top-level ancestor, not the host window itself; without a host
    // window the call fails.
    host_->GetWindow(&host);
    *out = host ? ::GetAncestor(host, GA_ROOT) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  STDMETHOD(ContextSensitiveHelp)(BOOL) override { return S_OK; }
  STDMETHOD(GetBorder)(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* active, LPCOLESTR) override {
    host_->SetActiveObject(active);
    return S_OK;
  }
  STDMETHOD(InsertMenus)(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  STDMETHOD(SetMenu)(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHOD(RemoveMenus)(HMENU) override { return S_OK; }
  STDMETHOD(SetStatusText)(LPCOLESTR) override { return S_OK; }
  STDMETHOD(EnableModeless)(BOOL) override { return S_OK; }
  // S_FALSE says the frame did not use the key, so the control goes on handling it.
  STDMETHOD(TranslateAccelerator)(LPMSG, WORD) override { return S_FALSE; }

 protected:
  ~CAxFrameWindowImpl() = default;

 private:
  CAxHostWindow* host_ = nullptr;
  CComPtr<IUnknown> host_ref_;  // the host lives while the control holds us
};

// A leading brace selects the CLSID form; other text is looked up as a ProgID, such as
// Shell.Explorer.2. Null and empty text are refused before the first character decides.
HRESULT ControlClsid(LPCOLESTR text, CLSID* clsid) {
  if (!text || !*text) return E_INVALIDARG;
  if (text[0] == L'{') return ::CLSIDFromString(const_cast<LPOLESTR>(text), clsid);
  return ::CLSIDFromProgID(text, clsid);
}

}  // namespace

// Can be called repeatedly: the message numbers and the class atom are kept once obtained, and a
// step that failed is tried again on the next call.
bool AtlAxWinInit() {
  if (!g_get_host) g_get_host = ::RegisterWindowMessageW(L"WM_ATLGETHOST");
  if (!g_get_control) g_get_control = ::RegisterWindowMessageW(L"WM_ATLGETCONTROL");
  return RegisterAxWinClass() != 0 && g_get_host && g_get_control;
}

UINT WmAtlGetHost() {
  if (!g_get_host) AtlAxWinInit();
  return g_get_host;
}

UINT WmAtlGetControl() {
  if (!g_get_control) AtlAxWinInit();
  return g_get_control;
}

// ---------------------------------------------------------------- window

CAxHostWindow::~CAxHostWindow() = default;

HWND CAxHostWindow::Create(HWND parent, const RECT& rc, DWORD style, UINT id) {
  if (!AtlAxWinInit()) return nullptr;
  // CreateWindowExW takes a child's id through the menu parameter. For other styles the value
  // would be read as a menu handle, so the id is dropped.
  HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  HWND hwnd = ::CreateWindowExW(0, kAxWinClassName, nullptr, style, rc.left, rc.top,
                                rc.right - rc.left, rc.bottom - rc.top, parent, menu,
                                ::GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return nullptr;
  // Bind the window to this object: from now on its messages reach our map.
  m_hWnd = hwnd;
  // Saved before it is replaced below. The object pointer goes into the user data before the
  // procedure is switched, so the new procedure does not run with that slot still empty. Messages
  // sent during CreateWindowExW, such as WM_CREATE, have already gone to the class's procedure.
  m_pfnSuperWindowProc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(static_cast<CWindowImplRoot*>(this)));
  ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetWindowProc()));
  return hwnd;
}

// TRUE means that result is the answer. FALSE leaves the message to further handling, which is why
// WM_SIZE and the destroy messages are acted on here and still passed on.
BOOL CAxHostWindow::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                                         DWORD) {
  if (msg == WmAtlGetHost()) {
    result = reinterpret_cast<LRESULT>(Self());
    return TRUE;
  }
  if (msg == WmAtlGetControl()) {
    // The raw pointer is handed out without a reference, and is null when no control is hosted.
    result = reinterpret_cast<LRESULT>(control_.p);
    return TRUE;
  }
  switch (msg) {
    case WM_FORWARDMSG: {
      MSG* forwarded = reinterpret_cast<MSG*>(lp);
      IOleInPlaceActiveObject* active = active_object_;
      // Answers 1 only when the active object used the message; on 0 the sender has to go on with
      // it itself.
      result = (forwarded && active && active->TranslateAccelerator(forwarded) == S_OK) ? 1 : 0;
      return TRUE;
    }
    case WM_SIZE:
      if (inplace_object_) {
        // For WM_SIZE the low word of lp is the new client width and the high word the height, so
        // 800 by 600 gives {0, 0, 800, 600}.
        RECT rc = {0, 0, static_cast<LONG>(LOWORD(lp)), static_cast<LONG>(HIWORD(lp))};
        inplace_object_->SetObjectRects(&rc, &rc);
      }
      return FALSE;
    case WM_SETFOCUS:
      // A control with a window of its own is given the focus. A windowless one has none, so the
      // focus stays on the host window.
      if (inplace_object_ && !windowless_) {
        HWND control = nullptr;
        if (SUCCEEDED(inplace_object_->GetWindow(&control)) && control) ::SetFocus(control);
        result = 0;
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      return PaintControl() ? TRUE : FALSE;
    case WM_ERASEBKGND:
      // A windowed control paints itself over the host, so erasing the background beneath it would
      // only add flicker.
      if (control_ && !windowless_) {
        result = 1;
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
    case WM_NCDESTROY:  // alone where Wine takes an ended process's window tree
      // Both destroy messages may arrive; the second finds the pointers already null and has
      // nothing left to undo.
      ReleaseAll();
      return FALSE;
  }
  (void)wp;
  return FALSE;
}

bool CAxHostWindow::PaintControl() {
  // False leaves WM_PAINT to the default handling, which validates the region. A windowed control
  // paints in its own window, so there is nothing to draw here.
  if (!windowless_ || !view_object_) return false;
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT rc;
  ::GetClientRect(m_hWnd, &rc);
  RECTL bounds = {rc.left, rc.top, rc.right, rc.bottom};
  view_object_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                     nullptr, 0);
  ::EndPaint(m_hWnd, &ps);
  return true;
}

void CAxHostWindow::ReleaseAll() {
  // The control goes first, since closing it can still bring calls to this host that use
  // ui_handler_ and external_.
  ReleaseControl();
  ui_handler_.Release();
  external_.Release();
  site_.Release();
}

// Takes the control down step by step: drawing notices off, in-place state ended, running lock
// dropped, object closed, client site cut and the last host reference released. Steps with nothing
// to undo have no effect, so it also serves an empty or half-activated host.
void CAxHostWindow::ReleaseControl() {
  if (view_object_) {
    view_object_->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    view_object_.Release();
  }
  // The control normally answers by calling OnInPlaceDeactivate, which already unlocks it and
  // drops inplace_object_; control_ still holds the control during that call.
  if (inplace_object_ && inplace_active_) inplace_object_->InPlaceDeactivate();
  UnlockRunning();  // a control that never reported its deactivation
  inplace_object_.Release();
  active_object_.Release();
  if (ole_object_) {
    ole_object_->Close(OLECLOSE_NOSAVE);
    ole_object_->SetClientSite(nullptr);
    ole_object_.Release();
  }
  control_.Release();
  inplace_active_ = ui_active_ = windowless_ = false;
}

void CAxHostWindow::SetActiveObject(IOleInPlaceActiveObject* active) {
  // Null is ignored, so the last active object keeps receiving the messages of WM_FORWARDMSG until
  // ReleaseControl.
  if (active) active_object_ = active;
}

// ---------------------------------------------------------------- QueryInterface

HRESULT CAxHostWindow::InternalQueryInterface(REFIID iid, void** out) {
  // IUnknown gives the same pointer on every query, as COM identity requires. The casts select the
  // right base, since the bases have separate vtables, and a derived interface also answers for
  // those it extends: IOleWindow gets the windowless site pointer.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IAxWinHostWindow) ||
      IsEqualIID(iid, IID_IAxWinHostWindowLic)) {
    *out = static_cast<IAxWinHostWindowLic*>(this);
  } else if (IsEqualIID(iid, IID_IOleClientSite)) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceSiteWindowless) ||
             IsEqualIID(iid, IID_IOleInPlaceSiteEx) || IsEqualIID(iid, IID_IOleInPlaceSite) ||
             IsEqualIID(iid, IID_IOleWindow)) {
    *out = static_cast<IOleInPlaceSiteWindowless*>(this);
  } else if (IsEqualIID(iid, IID_IOleControlSite)) {
    *out = static_cast<IOleControlSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleContainer) || IsEqualIID(iid, IID_IParseDisplayName)) {
    *out = static_cast<IOleContainer*>(this);
  } else if (IsEqualIID(iid, IID_IObjectWithSite)) {
    *out = static_cast<IObjectWithSite*>(this);
  } else if (IsEqualIID(iid, IID_IServiceProvider)) {
    *out = static_cast<IServiceProvider*>(this);
  } else if (IsEqualIID(iid, IID_IDocHostUIHandler)) {
    *out = static_cast<IDocHostUIHandler*>(this);
  } else if (IsEqualIID(iid, IID_IAdviseSink)) {
    *out = static_cast<IAdviseSink*>(this);
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

// ---------------------------------------------------------------- IAxWinHostWindow

STDMETHODIMP CAxHostWindow::CreateControl(LPCOLESTR text, HWND hwnd, IStream* stream) {
  return CreateControlEx(text, hwnd, stream, nullptr, IID_NULL, nullptr);
}

STDMETHODIMP CAxHostWindow::CreateControlEx(LPCOLESTR text, HWND hwnd, IStream* stream,
                                            IUnknown** unk, REFIID advise_iid,
                                            IUnknown* advise_sink) {
  return CreateControlLicEx(text, hwnd, stream, unk, advise_iid, advise_sink, nullptr);
}

STDMETHODIMP CAxHostWindow::CreateControlLic(LPCOLESTR text, HWND hwnd, IStream* stream,
                                             BSTR lic) {
  return CreateControlLicEx(text, hwnd, stream, nullptr, IID_NULL, nullptr, lic);
}

STDMETHODIMP CAxHostWindow::CreateControlLicEx(LPCOLESTR text, HWND hwnd, IStream* stream,
                                               IUnknown** unk, REFIID advise_iid,
                                               IUnknown* advise_sink, BSTR lic) {
  if (unk) *unk = nullptr;
  if (hwnd && hwnd != m_hWnd) return E_INVALIDARG;  // a host hosts in its own window
  if (!m_hWnd) return E_UNEXPECTED;
  CLSID clsid;
  HRESULT hr = ControlClsid(text, &clsid);
  if (FAILED(hr)) return hr;
  CComPtr<IUnknown> control;
  // An empty license counts as none. With a license the class must offer IClassFactory2, otherwise
  // the call fails; it does not fall back to unlicensed creation.
  if (lic && ::SysStringLen(lic)) {
    CComPtr<IClassFactory2> factory;
    hr = ::CoGetClassObject(clsid, CLSCTX_SERVER, nullptr, IID_IClassFactory2,
                            reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr))
      hr = factory->CreateInstanceLic(nullptr, nullptr, IID_IUnknown, lic,
                                      reinterpret_cast<void**>(&control));
  } else {
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&control));
  }
  if (FAILED(hr)) return hr;
  hr = ActivateControl(control, stream);
  if (FAILED(hr)) return hr;
  // The sink is connected after activation, so events fired while the control loads do not reach
  // it. A control without the connection point does not make the call fail.
  if (advise_sink && !IsEqualIID(advise_iid, IID_NULL)) {
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(advise_iid, &point)))
      point->Advise(advise_sink, &cookie);
  }
  // Detach passes the local reference to the caller, who must release it. Without unk it is
  // dropped on return, while the host keeps its own in control_.
  if (unk) *unk = control.Detach();
  return S_OK;
}

STDMETHODIMP CAxHostWindow::AttachControl(IUnknown* control, HWND hwnd) {
  if (!control) return E_POINTER;
  if (hwnd && hwnd != m_hWnd) return E_INVALIDARG;
  return ActivateControl(control, nullptr);
}

HRESULT CAxHostWindow::ActivateControl(IUnknown* control, IStream* stream) {
  ReleaseControl();
  control_ = control;
  HRESULT hr = control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole_object_));
  if (FAILED(hr)) {
    control_.Release();
    return hr;
  }
  DWORD misc = 0;
  ole_object_->GetMiscStatus(DVASPECT_CONTENT, &misc);
  IOleClientSite* site = static_cast<IOleClientSite*>(this);
  // Controls with this flag need the site before their state is loaded, for instance to read
  // ambient properties from it; the others get it afterwards. Either way it is set once.
  if (misc & OLEMISC_SETCLIENTSITEFIRST) ole_object_->SetClientSite(site);
  CComPtr<IPersistStreamInit> persist;
  if (SUCCEEDED(control->QueryInterface(IID_IPersistStreamInit,
                                        reinterpret_cast<void**>(&persist)))) {
    // IPersistStreamInit expects one of Load and InitNew, not both; a stream selects Load.
    if (stream) persist->Load(stream);
    else persist->InitNew();
  }
  if (!(misc & OLEMISC_SETCLIENTSITEFIRST)) ole_object_->SetClientSite(site);
  // Optional: the view object reports changes to the host as its advise sink, and PaintControl
  // draws a windowless control through it.
  if (SUCCEEDED(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view_object_))))
    view_object_->SetAdvise(DVASPECT_CONTENT, 0, static_cast<IAdviseSink*>(this));
  RECT rc;
  ::GetClientRect(m_hWnd, &rc);
  HDC dc = ::GetDC(m_hWnd);
  int dpi_x = dc ? ::GetDeviceCaps(dc, LOGPIXELSX) : 96;
  int dpi_y = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ::ReleaseDC(m_hWnd, dc);
  // OLE extents are in HIMETRIC units, 2540 to the inch: 480 pixels at 96 dpi give 480 * 2540 / 96
  // = 12700.
  SIZEL extent = {::MulDiv(rc.right - rc.left, 2540, dpi_x), ::MulDiv(rc.bottom - rc.top, 2540, dpi_y)};
  ole_object_->SetExtent(DVASPECT_CONTENT, &extent);
  // A control normally calls OnInPlaceActivate and GetWindowContext from inside this call, so the
  // site, the state and the extent must be set before it.
  return ole_object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, m_hWnd, &rc);
}

STDMETHODIMP CAxHostWindow::QueryControl(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!control_) return E_NOINTERFACE;
  return control_->QueryInterface(iid, out);
}

STDMETHODIMP CAxHostWindow::SetExternalDispatch(IDispatch* disp) {
  external_ = disp;
  return S_OK;
}

STDMETHODIMP CAxHostWindow::SetExternalUIHandler(IDocHostUIHandlerDispatch* handler) {
  ui_handler_ = handler;
  return S_OK;
}

// ---------------------------------------------------------------- site

STDMETHODIMP CAxHostWindow::GetMoniker(DWORD, DWORD, IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::GetContainer(IOleContainer** out) {
  if (!out) return E_POINTER;
  *out = static_cast<IOleContainer*>(this);
  Self()->AddRef();
  return S_OK;
}

STDMETHODIMP CAxHostWindow::GetWindow(HWND* out) {
  if (!out) return E_POINTER;
  *out = m_hWnd;
  return m_hWnd ? S_OK : E_FAIL;
}

STDMETHODIMP CAxHostWindow::OnInPlaceActivate() {
  inplace_active_ = true;
  if (control_) {
    // Taken at most once until it is released; running_locked_ records success, so that
    // UnlockRunning balances exactly one lock.
    if (!running_locked_) running_locked_ = SUCCEEDED(::OleLockRunning(control_, TRUE, FALSE));
    // Emptied first because the query writes straight into the pointer, and a reference still held
    // there would be lost.
    inplace_object_.Release();
    control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inplace_object_));
    if (!active_object_)
      control_->QueryInterface(IID_IOleInPlaceActiveObject,
                               reinterpret_cast<void**>(&active_object_));
  }
  return S_OK;
}

STDMETHODIMP CAxHostWindow::OnInPlaceActivateEx(BOOL* no_redraw, DWORD flags) {
  if (no_redraw) *no_redraw = FALSE;
  // Decides who paints and takes the focus: the host draws a windowless control in WM_PAINT and
  // keeps the focus itself.
  windowless_ = (flags & ACTIVATE_WINDOWLESS) != 0;
  return OnInPlaceActivate();
}

STDMETHODIMP CAxHostWindow::OnUIActivate() {
  ui_active_ = true;
  return S_OK;
}

STDMETHODIMP CAxHostWindow::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                             LPRECT pos, LPRECT clip,
                                             LPOLEINPLACEFRAMEINFO info) {
  if (!frame || !doc || !pos || !clip || !info) return E_POINTER;
  *frame = nullptr;
  *doc = nullptr;
  CComObject<CAxFrameWindowImpl>* frame_object = nullptr;
  CComObject<CAxFrameWindowImpl>* doc_object = nullptr;
  // The results stay null until both objects exist, so a failure at either creation leaves the
  // caller nothing to release.
  if (FAILED(CComObject<CAxFrameWindowImpl>::CreateInstance(&frame_object))) return E_OUTOFMEMORY;
  frame_object->AddRef();
  frame_object->Init(this, Self());
  if (FAILED(CComObject<CAxFrameWindowImpl>::CreateInstance(&doc_object))) {
    frame_object->Release();
    return E_OUTOFMEMORY;
  }
  doc_object->AddRef();
  doc_object->Init(this, Self());
  *frame = frame_object;
  *doc = doc_object;
  ::GetClientRect(m_hWnd, pos);
  *clip = *pos;
  info->cb = sizeof(OLEINPLACEFRAMEINFO);
  info->fMDIApp = FALSE;
  info->hwndFrame = ::GetAncestor(m_hWnd, GA_ROOT);
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP CAxHostWindow::OnUIDeactivate(BOOL) {
  ui_active_ = false;
  return S_OK;
}

STDMETHODIMP CAxHostWindow::OnInPlaceDeactivate() {
  inplace_active_ = false;
  UnlockRunning();
  inplace_object_.Release();
  return S_OK;
}

// Does nothing unless a lock is held, so deactivation and ReleaseControl may both call it. The
// flag is cleared before the unlock, so that a nested call finds nothing to do. It has to run
// before control_ is released, or the lock could not be undone.
void CAxHostWindow::UnlockRunning() {
  if (!running_locked_ || !control_) return;
  running_locked_ = false;
  // The host closes the control itself; the lock alone must not keep it.
  ::OleLockRunning(control_, FALSE, FALSE);
}

STDMETHODIMP CAxHostWindow::OnPosRectChange(LPCRECT pos) {
  if (inplace_object_ && pos) inplace_object_->SetObjectRects(pos, pos);
  return S_OK;
}

STDMETHODIMP CAxHostWindow::GetCapture() { return captured_ ? S_OK : S_FALSE; }

STDMETHODIMP CAxHostWindow::SetCapture(BOOL capture) {
  captured_ = capture != FALSE;
  if (captured_) ::SetCapture(m_hWnd);
  else ::ReleaseCapture();
  return S_OK;
}

STDMETHODIMP CAxHostWindow::GetFocus() { return focused_ ? S_OK : S_FALSE; }

STDMETHODIMP CAxHostWindow::SetFocus(BOOL focus) {
  focused_ = focus != FALSE;
  // Giving up the focus only clears the flag; the system focus stays where it is.
  if (focused_) ::SetFocus(m_hWnd);
  return S_OK;
}

STDMETHODIMP CAxHostWindow::GetDC(LPCRECT, DWORD, HDC* out) {
  if (!out) return E_POINTER;
  *out = ::GetDC(m_hWnd);
  return *out ? S_OK : E_FAIL;
}

STDMETHODIMP CAxHostWindow::ReleaseDC(HDC dc) {
  ::ReleaseDC(m_hWnd, dc);
  return S_OK;
}

STDMETHODIMP CAxHostWindow::InvalidateRect(LPCRECT rc, BOOL erase) {
  ::InvalidateRect(m_hWnd, rc, erase);
  return S_OK;
}

STDMETHODIMP CAxHostWindow::InvalidateRgn(HRGN rgn, BOOL erase) {
  ::InvalidateRgn(m_hWnd, rgn, erase);
  return S_OK;
}

STDMETHODIMP CAxHostWindow::OnDefWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (!result) return E_POINTER;
  *result = DefWindowProc(msg, wp, lp);
  return S_OK;
}

STDMETHODIMP CAxHostWindow::GetExtendedControl(IDispatch** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
  if (!himetric || !container) return E_POINTER;
  HDC dc = ::GetDC(m_hWnd);
  int dpi_x = dc ? ::GetDeviceCaps(dc, LOGPIXELSX) : 96;
  int dpi_y = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ::ReleaseDC(m_hWnd, dc);
  // With 2540 units to the inch, 1270 at 96 dpi becomes 48.0 pixels, and 48 pixels become 1270
  // again. Without this flag the conversion runs backwards and himetric is the output, its
  // fraction cut off.
  if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
    container->x = static_cast<float>(himetric->x) * dpi_x / 2540.0f;
    container->y = static_cast<float>(himetric->y) * dpi_y / 2540.0f;
  } else {
    himetric->x = static_cast<LONG>(container->x * 2540.0f / dpi_x);
    himetric->y = static_cast<LONG>(container->y * 2540.0f / dpi_y);
  }
  return S_OK;
}

STDMETHODIMP CAxHostWindow::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::EnumObjects(DWORD, IEnumUnknown** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CAxHostWindow::SetSite(IUnknown* site) {
  site_ = site;
  return S_OK;
}

STDMETHODIMP CAxHostWindow::GetSite(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!site_) return E_FAIL;
  return site_->QueryInterface(iid, out);
}

STDMETHODIMP CAxHostWindow::QueryService(REFGUID, REFIID, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return E_NOINTERFACE;
}

// ---------------------------------------------------------------- IDocHostUIHandler

STDMETHODIMP CAxHostWindow::ShowContextMenu(DWORD id, POINT* pt, IUnknown* cmdt, IDispatch* obj) {
  if (!ui_handler_) return S_FALSE;  // the engine shows its own menu
  HRESULT answer = S_FALSE;
  HRESULT hr = ui_handler_->ShowContextMenu(id, pt ? pt->x : 0, pt ? pt->y : 0, cmdt, obj, &answer);
  // A handler that fails counts as not having shown a menu, so the engine's own still appears; its
  // answer is used only when the call itself succeeded.
  return FAILED(hr) ? S_FALSE : answer;
}

STDMETHODIMP CAxHostWindow::GetHostInfo(DOCHOSTUIINFO* info) {
  if (!info) return E_POINTER;
  if (!ui_handler_) return S_OK;
  DWORD flags = 0, double_click = DOCHOSTUIDBLCLK_DEFAULT;
  HRESULT hr = ui_handler_->GetHostInfo(&flags, &double_click);
  if (SUCCEEDED(hr)) {
    info->dwFlags = flags;
    info->dwDoubleClick = double_click;
  }
  return hr;
}

STDMETHODIMP CAxHostWindow::ShowUI(DWORD id, IOleInPlaceActiveObject* active,
                                   IOleCommandTarget* cmdt, IOleInPlaceFrame* frame,
                                   IOleInPlaceUIWindow* doc) {
  HRESULT answer = S_OK;  // the host shows no UI of its own
  if (ui_handler_) ui_handler_->ShowUI(id, active, cmdt, frame, doc, &answer);
  return answer;
}

STDMETHODIMP CAxHostWindow::HideUI() { return ui_handler_ ? ui_handler_->HideUI() : S_OK; }
STDMETHODIMP CAxHostWindow::UpdateUI() { return ui_handler_ ? ui_handler_->UpdateUI() : S_OK; }

STDMETHODIMP CAxHostWindow::EnableModeless(BOOL enable) {
  // Automation's true is VARIANT_TRUE, which is -1, so the BOOL is converted rather than passed
  // through.
  return ui_handler_ ? ui_handler_->EnableModeless(enable ? VARIANT_TRUE : VARIANT_FALSE) : S_OK;
}

STDMETHODIMP CAxHostWindow::OnDocWindowActivate(BOOL activate) {
  return ui_handler_ ? ui_handler_->OnDocWindowActivate(activate ? VARIANT_TRUE : VARIANT_FALSE)
                     : S_OK;
}

STDMETHODIMP CAxHostWindow::OnFrameWindowActivate(BOOL activate) {
  return ui_handler_
             ? ui_handler_->OnFrameWindowActivate(activate ? VARIANT_TRUE : VARIANT_FALSE)
             : S_OK;
}

STDMETHODIMP CAxHostWindow::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* ui, BOOL frame) {
  if (!ui_handler_) return S_OK;
  RECT rc = border ? *border : RECT{0, 0, 0, 0};
  return ui_handler_->ResizeBorder(rc.left, rc.top, rc.right, rc.bottom, ui,
                                   frame ? VARIANT_TRUE : VARIANT_FALSE);
}

STDMETHODIMP CAxHostWindow::TranslateAccelerator(LPMSG msg, const GUID* group, DWORD cmd) {
  HRESULT answer = S_FALSE;  // the engine handles the key itself
  if (ui_handler_ && msg) {
    CComBSTR group_text;
    if (group) {
      // The GUID travels as text because the dispatch form takes a BSTR. Its braced form has 38
      // characters, so 40 leave room for the terminator. Without a group the handler gets a null
      // BSTR.
      wchar_t text[40];
      if (::StringFromGUID2(*group, text, 40)) group_text.m_str = ::SysAllocString(text);
    }
    ui_handler_->TranslateAccelerator(reinterpret_cast<DWORD_PTR>(msg->hwnd), msg->message,
                                      msg->wParam, msg->lParam, group_text, cmd, &answer);
  }
  return answer;
}

STDMETHODIMP CAxHostWindow::GetOptionKeyPath(LPOLESTR* key, DWORD dw) {
  if (!key) return E_POINTER;
  *key = nullptr;
  if (!ui_handler_) return S_FALSE;
  CComBSTR path;
  HRESULT hr = ui_handler_->GetOptionKeyPath(&path, dw);
  if (FAILED(hr) || !path.Length()) return S_FALSE;  // the engine's usual settings
  // The engine frees the key with CoTaskMemFree, so the BSTR is copied into task memory. Length
  // leaves out the terminator: a path of 10 characters takes 22 bytes.
  size_t bytes = (path.Length() + 1) * sizeof(wchar_t);
  *key = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
  if (!*key) return E_OUTOFMEMORY;
  memcpy(*key, path.m_str, bytes);
  return hr;
}

STDMETHODIMP CAxHostWindow::GetDropTarget(IDropTarget* target, IDropTarget** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!ui_handler_) return E_NOTIMPL;
  // The handler returns a plain IUnknown, which is then asked for IDropTarget; if it lacks that,
  // the query's error is the answer.
  CComPtr<IUnknown> replacement;
  HRESULT hr = ui_handler_->GetDropTarget(target, &replacement);
  if (SUCCEEDED(hr) && replacement)
    hr = replacement->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(out));
  return hr;
}

STDMETHODIMP CAxHostWindow::GetExternal(IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  HRESULT hr = E_NOINTERFACE;
  if (ui_handler_) hr = ui_handler_->GetExternal(out);
  // The handler is asked first. A failure, or a success without an object, falls back to
  // external_, and a pointer left by a failed call is released before that.
  if (FAILED(hr) || !*out) {
    if (*out) (*out)->Release();
    *out = nullptr;
    hr = E_NOINTERFACE;
    if (external_) {
      *out = external_;
      external_->AddRef();
      hr = S_OK;
    }
  }
  return hr;
}

STDMETHODIMP CAxHostWindow::TranslateUrl(DWORD translate, LPWSTR url, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!ui_handler_) return S_FALSE;
  CComBSTR in(url);
  CComBSTR translated;
  HRESULT hr = ui_handler_->TranslateUrl(translate, in, &translated);
  // Only S_OK with a nonempty URL is taken as a translation; the copy lies in task memory for the
  // engine to free.
  if (hr == S_OK && translated.Length()) {
    size_t bytes = (translated.Length() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    memcpy(*out, translated.m_str, bytes);
  }
  return hr;
}

STDMETHODIMP CAxHostWindow::FilterDataObject(IDataObject* obj, IDataObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!ui_handler_) return S_FALSE;
  CComPtr<IUnknown> replacement;
  HRESULT hr = ui_handler_->FilterDataObject(obj, &replacement);
  if (SUCCEEDED(hr) && replacement)
    hr = replacement->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(out));
  return hr;
}

// ---------------------------------------------------------------- event sink

HRESULT CDispEventSink::DispEventAdvise(IUnknown* control) {
  if (!control) return E_POINTER;
  if (cookie_) return S_OK;
  CComPtr<IProvideClassInfo2> class_info;
  HRESULT hr = control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&class_info));
  if (FAILED(hr)) return hr;
  // source_iid_ has to be set before Advise, since the connection point asks this sink for that
  // interface and QueryInterface recognises it by this field.
  hr = class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source_iid_);
  if (FAILED(hr)) return hr;
  CComPtr<IConnectionPointContainer> container;
  hr = control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) return hr;
  CComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(source_iid_, &point);
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
  if (FAILED(hr)) return hr;
  // Stored only once Advise has succeeded, so a failed attempt leaves the sink free to try again.
  point_ = point;
  cookie_ = cookie;
  return S_OK;
}

HRESULT CDispEventSink::DispEventUnadvise() {
  if (!cookie_ || !point_) return S_FALSE;
  HRESULT hr = point_->Unadvise(cookie_);
  // Cleared whatever Unadvise answers, so a second call returns S_FALSE and a new advise is
  // possible.
  cookie_ = 0;
  point_.Release();
  return hr;
}

STDMETHODIMP CDispEventSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // The event interface is a dispatch interface, so its calls arrive through Invoke and the
  // IDispatch pointer serves for it. Until source_iid_ is set, a query for IID_NULL is not
  // matched.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      (!IsEqualIID(source_iid_, IID_NULL) && IsEqualIID(iid, source_iid_))) {
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CDispEventSink::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

STDMETHODIMP CDispEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CDispEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                    VARIANT* result, EXCEPINFO*, UINT*) {
  if (result) ::VariantInit(result);
  // OnSinkEvent gets a parameter block even when the source passed none, so it can read the
  // argument count without a null test.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  OnSinkEvent(id, params ? params : &none);
  return S_OK;
}
