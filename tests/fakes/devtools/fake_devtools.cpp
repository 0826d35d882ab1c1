// A stand-in for the IE developer-tools class
// {1A6FE369-F28C-4AD9-A3E6-2BCB50807CF1}: an in-process object answering
// both interface generations, recording (FAKE_DEVTOOLS_LOG) each method the
// program calls with its arguments, and the browser it finds through the
// site. With QUILLENT_FAKE_DEVTOOLS_FAIL_SITE=1 in the environment, method 1
// fails. Records, one a line, fields split by TAB:
//   create <iid> <current directory>   the object was made for that interface
//   m<N> [<argument>]                  method N was called
//   browser <hr> <LocationURL>         what the site's GetBrowser gave
//   released                           the last reference went
#include <windows.h>

#include <exdisp.h>

#include <string>

#include "fake_records.h"

// The program's site as the tools see it: GetBrowser first after IUnknown.
// Outside the anonymous namespace: the compiler must not conclude that no
// object of this type can exist here.
struct FakeDevToolsSite : public IUnknown {
  STDMETHOD(GetBrowser)(IUnknown** out) = 0;
};
using Site = FakeDevToolsSite;

namespace {

const CLSID kClsid = {0x1a6fe369, 0xf28c, 0x4ad9, {0xa3, 0xe6, 0x2b, 0xcb, 0x50, 0x80, 0x7c, 0xf1}};
const IID kOld = {0x059055df, 0x6bb0, 0x402a, {0xba, 0x48, 0x58, 0xbf, 0xa3, 0x43, 0x71, 0x9c}};
const IID kNew = {0x181e3828, 0xfe6e, 0x4602, {0xa3, 0x27, 0x78, 0x6a, 0x76, 0xfd, 0xfb, 0x3a}};

void Record(const std::string& line) { AppendRecord(FAKE_DEVTOOLS_LOG, line); }

std::string GuidText(REFIID iid) {
  wchar_t text[64] = {};
  ::StringFromGUID2(iid, text, 64);
  return Narrow(text);
}


class Tools : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kOld) && !IsEqualIID(iid, kNew))
      return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
  STDMETHOD_(ULONG, Release)() override {
    LONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) {
      Record("released");
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  // The nine methods, by position.
  STDMETHOD(M1)(Site* site) {
    Record("m1");
    ReportBrowser(site);
    char fail[8] = {};
    if (::GetEnvironmentVariableA("QUILLENT_FAKE_DEVTOOLS_FAIL_SITE", fail, sizeof(fail)) && fail[0] == '1')
      return E_FAIL;
    return S_OK;
  }
  STDMETHOD(M2)(BOOL show) { return Called("m2\t" + std::to_string(show)); }
  STDMETHOD(M3)() { return Called("m3"); }
  STDMETHOD(M4)() { return Called("m4"); }
  STDMETHOD(M5)() { return Called("m5"); }
  STDMETHOD(M6)() { return Called("m6"); }
  STDMETHOD(M7)(DWORD value) { return Called("m7\t" + std::to_string(value)); }
  STDMETHOD(M8)() { return Called("m8"); }
  STDMETHOD(M9)() { return Called("m9"); }

 private:
  virtual ~Tools() = default;
  HRESULT Called(const std::string& line) {
    Record(line);
    return S_OK;
  }
  // The tools keep no reference to the site: it owns them.
  void ReportBrowser(Site* site) {
    IUnknown* unknown = nullptr;
    HRESULT hr = site ? site->GetBrowser(&unknown) : E_POINTER;
    std::string url = "-";
    IWebBrowser2* browser = nullptr;
    if (unknown && SUCCEEDED(unknown->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
      BSTR location = nullptr;
      if (SUCCEEDED(browser->get_LocationURL(&location)) && location) url = Narrow(location);
      ::SysFreeString(location);
      browser->Release();
    }
    if (unknown) unknown->Release();
    char code[16];
    snprintf(code, sizeof(code), "%lx", static_cast<unsigned long>(hr));
    Record(std::string("browser\t") + code + "\t" + url);
  }

  LONG refs_ = 1;
};

class Factory : public IClassFactory {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    wchar_t dir[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, dir);
    Record("create\t" + GuidText(iid) + "\t" + Narrow(dir));
    Tools* tools = new Tools();
    HRESULT hr = tools->QueryInterface(iid, out);
    tools->Release();
    return hr;
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!IsEqualCLSID(clsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
