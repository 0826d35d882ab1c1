/*
 * Answers the embedded engine's questions about its user interface and handles the commands it
 * sends to its host. Most replies decline, which leaves the engine to its own behaviour; the
 * exceptions are the host flags, the window.external object, script errors and a page closing its
 * window. The close goes to the listener given to SetNotify, which may be null.
 */
#include "iehost/ole_client_site.h"

#include <exdisp.h>

namespace {
// {64AB4BB7-111E-11D1-8F79-00C04FC2FBE1}
constexpr CLSID kCLSID_ShellUIHelper = {0x64ab4bb7, 0x111e, 0x11d1,
                                        {0x8f, 0x79, 0x00, 0xc0, 0x4f, 0xc2, 0xfb, 0xe1}};
// {729FE2F8-1EA8-11D1-8F85-00C04FC2FBE1}
constexpr IID kIID_IShellUIHelper = {0x729fe2f8, 0x1ea8, 0x11d1,
                                     {0x8f, 0x85, 0x00, 0xc0, 0x4f, 0xc2, 0xfb, 0xe1}};
constexpr DWORD kShowScriptError = 40;  // OLECMDID_SHOWSCRIPTERROR
constexpr DWORD kShowFind = 42;         // OLECMDID_SHOWFIND
constexpr DWORD kClose = 45;            // OLECMDID_CLOSE
}  // namespace

HRESULT ksOleClientSite::InternalQueryInterface(REFIID iid, void** out) {
  // IUnknown is inherited through several bases, so a direct cast would be ambiguous. One fixed
  // base also gives the same identity pointer every time, as COM requires. No reference is added
  // here.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, IID_IDocHostUIHandlerDispatch)) {
    *out = static_cast<IDocHostUIHandlerDispatch*>(this);
  } else if (IsEqualIID(iid, IID_IOleCommandTarget)) {
    *out = static_cast<IOleCommandTarget*>(this);
  } else if (IsEqualIID(iid, kIID_IDocHostShowUI)) {
    *out = static_cast<IDocHostShowUI*>(this);
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

STDMETHODIMP ksOleClientSite::ShowContextMenu(DWORD, DWORD, DWORD, IUnknown*, IDispatch*,
                                              HRESULT* result) {
  // The engine shows its own standard menu.
  if (result) *result = E_NOTIMPL;
  // Success only means the call was answered; the decision itself travels in *result.
  return S_OK;
}

STDMETHODIMP ksOleClientSite::GetHostInfo(DWORD* flags, DWORD* double_click) {
  if (flags) *flags = kHostUIFlags;
  if (double_click) *double_click = DOCHOSTUIDBLCLK_DEFAULT;
  return S_OK;
}

STDMETHODIMP ksOleClientSite::GetExternal(IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // window.external is a fresh ShellUIHelper on every request.
  IUnknown* helper = nullptr;
  if (FAILED(::CoCreateInstance(kCLSID_ShellUIHelper, nullptr, CLSCTX_INPROC_SERVER,
                                kIID_IShellUIHelper, reinterpret_cast<void**>(&helper))) ||
      !helper)
    return E_NOTIMPL;
  // The reference gained here belongs to the caller. The helper's own reference is dropped next,
  // so the object then lives only as long as the caller holds it.
  HRESULT hr = helper->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
  helper->Release();
  return SUCCEEDED(hr) ? S_OK : E_NOTIMPL;
}

STDMETHODIMP ksOleClientSite::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) {
  return OLECMDERR_E_NOTSUPPORTED;
}

STDMETHODIMP ksOleClientSite::Exec(const GUID*, DWORD id, DWORD, VARIANT*, VARIANT* out) {
  switch (id) {
    case kShowScriptError:
      // Keep running the page's scripts; never show the error dialog.
      if (out) {
        ::VariantClear(out);
        // The variant was cleared first because overwriting the type of one that holds a string or
        // object would leak it.
        V_VT(out) = VT_BOOL;
        V_BOOL(out) = VARIANT_TRUE;
      }
      return S_OK;
    case kShowFind:
      return E_NOINTERFACE;
    case kClose:
      if (notify_) notify_->OnWindowClose();
      // The command is still reported as unsupported after the listener has been told.
      return OLECMDERR_E_NOTSUPPORTED;
  }
  return OLECMDERR_E_NOTSUPPORTED;
}
