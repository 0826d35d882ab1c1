// The UI decisions of the embedded browser: the host forwards the engine's
// IDocHostUIHandler calls here, and the engine's commands and message boxes
// reach this object through the host's query.
#pragma once

#include <windows.h>

#include <docobj.h>
#include <mshtmhst.h>

#include "iehost/ie_control_notify.h"
#include "platform/atl_interfaces.h"
#include "platform/com.h"

class ksOleClientSite : public CComObjectRootEx,
                        public IDocHostUIHandlerDispatch,
                        public IOleCommandTarget,
                        public IDocHostShowUI {
 public:
  void SetNotify(IIEControlNotify* notify) { notify_ = notify; }

  HRESULT InternalQueryInterface(REFIID iid, void** out);

  // IDispatch
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IDocHostUIHandlerDispatch
  STDMETHOD(ShowContextMenu)(DWORD, DWORD, DWORD, IUnknown*, IDispatch*, HRESULT* result) override;
  STDMETHOD(GetHostInfo)(DWORD* flags, DWORD* double_click) override;
  STDMETHOD(ShowUI)(DWORD, IUnknown*, IUnknown*, IUnknown*, IUnknown*, HRESULT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(HideUI)() override { return E_NOTIMPL; }
  STDMETHOD(UpdateUI)() override { return E_NOTIMPL; }
  STDMETHOD(EnableModeless)(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(OnDocWindowActivate)(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(OnFrameWindowActivate)(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(ResizeBorder)(long, long, long, long, IUnknown*, VARIANT_BOOL) override {
    return E_NOTIMPL;
  }
  // The engine handles every accelerator itself: the result is left as the
  // host set it.
  STDMETHOD(TranslateAccelerator)(DWORD_PTR, DWORD, DWORD_PTR, DWORD_PTR, BSTR, DWORD,
                                  HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(GetOptionKeyPath)(BSTR*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetDropTarget)(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(GetExternal)(IDispatch** out) override;
  STDMETHOD(TranslateUrl)(DWORD, BSTR, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(FilterDataObject)(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

  // IOleCommandTarget
  STDMETHOD(QueryStatus)(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override;
  STDMETHOD(Exec)(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;

  // IDocHostShowUI: the engine shows its own message boxes and help.
  STDMETHOD(ShowMessage)(HWND, LPOLESTR, LPOLESTR, DWORD, LPOLESTR, DWORD, LRESULT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(ShowHelp)(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return E_NOTIMPL; }

 protected:
  ~ksOleClientSite() = default;

 private:
  IIEControlNotify* notify_ = nullptr;
};

// The host flags of the embedded browser: forms autocomplete, themes, no 3D
// border, DPI aware.
constexpr DWORD kHostUIFlags = 0x40244000;
