// The site through which the IE developer tools find the tab's browser, and
// the tools object it keeps. A COM object of the UI thread's apartment.
#pragma once

#include <windows.h>

#include <exdisp.h>

#include "platform/com.h"

// {115D9B3B-FFF4-4E60-85C4-08CC24D4BEFF}
inline constexpr IID IID_IEDevToolsSite = {0x115d9b3b, 0xfff4, 0x4e60,
                                           {0x85, 0xc4, 0x08, 0xcc, 0x24, 0xd4, 0xbe, 0xff}};

struct IEDevToolsSite : public IUnknown {
  STDMETHOD(GetBrowser)(IUnknown** out) = 0;
  STDMETHOD(Method2)(DWORD, DWORD) = 0;
  STDMETHOD(Method3)() = 0;
  STDMETHOD(Method4)() = 0;
  STDMETHOD(Method5)(DWORD) = 0;
  STDMETHOD(Method6)(DWORD) = 0;
  STDMETHOD(Method7)() = 0;
  STDMETHOD(Method8)() = 0;
};

// The developer-tools object, known by the position of its methods only.
// Slots the program never calls take no arguments here.
struct IEDevTools : public IUnknown {
  STDMETHOD(SetSite)(IEDevToolsSite* site) = 0;           // 1
  STDMETHOD(Show)(BOOL show) = 0;                         // 2
  STDMETHOD(Method3)() = 0;                               // 3
  STDMETHOD(Close)() = 0;                                 // 4
  STDMETHOD(Method5)() = 0;                               // 5
  STDMETHOD(Method6)() = 0;                               // 6
  STDMETHOD(Method7)(DWORD value) = 0;                    // 7
  STDMETHOD(Method8)() = 0;                               // 8
  STDMETHOD(Method9)() = 0;                               // 9
};

class IEDevToolsSiteImpl : public IEDevToolsSite, public CComObjectRootEx {
 public:
  // A new site holding `browser`, with one reference for the caller; null
  // when it cannot be made.
  static IEDevToolsSite* Create(IWebBrowser2* browser);

  HRESULT InternalQueryInterface(REFIID iid, void** out);

  STDMETHOD(GetBrowser)(IUnknown** out) override;
  STDMETHOD(Method2)(DWORD, DWORD) override { return S_OK; }
  STDMETHOD(Method3)() override { return S_OK; }
  STDMETHOD(Method4)() override { return S_OK; }
  STDMETHOD(Method5)(DWORD) override { return S_OK; }
  STDMETHOD(Method6)(DWORD) override { return S_OK; }
  STDMETHOD(Method7)() override { return S_OK; }
  STDMETHOD(Method8)() override { return S_OK; }

  CComPtr<IEDevTools>& tools() { return tools_; }

 protected:
  ~IEDevToolsSiteImpl();

 private:
  CComPtr<IWebBrowser2> browser_;
  CComPtr<IEDevTools> tools_;
};
