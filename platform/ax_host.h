// Our ActiveX control hosting: a host window that creates a control from
// its CLSID text, activates it in place and serves as its site; and an
// event sink connected to a control's default source interface.
#pragma once

#include <windows.h>

#include <docobj.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <oleidl.h>
#include <servprov.h>

#include "platform/atl_interfaces.h"
#include "platform/com.h"
#include "platform/window.h"

// Registers the host window class and the host's private messages. Called
// once at start-up; hosting also works without it (the class is then
// registered on the first host window).
bool AtlAxWinInit();
// The registered messages that ask a host window for its host object and
// for the control (answers are IUnknown pointers without a reference).
UINT WmAtlGetHost();
UINT WmAtlGetControl();
// The name of the host window class.
extern const wchar_t kAxWinClassName[];

// The host site of one control. A COM object (made with CComObject) that is
// also the control's container window.
class CAxHostWindow : public CWindowImplRoot,
                      public CComObjectRootEx,
                      public IAxWinHostWindowLic,
                      public IOleClientSite,
                      public IOleInPlaceSiteWindowless,
                      public IOleControlSite,
                      public IOleContainer,
                      public IObjectWithSite,
                      public IServiceProvider,
                      public IDocHostUIHandler,
                      public IAdviseSink {
 public:
  CAxHostWindow() = default;
  ~CAxHostWindow() override;

  // Creates the host window (class kAxWinClassName) bound to this object.
  HWND Create(HWND parent, const RECT& rc, DWORD style, UINT id = 0);

  // The interfaces the site answers, in the order it looks for them.
  // Derived hosts extend this.
  virtual HRESULT InternalQueryInterface(REFIID iid, void** out);

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                            DWORD map_id = 0) override;

  // IAxWinHostWindow
  STDMETHOD(CreateControl)(LPCOLESTR text, HWND hwnd, IStream* stream) override;
  STDMETHOD(CreateControlEx)(LPCOLESTR text, HWND hwnd, IStream* stream, IUnknown** unk,
                             REFIID advise_iid, IUnknown* advise_sink) override;
  STDMETHOD(AttachControl)(IUnknown* control, HWND hwnd) override;
  STDMETHOD(QueryControl)(REFIID iid, void** out) override;
  STDMETHOD(SetExternalDispatch)(IDispatch* disp) override;
  STDMETHOD(SetExternalUIHandler)(IDocHostUIHandlerDispatch* handler) override;
  // IAxWinHostWindowLic
  STDMETHOD(CreateControlLic)(LPCOLESTR text, HWND hwnd, IStream* stream, BSTR lic) override;
  STDMETHOD(CreateControlLicEx)(LPCOLESTR text, HWND hwnd, IStream* stream, IUnknown** unk,
                                REFIID advise_iid, IUnknown* advise_sink, BSTR lic) override;

  // IOleClientSite
  STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
  STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** out) override;
  STDMETHOD(GetContainer)(IOleContainer** out) override;
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

  // IOleWindow
  STDMETHOD(GetWindow)(HWND* out) override;
  STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceSite
  STDMETHOD(CanInPlaceActivate)() override { return S_OK; }
  STDMETHOD(OnInPlaceActivate)() override;
  STDMETHOD(OnUIActivate)() override;
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                              LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
  STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
  STDMETHOD(OnUIDeactivate)(BOOL) override;
  STDMETHOD(OnInPlaceDeactivate)() override;
  STDMETHOD(DiscardUndoState)() override { return S_OK; }
  STDMETHOD(DeactivateAndUndo)() override { return S_OK; }
  STDMETHOD(OnPosRectChange)(LPCRECT pos) override;
  // IOleInPlaceSiteEx
  STDMETHOD(OnInPlaceActivateEx)(BOOL* no_redraw, DWORD flags) override;
  STDMETHOD(OnInPlaceDeactivateEx)(BOOL) override { return OnInPlaceDeactivate(); }
  STDMETHOD(RequestUIActivate)() override { return S_OK; }
  // IOleInPlaceSiteWindowless
  STDMETHOD(CanWindowlessActivate)() override { return S_OK; }
  STDMETHOD(GetCapture)() override;
  STDMETHOD(SetCapture)(BOOL capture) override;
  STDMETHOD(GetFocus)() override;
  STDMETHOD(SetFocus)(BOOL focus) override;
  STDMETHOD(GetDC)(LPCRECT, DWORD, HDC* out) override;
  STDMETHOD(ReleaseDC)(HDC dc) override;
  STDMETHOD(InvalidateRect)(LPCRECT rc, BOOL erase) override;
  STDMETHOD(InvalidateRgn)(HRGN rgn, BOOL erase) override;
  STDMETHOD(ScrollRect)(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
  STDMETHOD(AdjustRect)(LPRECT) override { return S_OK; }
  STDMETHOD(OnDefWindowMessage)(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;

  // IOleControlSite
  STDMETHOD(OnControlInfoChanged)() override { return S_OK; }
  STDMETHOD(LockInPlaceActive)(BOOL) override { return S_OK; }
  STDMETHOD(GetExtendedControl)(IDispatch** out) override;
  STDMETHOD(TransformCoords)(POINTL* himetric, POINTF* container, DWORD flags) override;
  STDMETHOD(TranslateAccelerator)(MSG*, DWORD) override { return S_FALSE; }
  STDMETHOD(OnFocus)(BOOL) override { return S_OK; }
  STDMETHOD(ShowPropertyFrame)() override { return E_NOTIMPL; }

  // IOleContainer
  STDMETHOD(ParseDisplayName)(IBindCtx*, LPOLESTR, ULONG*, IMoniker** out) override;
  STDMETHOD(EnumObjects)(DWORD, IEnumUnknown** out) override;
  STDMETHOD(LockContainer)(BOOL) override { return S_OK; }

  // IObjectWithSite
  STDMETHOD(SetSite)(IUnknown* site) override;
  STDMETHOD(GetSite)(REFIID iid, void** out) override;

  // IServiceProvider: the plain host offers no services.
  STDMETHOD(QueryService)(REFGUID sid, REFIID iid, void** out) override;

  // IDocHostUIHandler, forwarded to the external UI handler.
  STDMETHOD(ShowContextMenu)(DWORD id, POINT* pt, IUnknown* cmdt, IDispatch* obj) override;
  STDMETHOD(GetHostInfo)(DOCHOSTUIINFO* info) override;
  STDMETHOD(ShowUI)(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* cmdt,
                    IOleInPlaceFrame* frame, IOleInPlaceUIWindow* doc) override;
  STDMETHOD(HideUI)() override;
  STDMETHOD(UpdateUI)() override;
  STDMETHOD(EnableModeless)(BOOL enable) override;
  STDMETHOD(OnDocWindowActivate)(BOOL activate) override;
  STDMETHOD(OnFrameWindowActivate)(BOOL activate) override;
  STDMETHOD(ResizeBorder)(LPCRECT border, IOleInPlaceUIWindow* ui, BOOL frame) override;
  STDMETHOD(TranslateAccelerator)(LPMSG msg, const GUID* group, DWORD cmd) override;
  STDMETHOD(GetOptionKeyPath)(LPOLESTR* key, DWORD dw) override;
  STDMETHOD(GetDropTarget)(IDropTarget* target, IDropTarget** out) override;
  STDMETHOD(GetExternal)(IDispatch** out) override;
  STDMETHOD(TranslateUrl)(DWORD translate, LPWSTR url, LPWSTR* out) override;
  STDMETHOD(FilterDataObject)(IDataObject* obj, IDataObject** out) override;

  // IAdviseSink
  STDMETHOD_(void, OnDataChange)(FORMATETC*, STGMEDIUM*) override {}
  STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override {}
  STDMETHOD_(void, OnClose)() override {}

  // Called by the in-place frame objects the control was given.
  void SetActiveObject(IOleInPlaceActiveObject* active);

 protected:
  // Lets the standard painting decide; false when the host should paint.
  bool PaintControl();
  // Deactivates, closes and releases the control, then the UI handler and
  // the external dispatch.
  void ReleaseAll();
  void ReleaseControl();
  // Undoes the running lock taken at in-place activation, once.
  void UnlockRunning();

  CComPtr<IUnknown> control_;
  CComPtr<IDocHostUIHandlerDispatch> ui_handler_;
  CComPtr<IDispatch> external_;

 private:
  HRESULT ActivateControl(IUnknown* control, IStream* stream);
  IUnknown* Self() { return static_cast<IAxWinHostWindowLic*>(this); }

  CComPtr<IOleObject> ole_object_;
  CComPtr<IOleInPlaceObject> inplace_object_;
  CComPtr<IOleInPlaceActiveObject> active_object_;
  CComPtr<IViewObject> view_object_;
  CComPtr<IUnknown> site_;
  bool inplace_active_ = false;
  bool running_locked_ = false;  // OleLockRunning held since in-place activation
  bool ui_active_ = false;
  bool windowless_ = false;
  bool captured_ = false;
  bool focused_ = false;
};

// The sink of a control's events (DISPIDs of its default source interface),
// a part of its owner: not reference counted.
class CDispEventSink : public IDispatch {
 public:
  // Finds the control's default source interface and connects to it.
  HRESULT DispEventAdvise(IUnknown* control);
  HRESULT DispEventUnadvise();
  bool IsAdvised() const { return cookie_ != 0; }

  // One event, with its arguments as the control sent them (last first).
  virtual void OnSinkEvent(DISPID id, DISPPARAMS* params) = 0;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetTypeInfoCount)(UINT* count) override;
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** out) override;
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO*, UINT*) override;

 protected:
  ~CDispEventSink() = default;

 private:
  IID source_iid_ = IID_NULL;
  CComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};
