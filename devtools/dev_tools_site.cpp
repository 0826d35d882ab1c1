/*
 * Ties one browser to the tools object opened for it: the tools ask this site for the browser, and
 * the site closes them when it is destroyed.
 */
#include "devtools/dev_tools_site.h"

IEDevToolsSite* IEDevToolsSiteImpl::Create(IWebBrowser2* browser) {
  CComObject<IEDevToolsSiteImpl>* site = nullptr;
  if (FAILED(CComObject<IEDevToolsSiteImpl>::CreateInstance(&site))) return nullptr;
  site->browser_ = browser;
  // This is the caller's reference; the caller must release it.
  site->AddRef();
  return site;
}

IEDevToolsSiteImpl::~IEDevToolsSiteImpl() {
  browser_.Release();
  if (tools_) {
    // The tools are closed while the site still holds its reference to them.
    tools_->Close();
    tools_.Release();
  }
}

HRESULT IEDevToolsSiteImpl::InternalQueryInterface(REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEDevToolsSite)) {
    *out = static_cast<IEDevToolsSite*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT IEDevToolsSiteImpl::GetBrowser(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!browser_) return E_FAIL;
  return browser_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}
