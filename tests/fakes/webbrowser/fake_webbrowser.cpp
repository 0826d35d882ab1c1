// A scriptable stand-in for the WebBrowser control, loaded into the host
// process in place of the engine. Written against the C form of the COM
// interfaces so that only the methods the host may call need bodies; every
// call is recorded, and a named pipe lets the test fire events and read the
// records. See README.md.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ocidl.h>
#include <oleidl.h>
#include <shobjidl.h>
#include <wininet.h>

#include "fake_page_color.h"

#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// {6A8C3F1E-2B7D-4C55-9E31-7F0A1D2C4B99}: asked by the fake of a browser
// handed back through NewWindow3, to learn which instance it is.
const IID IID_IFakeBrowserPrivate = {0x6a8c3f1e, 0x2b7d, 0x4c55,
                                     {0x9e, 0x31, 0x7f, 0x0a, 0x1d, 0x2c, 0x4b, 0x99}};
const CLSID CLSID_FakeWebBrowser = {0x8856f961, 0x340a, 0x11d0,
                                    {0xa9, 0x6b, 0x00, 0xc0, 0x4f, 0xd7, 0x05, 0xa2}};
// Not in every import library.
const IID kIID_IHTMLDocument4 = {0x3050f69a, 0x98b5, 0x11cf,
                                  {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};
const IID kIID_IDocHostShowUI = {0xc4d244b0, 0xd43e, 0x11cf,
                                 {0x89, 0x3b, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x1a}};
// Sent, not posted, by the pipe's client threads to the command window, with a Job pointer in
// lParam. The handler returns 1, so a SendMessageW result of 0 tells the sender that nobody
// handled it.
constexpr UINT WM_FAKE_COMMAND = WM_APP + 77;

// Set once in DllMain. The window classes are registered and the windows created with it, because
// their window procedures live in this DLL and not in the host program.
HMODULE g_module = nullptr;
// One shot: the "fail_next_create" command sets it, and the next CfCreate that gets past its
// argument checks clears it and refuses.
bool g_fail_next_create = false;
LONG g_objects = 0;

// ---------------------------------------------------------------- records

std::mutex g_log_lock;
// One entry per record: sequence number, instance, name and optional fields, split by TAB. It runs
// in step with g_log_threads (same index, same record), so both are appended to and cleared
// together under g_log_lock.
std::vector<std::string> g_log;
std::vector<DWORD> g_log_threads;  // the thread that made each record
// Incremented under g_log_lock. The "clear" command leaves it alone, so a number is not used again
// for a later record and a test can tell new records from those it has already seen.
int g_seq = 0;
std::wstring g_record_file;  // when set, every record is also appended there
DWORD g_ui_thread = 0;       // the thread that created the first control

// The first call measures and the second converts. With length -1 the count includes the
// terminator: for "ab" n is 3, the string is made 2 long, and the terminator falls on the string's
// own closing zero. Null, empty text and a failed measurement give "".
std::string Utf8(const wchar_t* text) {
  if (!text || !*text) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

// The reverse of Utf8, with the same count: n includes the terminator, so the string is made n - 1
// long and n of 1 or less leaves nothing to convert.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
  return out;
}

// Lower case, with no prefix and no padding: S_OK becomes "0" and E_FAIL becomes "80004005". A
// 32-bit value needs at most 8 digits and the terminator, so 16 bytes are enough.
std::string Hex(unsigned long value) {
  char buffer[16];
  snprintf(buffer, sizeof(buffer), "%lx", value);
  return buffer;
}

// Appends one line to a record file, written through at once: the host
// may end right after.
void AppendToRecordFile(const std::wstring& path, const std::string& line) {
  // Append access puts each write at the end of the file, and the share flags let a test read, or
  // another writer append, while the handle is open. When the file cannot be opened the record is
  // dropped from it silently; the list in memory still has it.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

// With QUILLENT_FAKE_LOG_DIR set in the host's environment, every record is
// also appended to "<dir>\fake-<pid>.log": a test outside the prefix (the
// browser tests, which have no way to the command pipe) reads there what
// each host did.
void MirrorRecord(const std::string& line) {
  wchar_t dir[MAX_PATH];
  // The result is 0 when the variable is not set, and the size needed when the value does not fit.
  // In both cases the buffer holds no usable folder, so nothing is mirrored.
  DWORD n = ::GetEnvironmentVariableW(L"QUILLENT_FAKE_LOG_DIR", dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  AppendToRecordFile(std::wstring(dir) + L"\\fake-" + std::to_wstring(::GetCurrentProcessId()) + L".log", line);
}

// The one way into the log. Numbering, both lists and both files are handled under a single lock,
// so the files hold the records in number order even when several threads record. The mutex is not
// recursive: do not call this while holding g_log_lock. An instance of 0 marks a record that
// belongs to no control. As the third record, Record(1, "advise", "1") gives "3\t1\tadvise\t1".
void Record(int inst, const std::string& what, const std::string& fields = std::string()) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  std::string line = std::to_string(++g_seq) + "\t" + std::to_string(inst) + "\t" + what;
  if (!fields.empty()) line += "\t" + fields;
  g_log.push_back(line);
  g_log_threads.push_back(::GetCurrentThreadId());
  if (!g_record_file.empty()) AppendToRecordFile(g_record_file, line);
  MirrorRecord(line);
}

// FEATURE_BROWSER_EMULATION as the engine reads it for this process (urlmon
// opens the feature-control key, then the feature's subkey, and reads the
// value named by the program's file name, then "iexplore.exe"): the number,
// or "-" when there is none.
std::string ReadBrowserEmulation() {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "-";
  // Ends just past the last separator, so C:\app\host.exe gives host.exe. A path without a
  // separator is used whole.
  const wchar_t* file = path;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\' || *p == L'/') file = p + 1;
  }
  HKEY control = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl", 0, KEY_READ,
                      &control) != ERROR_SUCCESS) {
    return "-";
  }
  HKEY feature = nullptr;
  // The subkey handle does not depend on its parent once opened, so the parent is closed before
  // the result is looked at and no path leaves it open.
  LONG opened = ::RegOpenKeyExW(control, L"FEATURE_BROWSER_EMULATION", 0, KEY_READ, &feature);
  ::RegCloseKey(control);
  if (opened != ERROR_SUCCESS) return "-";
  std::string out = "-";
  // The order matters: a value under the program's own name wins, and iexplore.exe is only read
  // when that gave no usable number.
  for (const wchar_t* name : {file, static_cast<const wchar_t*>(L"iexplore.exe")}) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    // Only a REG_DWORD counts. A value of another type, or one too long for the four bytes (the
    // query then fails), is passed over and the next name is tried.
    if (::RegQueryValueExW(feature, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
      out = std::to_string(value);
      break;
    }
  }
  ::RegCloseKey(feature);
  return out;
}

// Asks twice: the first call, without a buffer, only gives the size. By default the flag brings in
// the HttpOnly cookies too, which the function otherwise leaves out. No URL, no cookies and a
// failed call all give "", so a record cannot tell them apart.
std::string CookiesFor(const wchar_t* url, DWORD flags = INTERNET_COOKIE_HTTPONLY) {
  if (!url || !*url) return std::string();
  DWORD size = 0;
  if (!::InternetGetCookieExW(url, nullptr, nullptr, &size, flags, nullptr) || size == 0)
    return std::string();
  // One element more than the reported size, all zero, so that the text is terminated for Utf8
  // whatever the second call writes into the first `size` elements.
  std::vector<wchar_t> buffer(size + 1, L'\0');
  DWORD chars = size;
  if (!::InternetGetCookieExW(url, nullptr, buffer.data(), &chars, flags, nullptr))
    return std::string();
  return Utf8(buffer.data());
}

// ---------------------------------------------------------------- the browser object

struct Browser;

// The vtable pointer has to stay the first member, because the address of this struct is handed
// out as the COM pointer. The struct has no reference count of its own: its methods go through
// `owner`, so whoever holds it holds the whole Browser. The same goes for the three structs below.
struct SubFrame {  // a frame inside the page: the dispatch of its BeforeNavigate2
  IDispatchVtbl* lpVtbl;
  Browser* owner;
};
struct Document {
  IHTMLDocument2Vtbl* lpVtbl;
  Browser* owner;
};
struct Document4 {
  IHTMLDocument4Vtbl* lpVtbl;
  Browser* owner;
};
struct HtmlWindow {
  IHTMLWindow2Vtbl* lpVtbl;
  Browser* owner;
};

// One object with many COM faces. Each of the leading members is a vtable pointer, and the address
// of that member is the interface pointer the host gets; BROWSER() computes the way back. All
// faces and the embedded page objects share `refs`, so the object lives until the last pointer of
// any kind is released. NewBrowser fills in the pointers before anybody sees the object.
struct Browser {
  IWebBrowser2Vtbl* web;
  IOleObjectVtbl* ole;
  IOleInPlaceObjectVtbl* inplace;
  IOleInPlaceActiveObjectVtbl* active;
  IConnectionPointContainerVtbl* cpc;
  IConnectionPointVtbl* cp;
  IProvideClassInfo2Vtbl* pci;
  IRunnableObjectVtbl* runnable;
  SubFrame sub;
  Document doc;
  Document4 doc4;
  HtmlWindow win;

  // Starts at 1 for the creator, which has to release it once it has handed out its own pointer.
  LONG refs = 1;
  // Counted from 1, and also the index in g_instances plus 1. The control's window stores this
  // number, not a pointer.
  int inst = 0;
  // A counted reference, replaced by OleSetClientSite and given up with the last reference to the
  // Browser. OleClose does not drop it.
  IOleClientSite* site = nullptr;
  // Null before in-place activation and again after OleClose; ActivateInPlace takes a value here
  // as "already active".
  HWND window = nullptr;
  HWND site_window = nullptr;
  // Event sinks by cookie, each a counted reference. The map is sorted and cookies only go up, so
  // Fire calls the sinks in the order in which they were advised.
  std::map<DWORD, IDispatch*> sinks;
  DWORD next_cookie = 1;
  std::wstring location;
  // A failure code or S_FALSE makes get_LocationURL return that code with a null string; other
  // values let the real location through.
  HRESULT location_hr = S_OK;
  // The OLECMDID that ExecWB should fail. The command numbers start at 1, so the default of -1
  // fails none of them.
  long execwb_fail = -1;
  int has_focus = -1;  // -1: the real focus state
  HRESULT doc_focus_hr = S_OK;
  // What GetExternal returned, one reference per "external" command, held until "clear" or until
  // the instance goes.
  std::vector<IUnknown*> externals;
};

std::mutex g_instances_lock;
// Entries are set to null and not erased: erasing one would shift the others and break the link
// between an instance's number and its index.
std::vector<Browser*> g_instances;  // index = instance number - 1; null once released
int g_instance_count = 0;

template <class T>
Browser* From(T* iface, size_t offset) {
  // Steps back from the vtable member to the start of the Browser. With 8-byte pointers `ole` is
  // at offset 8, so an IOleObject pointer less 8 is the Browser. This only holds for pointers to
  // that very member, which is why each interface has its own macro or explicit member name.
  return reinterpret_cast<Browser*>(reinterpret_cast<char*>(iface) - offset);
}
#define BROWSER(iface, member) From(iface, offsetof(Browser, member))

IWebBrowser2* AsWeb(Browser* b) { return reinterpret_cast<IWebBrowser2*>(&b->web); }

ULONG AddRefBrowser(Browser* b) { return ::InterlockedIncrement(&b->refs); }

// Emptying the list after the releases is what allows this to run for "clear" and again at the end
// of the instance without releasing anything twice.
void ReleaseExternals(Browser* b) {
  for (IUnknown* unk : b->externals) IUnknown_Release(unk);
  b->externals.clear();
}

// The last release takes everything down on the calling thread. That should be the thread that
// created the control, since DestroyWindow does not work from another one. The "released" record
// is written first, so it precedes whatever the host's sinks, externals and site do as they are
// let go.
ULONG ReleaseBrowser(Browser* b) {
  ULONG left = ::InterlockedDecrement(&b->refs);
  if (left == 0) {
    Record(b->inst, "released");
    for (auto& sink : b->sinks) IDispatch_Release(sink.second);
    ReleaseExternals(b);
    if (b->site) IOleClientSite_Release(b->site);
    // The host may already have destroyed the parent window, which takes this child with it and
    // leaves a stale handle here; hence the IsWindow check.
    if (b->window && ::IsWindow(b->window)) ::DestroyWindow(b->window);
    {
      // The slot is emptied under the lock before the memory is freed, so FindInstance cannot
      // return an object that has been deleted. The inner block ends the lock ahead of the delete.
      std::lock_guard<std::mutex> hold(g_instances_lock);
      g_instances[b->inst - 1] = nullptr;
    }
    delete b;
    ::InterlockedDecrement(&g_objects);
  }
  return left;
}

// Serves every face made by this Browser except the connection point and the page objects, which
// have a QueryInterface of their own. IUnknown gives the same address each time, as COM identity
// demands. The three browser interfaces extend one another, and IOleWindow is the base of
// IOleInPlaceObject, so one vtable can answer for several IIDs.
HRESULT QueryBrowser(Browser* b, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, IID_IWebBrowser) || IsEqualIID(iid, IID_IWebBrowserApp) ||
      IsEqualIID(iid, IID_IWebBrowser2) || IsEqualIID(iid, IID_IFakeBrowserPrivate))
    *out = &b->web;
  else if (IsEqualIID(iid, IID_IOleObject))
    *out = &b->ole;
  else if (IsEqualIID(iid, IID_IOleInPlaceObject) || IsEqualIID(iid, IID_IOleWindow))
    *out = &b->inplace;
  else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject))
    *out = &b->active;
  else if (IsEqualIID(iid, IID_IConnectionPointContainer))
    *out = &b->cpc;
  else if (IsEqualIID(iid, IID_IProvideClassInfo) || IsEqualIID(iid, IID_IProvideClassInfo2))
    *out = &b->pci;
  else if (IsEqualIID(iid, IID_IRunnableObject))
    *out = &b->runnable;
  if (!*out) return E_NOINTERFACE;
  AddRefBrowser(b);
  return S_OK;
}

// Tells whether an object the host handed back is one of these controls: only they know the
// private IID, and for it they give the address of `web`. The reference from the query is dropped
// at once, so the result is borrowed and lasts only as long as the caller keeps its own reference
// to `unk`.
Browser* BrowserOf(IUnknown* unk) {
  if (!unk) return nullptr;
  void* p = nullptr;
  if (FAILED(IUnknown_QueryInterface(unk, IID_IFakeBrowserPrivate, &p)) || !p) return nullptr;
  Browser* b = BROWSER(static_cast<IWebBrowser2*>(p), web);
  ReleaseBrowser(b);
  return b;
}

// ---- the control's window

Browser* FindInstance(int inst) {
  // Null for a number out of range and for an instance that has gone. The pointer carries no
  // reference; RunCommand adds one before it uses it.
  std::lock_guard<std::mutex> hold(g_instances_lock);
  if (inst < 1 || inst > static_cast<int>(g_instances.size())) return nullptr;
  return g_instances[inst - 1];
}

// The page: its URL in black on the page colour.
void DrawPage(HWND hwnd, HDC dc) {
  RECT rc;
  ::GetClientRect(hwnd, &rc);
  HBRUSH brush = ::CreateSolidBrush(FAKE_PAGE_COLOR);
  ::FillRect(dc, &rc, brush);
  ::DeleteObject(brush);
  // The window data is still 0 while the window is being created, and the instance may already be
  // gone. Both give null here, and only the plain background is drawn.
  Browser* b = FindInstance(static_cast<int>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
  if (b) {
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    // A margin of 8 pixels on each side: a client area of 100 by 50 leaves the text the box from
    // 8,8 to 92,42.
    RECT text = {rc.left + 8, rc.top + 8, rc.right - 8, rc.bottom - 8};
    ::DrawTextW(dc, b->location.c_str(), -1, &text, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
  }
}

LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      DrawPage(hwnd, ::BeginPaint(hwnd, &ps));
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    // Draws into the caller's device context, so a window that is asked to print itself gives the
    // same picture as one on the screen.
    case WM_PRINTCLIENT:
      DrawPage(hwnd, reinterpret_cast<HDC>(wp));
      return 0;
    // Key messages that reached the control's window are recorded and go no further;
    // DefWindowProcW does not see them, so it makes no system commands of the Alt keys. Compare
    // "translate_accelerator", which records keys the host offered before dispatching them.
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      Record(static_cast<int>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)), "wnd_key",
             Hex(msg) + "\t" + Hex(static_cast<unsigned long>(wp)));
      return 0;
    // Claims the background is erased: DrawPage fills the whole client area anyway, and erasing
    // first would only make it flicker.
    case WM_ERASEBKGND:
      return 1;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// Registers the class at the first activation and keeps the atom for later ones. After a failure
// the atom is still 0, so the next call tries again.
ATOM ControlClass() {
  static ATOM atom = 0;
  if (!atom) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ControlWndProc;
    wc.hInstance = g_module;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"QuillentFakeBrowser";
    atom = ::RegisterClassW(&wc);
  }
  return atom;
}

// Follows the OLE in-place sequence: ask the site for IOleInPlaceSite, announce the activation,
// get the parent window and the rectangles, then create the child window. Each step is skipped
// once one has failed, and the first failure is what the caller gets. It needs a client site, and
// with a window already there it succeeds without telling the site again.
HRESULT ActivateInPlace(Browser* b, HWND parent, const RECT* pos_hint) {
  if (!b->site) return E_UNEXPECTED;
  if (b->window) return S_OK;
  IOleInPlaceSite* ips = nullptr;
  HRESULT hr = IOleClientSite_QueryInterface(b->site, IID_IOleInPlaceSite,
                                             reinterpret_cast<void**>(&ips));
  if (FAILED(hr)) return hr;
  hr = IOleInPlaceSite_CanInPlaceActivate(ips);
  if (hr == S_OK) hr = IOleInPlaceSite_OnInPlaceActivate(ips);
  HWND site_window = nullptr;
  if (SUCCEEDED(hr)) hr = IOleInPlaceSite_GetWindow(ips, &site_window);
  // The size used when the site reports success without filling in the rectangles.
  RECT pos = {0, 0, 100, 100}, clip = pos;
  if (SUCCEEDED(hr)) {
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* ui = nullptr;
    OLEINPLACEFRAMEINFO info = {};
    info.cb = sizeof(info);
    // The frame and the UI window come back with a reference each. The fake only needs the
    // rectangles, so both are released straight away, also when the call failed but set them.
    hr = IOleInPlaceSite_GetWindowContext(ips, &frame, &ui, &pos, &clip, &info);
    if (frame) IOleInPlaceFrame_Release(frame);
    if (ui) IOleInPlaceUIWindow_Release(ui);
  }
  if (SUCCEEDED(hr)) {
    // The rectangle passed to DoVerb is only a fallback for a site that gave no width: with
    // 0,0,0,0 from the site the hint is taken, with 0,0,300,200 the site's own is kept.
    if (pos_hint && pos.right <= pos.left) pos = *pos_hint;
    b->site_window = site_window ? site_window : parent;
    b->window = ::CreateWindowExW(0, MAKEINTATOM(ControlClass()), L"", WS_CHILD | WS_VISIBLE,
                                  pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
                                  b->site_window, nullptr, g_module, nullptr);
    // Links the window to its instance by number. Messages sent during creation came before this
    // and find 0, which FindInstance answers with null.
    if (b->window) ::SetWindowLongPtrW(b->window, GWLP_USERDATA, b->inst);
    hr = b->window ? S_OK : E_FAIL;
  }
  IOleInPlaceSite_Release(ips);
  return hr;
}

// ---- IWebBrowser2 (the primary interface; also IUnknown and IDispatch)

HRESULT STDMETHODCALLTYPE WbQI(IWebBrowser2* self, REFIID iid, void** out) {
  return QueryBrowser(BROWSER(self, web), iid, out);
}
ULONG STDMETHODCALLTYPE WbAddRef(IWebBrowser2* self) { return AddRefBrowser(BROWSER(self, web)); }
ULONG STDMETHODCALLTYPE WbRelease(IWebBrowser2* self) { return ReleaseBrowser(BROWSER(self, web)); }
// No type information, no names and no Invoke: callers have to use the vtable, and those that go
// through IDispatch get an error they can handle.
HRESULT STDMETHODCALLTYPE WbTypeInfoCount(IWebBrowser2*, UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WbTypeInfo(IWebBrowser2*, UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE WbIds(IWebBrowser2*, REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE WbInvoke(IWebBrowser2*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}
// The history and loading commands are only recorded. They change no state and fire no event; a
// test that wants events to follow sends those commands itself.
HRESULT STDMETHODCALLTYPE WbGoBack(IWebBrowser2* self) {
  Record(BROWSER(self, web)->inst, "go_back");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WbGoForward(IWebBrowser2* self) {
  Record(BROWSER(self, web)->inst, "go_forward");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WbRefresh(IWebBrowser2* self) {
  Record(BROWSER(self, web)->inst, "refresh");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WbStop(IWebBrowser2* self) {
  Record(BROWSER(self, web)->inst, "stop");
  return S_OK;
}
// Notes the address, records it along with the cookies stored for it at this moment, and has the
// page repainted. Nothing is loaded and no event is fired. A null URL is taken as an empty one.
// NewWindow also calls this directly for the browser the host supplied.
HRESULT STDMETHODCALLTYPE WbNavigate(IWebBrowser2* self, BSTR url, VARIANT*, VARIANT*, VARIANT*,
                                     VARIANT*) {
  Browser* b = BROWSER(self, web);
  b->location = url ? url : L"";
  Record(b->inst, "navigate", Utf8(url) + "\t" + CookiesFor(url));
  if (b->window) ::InvalidateRect(b->window, nullptr, TRUE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WbDocument(IWebBrowser2* self, IDispatch** out) {
  if (!out) return E_POINTER;
  // The document is part of the Browser, so its reference is counted on the Browser.
  Browser* b = BROWSER(self, web);
  *out = reinterpret_cast<IDispatch*>(&b->doc);
  AddRefBrowser(b);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WbLocation(IWebBrowser2* self, BSTR* out) {
  if (!out) return E_POINTER;
  Browser* b = BROWSER(self, web);
  // Records the stored location even when the "set" command makes the call fail just below; the
  // record shows that the host asked, not what it got.
  Record(b->inst, "location_url", Utf8(b->location.c_str()));
  if (FAILED(b->location_hr) || b->location_hr == S_FALSE) {
    *out = nullptr;
    return b->location_hr;
  }
  *out = ::SysAllocString(b->location.c_str());
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WbExecWB(IWebBrowser2* self, OLECMDID cmd, OLECMDEXECOPT opt, VARIANT*,
                                   VARIANT*) {
  Browser* b = BROWSER(self, web);
  // The record carries the chosen result and the tick count, and is written before the pause.
  // Anything the host does after ExecWB returns therefore has a tick count that is clearly later
  // than the one recorded here.
  HRESULT hr = (static_cast<long>(cmd) == b->execwb_fail) ? E_FAIL : S_OK;
  Record(b->inst, "exec_wb",
         std::to_string(cmd) + "\t" + std::to_string(opt) + "\t" + Hex(static_cast<unsigned long>(hr)) + "\t" +
             std::to_string(::GetTickCount()));
  // Like the engine, the command takes a while: what the host does after
  // it is told apart from what it did before by the tick count.
  ::Sleep(20);
  return hr;
}
// VARIANT_TRUE is -1, so the value is turned into "1" or "0" for the record. It is not stored: the
// getter goes on answering false.
HRESULT STDMETHODCALLTYPE WbPutDropTarget(IWebBrowser2* self, VARIANT_BOOL value) {
  Record(BROWSER(self, web)->inst, "register_as_drop_target", value ? "1" : "0");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WbPutSilent(IWebBrowser2* self, VARIANT_BOOL value) {
  Record(BROWSER(self, web)->inst, "silent", value ? "1" : "0");
  return S_OK;
}
// One body for three getters: the drop-target flag, Silent and Busy all read false, whatever was
// put before.
HRESULT STDMETHODCALLTYPE WbGetBool(IWebBrowser2*, VARIANT_BOOL* out) {
  if (out) *out = VARIANT_FALSE;
  return S_OK;
}

// ---- IOleObject

#define OLE_SELF(self) BROWSER(self, ole)
HRESULT STDMETHODCALLTYPE OleQI(IOleObject* self, REFIID iid, void** out) {
  return QueryBrowser(OLE_SELF(self), iid, out);
}
ULONG STDMETHODCALLTYPE OleAddRef(IOleObject* self) { return AddRefBrowser(OLE_SELF(self)); }
ULONG STDMETHODCALLTYPE OleRelease(IOleObject* self) { return ReleaseBrowser(OLE_SELF(self)); }
// The new site gets its reference before the old one loses its own, so setting the same site again
// cannot free it in between. A null site detaches the control.
HRESULT STDMETHODCALLTYPE OleSetClientSite(IOleObject* self, IOleClientSite* site) {
  Browser* b = OLE_SELF(self);
  Record(b->inst, "set_client_site", site ? "site" : "null");
  if (site) IOleClientSite_AddRef(site);
  if (b->site) IOleClientSite_Release(b->site);
  b->site = site;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OleGetClientSite(IOleObject* self, IOleClientSite** out) {
  Browser* b = OLE_SELF(self);
  if (!out) return E_POINTER;
  *out = b->site;
  if (b->site) IOleClientSite_AddRef(b->site);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OleSetHostNames(IOleObject*, LPCOLESTR, LPCOLESTR) { return S_OK; }
// Clearing the handle makes the instance inactive, so a later DoVerb can create a new window and
// the last release does not try to destroy this one. The site and the sinks stay connected.
HRESULT STDMETHODCALLTYPE OleClose(IOleObject* self, DWORD) {
  Browser* b = OLE_SELF(self);
  Record(b->inst, "close");
  if (b->window && ::IsWindow(b->window)) ::DestroyWindow(b->window);
  b->window = nullptr;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OleSetMoniker(IOleObject*, DWORD, IMoniker*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE OleGetMoniker(IOleObject*, DWORD, DWORD, IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE OleInitFromData(IOleObject*, IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE OleGetClipboardData(IOleObject*, DWORD, IDataObject** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
// The site passed in is used only when SetClientSite was not called before; it is then kept as if
// it had been, "set_client_site" record included. Of the verbs, only the three that show or
// activate the control do anything; the others succeed without effect. A successful
// OLEIVERB_INPLACEACTIVATE is recorded as "-5\t0".
HRESULT STDMETHODCALLTYPE OleDoVerb(IOleObject* self, LONG verb, LPMSG, IOleClientSite* site, LONG,
                                    HWND parent, LPCRECT rect) {
  Browser* b = OLE_SELF(self);
  if (site && !b->site) OleSetClientSite(self, site);
  HRESULT hr = S_OK;
  if (verb == OLEIVERB_INPLACEACTIVATE || verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_SHOW)
    hr = ActivateInPlace(b, parent, rect);
  Record(b->inst, "do_verb", std::to_string(verb) + "\t" + Hex(static_cast<unsigned long>(hr)));
  return hr;
}
HRESULT STDMETHODCALLTYPE OleEnumVerbs(IOleObject*, IEnumOLEVERB** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE OleUpdate(IOleObject*) { return S_OK; }
HRESULT STDMETHODCALLTYPE OleIsUpToDate(IOleObject*) { return S_OK; }
HRESULT STDMETHODCALLTYPE OleGetUserClassID(IOleObject*, CLSID* out) {
  if (!out) return E_POINTER;
  *out = CLSID_FakeWebBrowser;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OleGetUserType(IOleObject*, DWORD, LPOLESTR* out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE OleSetExtent(IOleObject*, DWORD, SIZEL*) { return S_OK; }
HRESULT STDMETHODCALLTYPE OleGetExtent(IOleObject*, DWORD, SIZEL* out) {
  if (out) out->cx = out->cy = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OleAdvise(IOleObject*, IAdviseSink*, DWORD* cookie) {
  if (cookie) *cookie = 0;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE OleUnadvise(IOleObject*, DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE OleEnumAdvise(IOleObject*, IEnumSTATDATA** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
// Asks the container to hand over the site before anything else, which activation depends on, and
// to activate the control whenever it is visible.
HRESULT STDMETHODCALLTYPE OleGetMiscStatus(IOleObject*, DWORD, DWORD* out) {
  if (!out) return E_POINTER;
  *out = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
         OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OleSetColorScheme(IOleObject*, LOGPALETTE*) { return E_NOTIMPL; }

// ---- IOleInPlaceObject

#define IP_SELF(self) BROWSER(self, inplace)
HRESULT STDMETHODCALLTYPE IpQI(IOleInPlaceObject* self, REFIID iid, void** out) {
  return QueryBrowser(IP_SELF(self), iid, out);
}
ULONG STDMETHODCALLTYPE IpAddRef(IOleInPlaceObject* self) { return AddRefBrowser(IP_SELF(self)); }
ULONG STDMETHODCALLTYPE IpRelease(IOleInPlaceObject* self) { return ReleaseBrowser(IP_SELF(self)); }
// E_FAIL with a null handle stands for "no window": before activation, and after OleClose.
HRESULT STDMETHODCALLTYPE IpGetWindow(IOleInPlaceObject* self, HWND* out) {
  if (!out) return E_POINTER;
  *out = IP_SELF(self)->window;
  return *out ? S_OK : E_FAIL;
}
HRESULT STDMETHODCALLTYPE IpContextHelp(IOleInPlaceObject*, BOOL) { return E_NOTIMPL; }
// Only recorded. The window stays until OleClose or the last release, so a host that merely
// deactivates the control still has it on its parent.
HRESULT STDMETHODCALLTYPE IpDeactivate(IOleInPlaceObject* self) {
  Record(IP_SELF(self)->inst, "inplace_deactivate");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE IpUIDeactivate(IOleInPlaceObject*) { return S_OK; }
// The position is in the parent's client coordinates, which MoveWindow expects for a child. The
// clipping rectangle is ignored, and before activation there is nothing to move.
HRESULT STDMETHODCALLTYPE IpSetRects(IOleInPlaceObject* self, LPCRECT pos, LPCRECT) {
  Browser* b = IP_SELF(self);
  if (b->window && pos)
    ::MoveWindow(b->window, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                 TRUE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE IpReactivate(IOleInPlaceObject*) { return E_NOTIMPL; }

// ---- IOleInPlaceActiveObject

#define AO_SELF(self) BROWSER(self, active)
HRESULT STDMETHODCALLTYPE AoQI(IOleInPlaceActiveObject* self, REFIID iid, void** out) {
  return QueryBrowser(AO_SELF(self), iid, out);
}
ULONG STDMETHODCALLTYPE AoAddRef(IOleInPlaceActiveObject* self) { return AddRefBrowser(AO_SELF(self)); }
ULONG STDMETHODCALLTYPE AoRelease(IOleInPlaceActiveObject* self) {
  return ReleaseBrowser(AO_SELF(self));
}
HRESULT STDMETHODCALLTYPE AoGetWindow(IOleInPlaceActiveObject* self, HWND* out) {
  if (!out) return E_POINTER;
  *out = AO_SELF(self)->window;
  return *out ? S_OK : E_FAIL;
}
HRESULT STDMETHODCALLTYPE AoContextHelp(IOleInPlaceActiveObject*, BOOL) { return E_NOTIMPL; }
// S_FALSE means the key was not used, so the host goes on with its own handling and may dispatch
// the message. Pressing A is recorded as "100\t41": WM_KEYDOWN and the key code, both in hex.
HRESULT STDMETHODCALLTYPE AoTranslate(IOleInPlaceActiveObject* self, LPMSG msg) {
  if (msg)
    Record(AO_SELF(self)->inst, "translate_accelerator",
           Hex(msg->message) + "\t" + Hex(static_cast<unsigned long>(msg->wParam)));
  return S_FALSE;
}
HRESULT STDMETHODCALLTYPE AoFrameActivate(IOleInPlaceActiveObject*, BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE AoDocActivate(IOleInPlaceActiveObject*, BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE AoResizeBorder(IOleInPlaceActiveObject*, LPCRECT, IOleInPlaceUIWindow*, BOOL) {
  return S_OK;
}
HRESULT STDMETHODCALLTYPE AoModeless(IOleInPlaceActiveObject*, BOOL) { return S_OK; }

// ---- the connection points

#define CPC_SELF(self) BROWSER(self, cpc)
HRESULT STDMETHODCALLTYPE CpcQI(IConnectionPointContainer* self, REFIID iid, void** out) {
  return QueryBrowser(CPC_SELF(self), iid, out);
}
ULONG STDMETHODCALLTYPE CpcAddRef(IConnectionPointContainer* self) { return AddRefBrowser(CPC_SELF(self)); }
ULONG STDMETHODCALLTYPE CpcRelease(IConnectionPointContainer* self) {
  return ReleaseBrowser(CPC_SELF(self));
}
HRESULT STDMETHODCALLTYPE CpcEnum(IConnectionPointContainer*, IEnumConnectionPoints** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
// There is only one source of events, DWebBrowserEvents2. It lives inside the Browser, so the
// reference handed out is counted there.
HRESULT STDMETHODCALLTYPE CpcFind(IConnectionPointContainer* self, REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, DIID_DWebBrowserEvents2)) return CONNECT_E_NOCONNECTION;
  Browser* b = CPC_SELF(self);
  *out = reinterpret_cast<IConnectionPoint*>(&b->cp);
  AddRefBrowser(b);
  return S_OK;
}

#define CP_SELF(self) BROWSER(self, cp)
// Kept apart from QueryBrowser because a connection point is a COM object of its own: IUnknown
// gives the connection point, not the browser. The way back to the browser is
// GetConnectionPointContainer.
HRESULT STDMETHODCALLTYPE CpQI(IConnectionPoint* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
    *out = self;
    AddRefBrowser(CP_SELF(self));
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE CpAddRef(IConnectionPoint* self) { return AddRefBrowser(CP_SELF(self)); }
ULONG STDMETHODCALLTYPE CpRelease(IConnectionPoint* self) { return ReleaseBrowser(CP_SELF(self)); }
HRESULT STDMETHODCALLTYPE CpGetIID(IConnectionPoint*, IID* out) {
  if (!out) return E_POINTER;
  *out = DIID_DWebBrowserEvents2;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CpGetContainer(IConnectionPoint* self, IConnectionPointContainer** out) {
  return QueryBrowser(CP_SELF(self), IID_IConnectionPointContainer, reinterpret_cast<void**>(out));
}
// A sink may answer to the event interface's IID or only to plain IDispatch, so both are tried.
// Events go through Invoke either way. The reference from the query is the one the map keeps until
// CpUnadvise or the end of the instance. A sink that offers neither is recorded as "refused".
HRESULT STDMETHODCALLTYPE CpAdvise(IConnectionPoint* self, IUnknown* sink, DWORD* cookie) {
  Browser* b = CP_SELF(self);
  if (!sink || !cookie) return E_POINTER;
  IDispatch* disp = nullptr;
  HRESULT hr = IUnknown_QueryInterface(sink, DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&disp));
  if (FAILED(hr)) hr = IUnknown_QueryInterface(sink, IID_IDispatch, reinterpret_cast<void**>(&disp));
  if (FAILED(hr) || !disp) {
    Record(b->inst, "advise", "refused");
    return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = b->next_cookie++;
  b->sinks[*cookie] = disp;
  Record(b->inst, "advise", std::to_string(*cookie));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CpUnadvise(IConnectionPoint* self, DWORD cookie) {
  Browser* b = CP_SELF(self);
  // Recorded ahead of the lookup, so that an attempt with an unknown cookie shows in the log as
  // well.
  Record(b->inst, "unadvise", std::to_string(cookie));
  auto it = b->sinks.find(cookie);
  if (it == b->sinks.end()) return CONNECT_E_NOCONNECTION;
  // The entry leaves the map before the release, because releasing the sink runs host code that
  // may come back into this connection point.
  IDispatch* disp = it->second;
  b->sinks.erase(it);
  IDispatch_Release(disp);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE CpEnum(IConnectionPoint*, IEnumConnections** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

// ---- IProvideClassInfo2: the default source is DWebBrowserEvents2

#define PCI_SELF(self) BROWSER(self, pci)
HRESULT STDMETHODCALLTYPE PciQI(IProvideClassInfo2* self, REFIID iid, void** out) {
  return QueryBrowser(PCI_SELF(self), iid, out);
}
ULONG STDMETHODCALLTYPE PciAddRef(IProvideClassInfo2* self) { return AddRefBrowser(PCI_SELF(self)); }
ULONG STDMETHODCALLTYPE PciRelease(IProvideClassInfo2* self) { return ReleaseBrowser(PCI_SELF(self)); }
HRESULT STDMETHODCALLTYPE PciClassInfo(IProvideClassInfo2*, ITypeInfo** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
// Only the question for the default event interface is answered; it names the same interface that
// CpcFind accepts.
HRESULT STDMETHODCALLTYPE PciGUID(IProvideClassInfo2*, DWORD kind, GUID* out) {
  if (!out) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *out = DIID_DWebBrowserEvents2;
  return S_OK;
}

// ---- the sub-frame dispatch, the document and its window

HRESULT STDMETHODCALLTYPE SubQI(IDispatch* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *out = self;
    AddRefBrowser(reinterpret_cast<SubFrame*>(self)->owner);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE SubAddRef(IDispatch* self) {
  return AddRefBrowser(reinterpret_cast<SubFrame*>(self)->owner);
}
ULONG STDMETHODCALLTYPE SubRelease(IDispatch* self) {
  return ReleaseBrowser(reinterpret_cast<SubFrame*>(self)->owner);
}

// Shared by both document faces, which together are one COM object: asking either for IUnknown
// gives the address of `doc`. The browser's own interfaces cannot be reached from here.
HRESULT DocQuery(Browser* b, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, IID_IHTMLDocument) || IsEqualIID(iid, IID_IHTMLDocument2))
    *out = &b->doc;
  else if (IsEqualIID(iid, kIID_IHTMLDocument4))
    *out = &b->doc4;
  if (!*out) return E_NOINTERFACE;
  AddRefBrowser(b);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DocQI(IHTMLDocument2* self, REFIID iid, void** out) {
  return DocQuery(reinterpret_cast<Document*>(self)->owner, iid, out);
}
ULONG STDMETHODCALLTYPE DocAddRef(IHTMLDocument2* self) {
  return AddRefBrowser(reinterpret_cast<Document*>(self)->owner);
}
ULONG STDMETHODCALLTYPE DocRelease(IHTMLDocument2* self) {
  return ReleaseBrowser(reinterpret_cast<Document*>(self)->owner);
}
// The window object is embedded as well, so holding only the window still keeps the whole Browser
// alive.
HRESULT STDMETHODCALLTYPE DocParentWindow(IHTMLDocument2* self, IHTMLWindow2** out) {
  if (!out) return E_POINTER;
  Browser* b = reinterpret_cast<Document*>(self)->owner;
  *out = reinterpret_cast<IHTMLWindow2*>(&b->win);
  AddRefBrowser(b);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE Doc4QI(IHTMLDocument4* self, REFIID iid, void** out) {
  return DocQuery(reinterpret_cast<Document4*>(self)->owner, iid, out);
}
ULONG STDMETHODCALLTYPE Doc4AddRef(IHTMLDocument4* self) {
  return AddRefBrowser(reinterpret_cast<Document4*>(self)->owner);
}
ULONG STDMETHODCALLTYPE Doc4Release(IHTMLDocument4* self) {
  return ReleaseBrowser(reinterpret_cast<Document4*>(self)->owner);
}
// With a failure code set by the "set" command, the focus does not move and the host gets that
// code. On success the record is written after SetFocus, so it follows whatever the host recorded
// or did while the focus changed.
HRESULT STDMETHODCALLTYPE Doc4Focus(IHTMLDocument4* self) {
  Browser* b = reinterpret_cast<Document4*>(self)->owner;
  HRESULT hr = b->doc_focus_hr;
  if (SUCCEEDED(hr) && b->window) ::SetFocus(b->window);
  Record(b->inst, "doc_focus", Hex(static_cast<unsigned long>(hr)));
  return hr;
}
HRESULT STDMETHODCALLTYPE Doc4HasFocus(IHTMLDocument4* self, VARIANT_BOOL* out) {
  Browser* b = reinterpret_cast<Document4*>(self)->owner;
  if (!out) return E_POINTER;
  // A test can force the answer to 0 or 1; at -1 the real state counts. GetFocus knows only the
  // windows of the calling thread's input queue, so the real state is meaningful on the UI thread.
  bool focused = b->has_focus >= 0 ? b->has_focus != 0 : (b->window && ::GetFocus() == b->window);
  *out = focused ? VARIANT_TRUE : VARIANT_FALSE;
  Record(b->inst, "doc_has_focus", focused ? "1" : "0");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE WinQI(IHTMLWindow2* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, IID_IHTMLWindow2)) {
    *out = self;
    AddRefBrowser(reinterpret_cast<HtmlWindow*>(self)->owner);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE WinAddRef(IHTMLWindow2* self) {
  return AddRefBrowser(reinterpret_cast<HtmlWindow*>(self)->owner);
}
ULONG STDMETHODCALLTYPE WinRelease(IHTMLWindow2* self) {
  return ReleaseBrowser(reinterpret_cast<HtmlWindow*>(self)->owner);
}
// A second way to the focus, which "doc_focus_hr" does not affect: it succeeds even without a
// window, and its record has a fixed result of 0.
HRESULT STDMETHODCALLTYPE WinFocus(IHTMLWindow2* self) {
  Browser* b = reinterpret_cast<HtmlWindow*>(self)->owner;
  if (b->window) ::SetFocus(b->window);
  Record(b->inst, "window_focus", "0");
  return S_OK;
}

// ---- vtables, filled once

IWebBrowser2Vtbl g_web;
IOleObjectVtbl g_ole;
IOleInPlaceObjectVtbl g_inplace;
IOleInPlaceActiveObjectVtbl g_active;
IConnectionPointContainerVtbl g_cpc;
IConnectionPointVtbl g_cp;
IProvideClassInfo2Vtbl g_pci;
IRunnableObjectVtbl g_runnable;
IDispatchVtbl g_sub;
IHTMLDocument2Vtbl g_doc;
IHTMLDocument4Vtbl g_doc4;
IHTMLWindow2Vtbl g_win;

// ---- IRunnableObject: OleLockRunning reaches the control here

#define RUN_SELF(self) BROWSER(self, runnable)
HRESULT STDMETHODCALLTYPE RunQI(IRunnableObject* self, REFIID iid, void** out) {
  return QueryBrowser(RUN_SELF(self), iid, out);
}
ULONG STDMETHODCALLTYPE RunAddRef(IRunnableObject* self) { return AddRefBrowser(RUN_SELF(self)); }
ULONG STDMETHODCALLTYPE RunRelease(IRunnableObject* self) { return ReleaseBrowser(RUN_SELF(self)); }
HRESULT STDMETHODCALLTYPE RunGetClass(IRunnableObject*, CLSID* out) {
  if (!out) return E_POINTER;
  *out = CLSID_FakeWebBrowser;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE RunRun(IRunnableObject*, IBindCtx*) { return S_OK; }
BOOL STDMETHODCALLTYPE RunIsRunning(IRunnableObject*) { return TRUE; }
HRESULT STDMETHODCALLTYPE RunLockRunning(IRunnableObject* self, BOOL lock, BOOL last_unlock_closes) {
  // Two flags in the record: whether this is a lock or an unlock, then whether the last unlock
  // should close the object. Nothing is counted, so unbalanced calls show only in the log.
  Record(RUN_SELF(self)->inst, "lock_running", std::string(lock ? "1" : "0") + "\t" + (last_unlock_closes ? "1" : "0"));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE RunSetContained(IRunnableObject*, BOOL) { return S_OK; }

// The tables are shared by all instances and filled before the first one exists. As globals they
// start out zeroed, so a method without a line here is a null pointer, and a host that calls it
// crashes. When the host starts to use another method, give it a body and an entry here, even if
// the body only returns E_NOTIMPL.
void FillVtables() {
  static bool done = false;
  if (done) return;
  done = true;
  g_web.QueryInterface = WbQI;
  g_web.AddRef = WbAddRef;
  g_web.Release = WbRelease;
  g_web.GetTypeInfoCount = WbTypeInfoCount;
  g_web.GetTypeInfo = WbTypeInfo;
  g_web.GetIDsOfNames = WbIds;
  g_web.Invoke = WbInvoke;
  g_web.GoBack = WbGoBack;
  g_web.GoForward = WbGoForward;
  g_web.Refresh = WbRefresh;
  g_web.Stop = WbStop;
  g_web.Navigate = WbNavigate;
  g_web.get_Document = WbDocument;
  g_web.get_LocationURL = WbLocation;
  g_web.ExecWB = WbExecWB;
  g_web.put_RegisterAsDropTarget = WbPutDropTarget;
  g_web.get_RegisterAsDropTarget = WbGetBool;
  g_web.put_Silent = WbPutSilent;
  g_web.get_Silent = WbGetBool;
  g_web.get_Busy = WbGetBool;

  g_ole.QueryInterface = OleQI;
  g_ole.AddRef = OleAddRef;
  g_ole.Release = OleRelease;
  g_ole.SetClientSite = OleSetClientSite;
  g_ole.GetClientSite = OleGetClientSite;
  g_ole.SetHostNames = OleSetHostNames;
  g_ole.Close = OleClose;
  g_ole.SetMoniker = OleSetMoniker;
  g_ole.GetMoniker = OleGetMoniker;
  g_ole.InitFromData = OleInitFromData;
  g_ole.GetClipboardData = OleGetClipboardData;
  g_ole.DoVerb = OleDoVerb;
  g_ole.EnumVerbs = OleEnumVerbs;
  g_ole.Update = OleUpdate;
  g_ole.IsUpToDate = OleIsUpToDate;
  g_ole.GetUserClassID = OleGetUserClassID;
  g_ole.GetUserType = OleGetUserType;
  g_ole.SetExtent = OleSetExtent;
  g_ole.GetExtent = OleGetExtent;
  g_ole.Advise = OleAdvise;
  g_ole.Unadvise = OleUnadvise;
  g_ole.EnumAdvise = OleEnumAdvise;
  g_ole.GetMiscStatus = OleGetMiscStatus;
  g_ole.SetColorScheme = OleSetColorScheme;

  g_inplace.QueryInterface = IpQI;
  g_inplace.AddRef = IpAddRef;
  g_inplace.Release = IpRelease;
  g_inplace.GetWindow = IpGetWindow;
  g_inplace.ContextSensitiveHelp = IpContextHelp;
  g_inplace.InPlaceDeactivate = IpDeactivate;
  g_inplace.UIDeactivate = IpUIDeactivate;
  g_inplace.SetObjectRects = IpSetRects;
  g_inplace.ReactivateAndUndo = IpReactivate;

  g_active.QueryInterface = AoQI;
  g_active.AddRef = AoAddRef;
  g_active.Release = AoRelease;
  g_active.GetWindow = AoGetWindow;
  g_active.ContextSensitiveHelp = AoContextHelp;
  g_active.TranslateAccelerator = AoTranslate;
  g_active.OnFrameWindowActivate = AoFrameActivate;
  g_active.OnDocWindowActivate = AoDocActivate;
  g_active.ResizeBorder = AoResizeBorder;
  g_active.EnableModeless = AoModeless;

  g_cpc.QueryInterface = CpcQI;
  g_cpc.AddRef = CpcAddRef;
  g_cpc.Release = CpcRelease;
  g_cpc.EnumConnectionPoints = CpcEnum;
  g_cpc.FindConnectionPoint = CpcFind;

  g_cp.QueryInterface = CpQI;
  g_cp.AddRef = CpAddRef;
  g_cp.Release = CpRelease;
  g_cp.GetConnectionInterface = CpGetIID;
  g_cp.GetConnectionPointContainer = CpGetContainer;
  g_cp.Advise = CpAdvise;
  g_cp.Unadvise = CpUnadvise;
  g_cp.EnumConnections = CpEnum;

  g_pci.QueryInterface = PciQI;
  g_pci.AddRef = PciAddRef;
  g_pci.Release = PciRelease;
  g_pci.GetClassInfo = PciClassInfo;
  g_pci.GetGUID = PciGUID;
  g_runnable.QueryInterface = RunQI;
  g_runnable.AddRef = RunAddRef;
  g_runnable.Release = RunRelease;
  g_runnable.GetRunningClass = RunGetClass;
  g_runnable.Run = RunRun;
  g_runnable.IsRunning = RunIsRunning;
  g_runnable.LockRunning = RunLockRunning;
  g_runnable.SetContainedObject = RunSetContained;

  // Just the IUnknown part: the sub-frame is there to be compared, held and released, and its
  // Invoke and the rest of IDispatch have no bodies.
  g_sub.QueryInterface = SubQI;
  g_sub.AddRef = SubAddRef;
  g_sub.Release = SubRelease;

  g_doc.QueryInterface = DocQI;
  g_doc.AddRef = DocAddRef;
  g_doc.Release = DocRelease;
  g_doc.get_parentWindow = DocParentWindow;

  g_doc4.QueryInterface = Doc4QI;
  g_doc4.AddRef = Doc4AddRef;
  g_doc4.Release = Doc4Release;
  g_doc4.focus = Doc4Focus;
  g_doc4.hasFocus = Doc4HasFocus;

  g_win.QueryInterface = WinQI;
  g_win.AddRef = WinAddRef;
  g_win.Release = WinRelease;
  g_win.focus = WinFocus;
}

void StartCommandServer();
void RouteHostCookieCalls();

// Builds a Browser whose single reference belongs to the caller. The command server starts here
// with the first control, because the thread that creates it becomes the one that runs all
// commands.
Browser* NewBrowser() {
  FillVtables();
  StartCommandServer();
  Browser* b = new Browser();
  b->web = &g_web;
  b->ole = &g_ole;
  b->inplace = &g_inplace;
  b->active = &g_active;
  b->cpc = &g_cpc;
  b->cp = &g_cp;
  b->pci = &g_pci;
  b->runnable = &g_runnable;
  // The embedded objects point back to the Browser, so it must stay where it was allocated; a copy
  // would hand out references to the original.
  b->sub = {&g_sub, b};
  b->doc = {&g_doc, b};
  b->doc4 = {&g_doc4, b};
  b->win = {&g_win, b};
  {
    // Adding the entry and taking the number under one lock keeps the number equal to index + 1,
    // also when two threads create controls at once.
    std::lock_guard<std::mutex> hold(g_instances_lock);
    g_instances.push_back(b);
    b->inst = ++g_instance_count;
  }
  ::InterlockedIncrement(&g_objects);
  Record(b->inst, "created");
  // Read at creation, so the record shows the setting that was in the registry at the time the
  // control was made, not one written afterwards.
  Record(b->inst, "emulation", ReadBrowserEmulation());
  return b;
}

// ---------------------------------------------------------------- events

HRESULT Fire(Browser* b, DISPID id, VARIANTARG* args, UINT count) {
  DISPPARAMS params = {args, nullptr, count, 0};
  HRESULT hr = S_OK;
  // Works on a copy with a reference of its own for each sink, because a handler may advise or
  // unadvise while it runs; that would change the map being walked and could free the sink in the
  // middle of its call.
  std::vector<IDispatch*> sinks;
  for (auto& sink : b->sinks) {
    IDispatch_AddRef(sink.second);
    sinks.push_back(sink.second);
  }
  for (IDispatch* sink : sinks) {
    hr = IDispatch_Invoke(sink, id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                          nullptr, nullptr, nullptr);
    IDispatch_Release(sink);
  }
  return sinks.empty() ? E_FAIL : hr;
}

// The string belongs to the caller, who has to VariantClear the result once the event has been
// fired.
VARIANT BstrVariant(const std::string& text) {
  VARIANT v;
  ::VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = ::SysAllocString(Wide(text).c_str());
  return v;
}

// Points at the caller's variant without owning it, so the target has to outlive the Fire call and
// is cleared on its own.
VARIANT ByRefVariant(VARIANT* target) {
  VARIANT v;
  ::VariantInit(&v);
  V_VT(&v) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&v) = target;
  return v;
}

VARIANT DispatchVariant(IDispatch* disp) {
  VARIANT v;
  ::VariantInit(&v);
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = disp;  // borrowed: never cleared
  return v;
}

std::string FireUrlEvent(Browser* b, DISPID id, const std::string& name, const std::string& url) {
  VARIANT url_value;
  ::VariantInit(&url_value);
  // A URL of "-" leaves the variant empty, so a test can fire the event with no URL in it at all,
  // which is not the same as an empty string.
  if (url != "-") url_value = BstrVariant(url);
  // Both events served here take the dispatch first and the URL second, so the reversed list
  // starts with the URL.
  VARIANT args[2] = {ByRefVariant(&url_value), DispatchVariant(reinterpret_cast<IDispatch*>(&b->web))};
  HRESULT hr = Fire(b, id, args, 2);
  ::VariantClear(&url_value);
  Record(b->inst, "event", name + "\t" + Hex(static_cast<unsigned long>(hr)));
  return "ok";
}

// Fires BeforeNavigate2 and reports whether the host cancelled it. The navigation has no other
// effect: the stored location is the same before and after.
std::string FireBeforeNavigate(Browser* b, bool main, const std::string& url) {
  VARIANT url_value = BstrVariant(url), flags, target = BstrVariant(""), post, headers = BstrVariant("");
  ::VariantInit(&flags);
  V_VT(&flags) = VT_I4;
  V_I4(&flags) = 0;
  ::VariantInit(&post);
  // The handler writes its answer here through args[0]. No handler, or one that leaves it alone,
  // means "cancel=0"; VARIANT_TRUE, which is -1, comes out as "cancel=1".
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[7];
  ::VariantInit(&args[0]);
  V_VT(&args[0]) = VT_BOOL | VT_BYREF;
  V_BOOLREF(&args[0]) = &cancel;
  // Counting down from args[6], the event's own order is dispatch, URL, flags, target frame, post
  // data, headers, cancel. The post data variant stays empty. Only the three strings own memory,
  // so only they are cleared afterwards.
  args[1] = ByRefVariant(&headers);
  args[2] = ByRefVariant(&post);
  args[3] = ByRefVariant(&target);
  args[4] = ByRefVariant(&flags);
  args[5] = ByRefVariant(&url_value);
  // The main page passes the browser itself and a frame passes the sub-frame object, which is how
  // the host tells the two apart.
  args[6] = DispatchVariant(main ? reinterpret_cast<IDispatch*>(&b->web)
                                 : reinterpret_cast<IDispatch*>(&b->sub));
  HRESULT hr = Fire(b, DISPID_BEFORENAVIGATE2, args, 7);
  ::VariantClear(&url_value);
  ::VariantClear(&target);
  ::VariantClear(&headers);
  std::string answer = std::string("cancel=") + (cancel ? "1" : "0");
  Record(b->inst, "event", "before_navigate2\t" + Hex(static_cast<unsigned long>(hr)) + "\t" + answer);
  return "ok\t" + answer;
}

std::string FireNavigateError(Browser* b, const std::string& url) {
  VARIANT url_value = BstrVariant(url), target = BstrVariant(""), status;
  ::VariantInit(&status);
  V_VT(&status) = VT_I4;
  // Each navigation error is reported as HTTP 404; the command has no field for another status.
  V_I4(&status) = 404;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[5];
  ::VariantInit(&args[0]);
  V_VT(&args[0]) = VT_BOOL | VT_BYREF;
  V_BOOLREF(&args[0]) = &cancel;
  args[1] = ByRefVariant(&status);
  args[2] = ByRefVariant(&target);
  args[3] = ByRefVariant(&url_value);
  args[4] = DispatchVariant(reinterpret_cast<IDispatch*>(&b->web));
  HRESULT hr = Fire(b, DISPID_NAVIGATEERROR, args, 5);
  ::VariantClear(&url_value);
  ::VariantClear(&target);
  std::string answer = std::string("cancel=") + (cancel ? "1" : "0");
  Record(b->inst, "event", "navigate_error\t" + Hex(static_cast<unsigned long>(hr)) + "\t" + answer);
  return "ok\t" + answer;
}

std::string FireTitleChange(Browser* b, const std::string& text) {
  // The title goes in directly and not by reference, as TitleChange takes a plain string; clearing
  // the argument therefore frees it.
  VARIANT args[1] = {BstrVariant(text)};
  HRESULT hr = Fire(b, DISPID_TITLECHANGE, args, 1);
  ::VariantClear(&args[0]);
  Record(b->inst, "event", "title_change\t" + Hex(static_cast<unsigned long>(hr)));
  return "ok";
}

template <class T>
T* SiteInterface(Browser* b, REFIID iid) {
  // Null stands both for "no site" and for a site that does not have the interface; most callers
  // report either as E_NOINTERFACE. The result carries a reference the caller must release. The
  // pointer is cast from void*, so `iid` has to be the IID of T.
  if (!b->site) return nullptr;
  void* p = nullptr;
  if (FAILED(IOleClientSite_QueryInterface(b->site, iid, &p))) return nullptr;
  return static_cast<T*>(p);
}

std::string NewWindow(Browser* b, const std::vector<std::string>& f) {
  // f: new_window inst url name context features flags evaluate
  if (f.size() < 8) return "error\tfields";
  std::wstring url = Wide(f[2]), name = Wide(f[3]), context = Wide(f[4]), features = Wide(f[5]);
  DWORD flags = static_cast<DWORD>(strtoul(f[6].c_str(), nullptr, 0));
  std::string evaluate = "-";
  // Asks the host's new-window manager first, when the command wants it. The verdict is only
  // reported and does not hold back the event: "-" is not asked, "0" is S_OK, "1" is S_FALSE, and
  // "80004002" means the site has no service provider.
  if (f[7] == "1") {
    HRESULT hr = E_NOINTERFACE;
    IServiceProvider* sp = SiteInterface<IServiceProvider>(b, IID_IServiceProvider);
    if (sp) {
      INewWindowManager* nwm = nullptr;
      hr = IServiceProvider_QueryService(sp, SID_SNewWindowManager, IID_INewWindowManager,
                                         reinterpret_cast<void**>(&nwm));
      if (SUCCEEDED(hr) && nwm) {
        hr = INewWindowManager_EvaluateNewWindow(nwm, url.c_str(), name.c_str(), context.c_str(),
                                                 features.c_str(), FALSE, flags, 0);
        INewWindowManager_Release(nwm);
      }
      IServiceProvider_Release(sp);
    }
    evaluate = Hex(static_cast<unsigned long>(hr));
  }
  IDispatch* new_browser = nullptr;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[5];
  for (VARIANT& v : args) ::VariantInit(&v);
  // NewWindow3 backwards: URL, URL context, flags, cancel, and the place for the new browser. The
  // window name and the features are not part of this event and reach only the manager above.
  args[0] = BstrVariant(f[2]);
  args[1] = BstrVariant(f[4]);
  V_VT(&args[2]) = VT_I4;
  V_I4(&args[2]) = static_cast<LONG>(flags);
  V_VT(&args[3]) = VT_BOOL | VT_BYREF;
  V_BOOLREF(&args[3]) = &cancel;
  V_VT(&args[4]) = VT_DISPATCH | VT_BYREF;
  V_DISPATCHREF(&args[4]) = &new_browser;
  HRESULT hr = Fire(b, DISPID_NEWWINDOW3, args, 5);
  ::VariantClear(&args[0]);
  ::VariantClear(&args[1]);
  // In the reply, 0 means the host supplied no browser, -1 that it supplied an object which is not
  // one of these controls, and a positive number is the instance.
  int browser = 0;
  if (new_browser) {
    // A borrowed pointer, good only until new_browser is released at the end of this block.
    Browser* other = BrowserOf(reinterpret_cast<IUnknown*>(new_browser));
    browser = other ? other->inst : -1;
    if (other) {
      BSTR target = ::SysAllocString(url.c_str());
      // Plays the engine's part: the URL is loaded into the browser the host gave. The "navigate"
      // record carries that instance's number and comes before the "new_window3" record of this
      // one.
      WbNavigate(AsWeb(other), target, nullptr, nullptr, nullptr, nullptr);
      ::SysFreeString(target);
    }
    IDispatch_Release(new_browser);
  }
  std::string answer = "evaluate=" + evaluate + "\tcancel=" + (cancel ? "1" : "0") +
                       "\tbrowser=" + std::to_string(browser);
  Record(b->inst, "event", "new_window3\t" + Hex(static_cast<unsigned long>(hr)) + "\t" + answer);
  return "ok\t" + answer;
}

// The variant's type number, then the value for a boolean only: VT_BOOL is 11, so true gives
// "11:true", while an empty variant gives "0:".
std::string VariantText(const VARIANT& v) {
  std::string out = std::to_string(V_VT(&v)) + ":";
  if (V_VT(&v) == VT_BOOL) out += V_BOOL(&v) ? "true" : "false";
  return out;
}

// Fields: exec, instance, command number, and "1" to pass an output variant. Without that the host
// gets a null pointer, which tests how it copes with a caller who wants no result. The number may
// be decimal or, with 0x, hex.
std::string Exec(Browser* b, const std::vector<std::string>& f) {
  if (f.size() < 4) return "error\tfields";
  IOleCommandTarget* ct = SiteInterface<IOleCommandTarget>(b, IID_IOleCommandTarget);
  if (!ct) return "ok\thr=" + Hex(static_cast<unsigned long>(E_NOINTERFACE)) + "\tout=-";
  VARIANT out;
  ::VariantInit(&out);
  DWORD cmd = static_cast<DWORD>(strtoul(f[2].c_str(), nullptr, 0));
  HRESULT hr = IOleCommandTarget_Exec(ct, nullptr, cmd, 0, nullptr, f[3] == "1" ? &out : nullptr);
  IOleCommandTarget_Release(ct);
  // Turned into text before the variant is cleared, as clearing resets its type to empty.
  std::string text = f[3] == "1" ? VariantText(out) : "-";
  ::VariantClear(&out);
  Record(b->inst, "event", "exec\t" + f[2] + "\t" + Hex(static_cast<unsigned long>(hr)));
  return "ok\thr=" + Hex(static_cast<unsigned long>(hr)) + "\tout=" + text;
}

std::string QueryStatus(Browser* b, const std::vector<std::string>& f) {
  if (f.size() < 3) return "error\tfields";
  IOleCommandTarget* ct = SiteInterface<IOleCommandTarget>(b, IID_IOleCommandTarget);
  if (!ct) return "ok\thr=" + Hex(static_cast<unsigned long>(E_NOINTERFACE));
  // One command is asked about, in the standard group. Only the HRESULT goes into the reply, not
  // the status flags the host set.
  OLECMD cmd = {static_cast<ULONG>(strtoul(f[2].c_str(), nullptr, 0)), 0};
  HRESULT hr = IOleCommandTarget_QueryStatus(ct, nullptr, 1, &cmd, nullptr);
  IOleCommandTarget_Release(ct);
  return "ok\thr=" + Hex(static_cast<unsigned long>(hr));
}

std::string HostInfo(Browser* b) {
  IDocHostUIHandler* ui = SiteInterface<IDocHostUIHandler>(b, IID_IDocHostUIHandler);
  if (!ui) return "ok\thr=" + Hex(static_cast<unsigned long>(E_NOINTERFACE)) + "\tflags=0\tdblclk=0";
  DOCHOSTUIINFO info = {};
  info.cbSize = sizeof(info);
  // A marker: when the reply says "dblclk=99" the host left the field untouched, while another
  // number is what it wrote there.
  info.dwDoubleClick = 99;
  HRESULT hr = IDocHostUIHandler_GetHostInfo(ui, &info);
  IDocHostUIHandler_Release(ui);
  std::string answer = "hr=" + Hex(static_cast<unsigned long>(hr)) + "\tflags=" + Hex(info.dwFlags) +
                       "\tdblclk=" + std::to_string(info.dwDoubleClick);
  Record(b->inst, "event", "host_info\t" + answer);
  return "ok\t" + answer;
}

// Calls one method of the host's UI handler, picked by name, with small fixed arguments and null
// for many of the pointers. A name not in the list leaves E_INVALIDARG, 80070057 in the reply.
std::string UiCall(Browser* b, const std::vector<std::string>& f) {
  if (f.size() < 3) return "error\tfields";
  IDocHostUIHandler* ui = SiteInterface<IDocHostUIHandler>(b, IID_IDocHostUIHandler);
  if (!ui) return "ok\thr=" + Hex(static_cast<unsigned long>(E_NOINTERFACE));
  const std::string& m = f[2];
  HRESULT hr = E_INVALIDARG;
  POINT pt = {1, 1};
  RECT rc = {0, 0, 1, 1};
  // The key press of A that the TranslateAccelerator case offers to the host.
  MSG msg = {};
  msg.message = WM_KEYDOWN;
  msg.wParam = 'A';
  if (m == "ShowContextMenu") hr = IDocHostUIHandler_ShowContextMenu(ui, CONTEXT_MENU_DEFAULT, &pt, nullptr, nullptr);
  else if (m == "ShowUI") hr = IDocHostUIHandler_ShowUI(ui, DOCHOSTUITYPE_BROWSE, nullptr, nullptr, nullptr, nullptr);
  else if (m == "HideUI") hr = IDocHostUIHandler_HideUI(ui);
  else if (m == "UpdateUI") hr = IDocHostUIHandler_UpdateUI(ui);
  else if (m == "EnableModeless") hr = IDocHostUIHandler_EnableModeless(ui, TRUE);
  else if (m == "OnDocWindowActivate") hr = IDocHostUIHandler_OnDocWindowActivate(ui, TRUE);
  else if (m == "OnFrameWindowActivate") hr = IDocHostUIHandler_OnFrameWindowActivate(ui, TRUE);
  else if (m == "ResizeBorder") hr = IDocHostUIHandler_ResizeBorder(ui, &rc, nullptr, TRUE);
  else if (m == "TranslateAccelerator") hr = IDocHostUIHandler_TranslateAccelerator(ui, &msg, nullptr, 0);
  else if (m == "GetOptionKeyPath") {
    // Under COM rules a returned string is the caller's to free with CoTaskMemFree and a returned
    // object the caller's to release. The cases below do this whenever something came back,
    // whatever the HRESULT says.
    LPOLESTR key = nullptr;
    hr = IDocHostUIHandler_GetOptionKeyPath(ui, &key, 0);
    if (key) ::CoTaskMemFree(key);
  } else if (m == "GetDropTarget") {
    IDropTarget* target = nullptr;
    hr = IDocHostUIHandler_GetDropTarget(ui, nullptr, &target);
    if (target) IDropTarget_Release(target);
  } else if (m == "TranslateUrl") {
    // A writable array and not a literal, because the method takes a non-const string.
    OLECHAR in[] = L"http://example.test/";
    LPOLESTR out = nullptr;
    hr = IDocHostUIHandler_TranslateUrl(ui, 0, in, &out);
    if (out) ::CoTaskMemFree(out);
  } else if (m == "FilterDataObject") {
    IDataObject* out = nullptr;
    hr = IDocHostUIHandler_FilterDataObject(ui, nullptr, &out);
    if (out) IDataObject_Release(out);
  }
  IDocHostUIHandler_Release(ui);
  return "ok\thr=" + Hex(static_cast<unsigned long>(hr));
}

std::string ShowUiCall(Browser* b, const std::vector<std::string>& f) {
  if (f.size() < 3) return "error\tfields";
  IDocHostShowUI* ui = SiteInterface<IDocHostShowUI>(b, kIID_IDocHostShowUI);
  if (!ui) return "ok\thr=" + Hex(static_cast<unsigned long>(E_NOINTERFACE));
  // Stays E_INVALIDARG when the name is neither ShowMessage nor ShowHelp.
  HRESULT hr = E_INVALIDARG;
  LRESULT result = 0;
  OLECHAR text[] = L"text", caption[] = L"caption", file[] = L"file";
  if (f[2] == "ShowMessage")
    hr = IDocHostShowUI_ShowMessage(ui, b->window, text, caption, MB_OK, file, 0, &result);
  else if (f[2] == "ShowHelp")
    {
      POINT at = {0, 0};
      hr = IDocHostShowUI_ShowHelp(ui, b->window, file, 0, 0, at, nullptr);
    }
  IDocHostShowUI_Release(ui);
  return "ok\thr=" + Hex(static_cast<unsigned long>(hr));
}

std::string External(Browser* b) {
  IDocHostUIHandler* ui = SiteInterface<IDocHostUIHandler>(b, IID_IDocHostUIHandler);
  if (!ui) return "ok\thr=" + Hex(static_cast<unsigned long>(E_NOINTERFACE)) + "\tshelluihelper=0\tptr=0";
  IDispatch* disp = nullptr;
  HRESULT hr = IDocHostUIHandler_GetExternal(ui, &disp);
  IDocHostUIHandler_Release(ui);
  bool helper = false;
  if (disp) {
    void* p = nullptr;
    if (SUCCEEDED(IDispatch_QueryInterface(disp, IID_IShellUIHelper, &p)) && p) {
      helper = true;
      IUnknown_Release(static_cast<IUnknown*>(p));
    }
    // The reference is kept, not released. As long as the object lives its address cannot be
    // reused, so two replies with the same "ptr" do mean the same object.
    b->externals.push_back(reinterpret_cast<IUnknown*>(disp));
  }
  char ptr[32];
  snprintf(ptr, sizeof(ptr), "%p", static_cast<void*>(disp));
  return "ok\thr=" + Hex(static_cast<unsigned long>(hr)) + "\tshelluihelper=" + (helper ? "1" : "0") +
         "\tptr=" + ptr;
}

// Expects the form with braces, as StringFromGUID2 writes it. Text that cannot be turned into a
// GUID gives false, and the callers answer "error\tguid".
bool ParseGuid(const std::string& text, GUID* out) {
  std::wstring w = Wide(text);
  return SUCCEEDED(::CLSIDFromString(const_cast<LPOLESTR>(w.c_str()), out));
}

std::string QueryServiceCall(Browser* b, const std::vector<std::string>& f) {
  GUID sid, iid;
  if (f.size() < 4 || !ParseGuid(f[2], &sid) || !ParseGuid(f[3], &iid)) return "error\tguid";
  IServiceProvider* sp = SiteInterface<IServiceProvider>(b, IID_IServiceProvider);
  if (!sp) return "ok\thr=" + Hex(static_cast<unsigned long>(E_NOINTERFACE)) + "\tnull=1";
  // Starts as a non-null marker, so that "null=1" proves the host cleared the pointer itself, as
  // COM asks of a call that fails. After a failure the marker is not released.
  void* out = reinterpret_cast<void*>(1);
  HRESULT hr = IServiceProvider_QueryService(sp, sid, iid, &out);
  IServiceProvider_Release(sp);
  bool cleared = out == nullptr;
  if (SUCCEEDED(hr) && out) IUnknown_Release(static_cast<IUnknown*>(out));
  return "ok\thr=" + Hex(static_cast<unsigned long>(hr)) + "\tnull=" + (cleared ? "1" : "0");
}

// Asks the site itself for an interface, unlike QueryServiceCall, which goes through its service
// provider. The reference is released at once; only the result matters.
std::string QiCall(Browser* b, const std::vector<std::string>& f) {
  GUID iid;
  if (f.size() < 3 || !ParseGuid(f[2], &iid)) return "error\tguid";
  if (!b->site) return "error\tno site";
  void* out = nullptr;
  HRESULT hr = IOleClientSite_QueryInterface(b->site, iid, &out);
  if (SUCCEEDED(hr) && out) IUnknown_Release(static_cast<IUnknown*>(out));
  return "ok\thr=" + Hex(static_cast<unsigned long>(hr));
}

// Prepares how later calls of the host are answered. The two HRESULTs are read as hex without
// needing a prefix: "80004005" is E_FAIL and "1" is S_FALSE. Setting the location this way writes
// no "navigate" record and does not repaint the window.
std::string SetCall(Browser* b, const std::vector<std::string>& f) {
  if (f.size() < 4) return "error\tfields";
  const std::string& name = f[2];
  const std::string& value = f[3];
  if (name == "location") b->location = Wide(value);
  else if (name == "location_hr") b->location_hr = static_cast<HRESULT>(strtoul(value.c_str(), nullptr, 16));
  else if (name == "execwb_fail") b->execwb_fail = strtol(value.c_str(), nullptr, 0);
  else if (name == "has_focus") b->has_focus = atoi(value.c_str());
  else if (name == "doc_focus_hr") b->doc_focus_hr = static_cast<HRESULT>(strtoul(value.c_str(), nullptr, 16));
  else return "error\tname";
  return "ok";
}

// Fields: calldll, path, export, argument. The DLL is loaded into the host and stays loaded, and
// the export runs on the UI thread like every command, so the host's window does nothing else
// until it returns.
std::string CallDll(const std::vector<std::string>& f) {
  if (f.size() < 4) return "error\tfields";
  HMODULE dll = ::LoadLibraryW(Wide(f[1]).c_str());
  if (!dll) return "error\tload " + std::to_string(::GetLastError());
  using Entry = int(__stdcall*)(const wchar_t*);
  // A 32-bit __stdcall export may carry a decorated name. With one 4-byte argument, Run would be
  // exported as "Run@4" or "_Run@4", so both are tried after the plain name.
  FARPROC proc = ::GetProcAddress(dll, f[2].c_str());
  if (!proc) proc = ::GetProcAddress(dll, (f[2] + "@4").c_str());
  if (!proc) proc = ::GetProcAddress(dll, ("_" + f[2] + "@4").c_str());
  if (!proc) return "error\texport";
  std::wstring arg = Wide(f[3]);
  int ret = reinterpret_cast<Entry>(reinterpret_cast<void*>(proc))(arg.c_str());
  Record(0, "calldll", f[2] + "\t" + f[3] + "\t" + std::to_string(ret));
  return "ok\t" + std::to_string(ret);
}

// Gives at least one field, even for an empty line, so f[0] can be read without a check. Empty
// fields are kept: "a\t\tb" gives "a", "" and "b", which leaves the later fields in their places.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

// Text that is not a number becomes 0, which is no instance, so the result is null.
Browser* FindInstance(const std::string& text) { return FindInstance(atoi(text.c_str())); }

// The control's window as it paints itself, saved as a BMP file: a
// screenshot tool of another process cannot read a window that Wine does
// not bring to the screen (a child of another process's window).
std::string Snapshot(Browser* b, const std::string& path) {
  if (!b->window) return "error\tno window";
  RECT rc;
  ::GetClientRect(b->window, &rc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = rc.right;
  info.bmiHeader.biHeight = rc.bottom;  // bottom-up, as BMP files store it
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel a row takes width * 4 bytes and is already aligned to 4, so the rows need
  // no padding in the file.
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    ::DeleteDC(dc);
    return "error\tbitmap";
  }
  // The previous bitmap is kept to be put back before the cleanup: GDI does not delete a bitmap
  // that is still selected into a device context.
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  // Draws straight into the bitmap, so it does not matter whether the window is visible or
  // covered. GDI may queue drawing calls; the flush after this makes sure the pixels are in `bits`
  // before they are written out.
  DrawPage(b->window, dc);
  ::GdiFlush();
  // For a client area of 100 by 50 this is 20000 bytes. The two headers take 14 + 40 = 54 bytes,
  // so the pixels start at offset 54 and the file is 20054 bytes long.
  DWORD size = static_cast<DWORD>(rc.right) * rc.bottom * 4;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
  file.bfSize = file.bfOffBits + size;
  HANDLE out = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  // The parts go out in file order and the chain stops at the first failure. The cleanup below
  // runs in either case, and a partly written file is left behind.
  bool ok = out != INVALID_HANDLE_VALUE && ::WriteFile(out, &file, sizeof(file), &written, nullptr) &&
            ::WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr) &&
            ::WriteFile(out, bits, size, &written, nullptr);
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return ok ? "ok" : "error\twrite";
}

// The engine's own window chain below the site window, as the developer
// tools look for it: "Shell Embedding" > "Shell DocObject View" >
// "Internet Explorer_Server", all hidden. Made once per instance.
std::string IEServerWindow(Browser* b) {
  static const wchar_t* kClasses[] = {L"Shell Embedding", L"Shell DocObject View",
                                      L"Internet Explorer_Server"};
  // Known only once the control has been activated in place, which is what supplies the parent.
  if (!b->site_window) return "error\tnot in place";
  HWND parent = b->site_window;
  for (const wchar_t* name : kClasses) {
    // Looks at direct children only, level by level. On a second call each level is found again,
    // so the same innermost window is returned and no second chain is made.
    HWND found = ::FindWindowExW(parent, nullptr, name, nullptr);
    if (!found) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = g_module;
      wc.lpszClassName = name;
      ::RegisterClassW(&wc);
      // Without WS_VISIBLE and with no size the window stays hidden. Each window becomes the
      // parent of the next, and the reply has the handle of the last one.
      found = ::CreateWindowExW(0, name, L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr, g_module, nullptr);
    }
    if (!found) return "error\tcreate";
    parent = found;
  }
  return "ok\t" + Hex(static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(parent)));
}

// The host's UI handler and new-window manager of an instance, kept as the
// engine may keep what it got through QueryInterface and QueryService,
// past the instance's own release.
struct KeptObjects {
  IOleCommandTarget* commands = nullptr;
  INewWindowManager* manager = nullptr;
};
// By instance number, and apart from the Browser, so that an entry outlives it. The references are
// not given up again while the process runs.
std::map<int, KeptObjects> g_kept;

std::string Keep(Browser* b) {
  // The entry is made even when the site offers neither object; KeptCall then answers
  // E_NOINTERFACE for it and not "nothing kept". What is already held is not fetched again, so a
  // repeated "keep" takes no further references.
  KeptObjects& kept = g_kept[b->inst];
  if (!kept.commands) kept.commands = SiteInterface<IOleCommandTarget>(b, IID_IOleCommandTarget);
  if (!kept.manager) {
    IServiceProvider* sp = SiteInterface<IServiceProvider>(b, IID_IServiceProvider);
    void* out = nullptr;
    if (sp && SUCCEEDED(IServiceProvider_QueryService(sp, SID_SNewWindowManager, IID_INewWindowManager, &out)))
      kept.manager = static_cast<INewWindowManager*>(out);
    if (sp) IServiceProvider_Release(sp);
  }
  return std::string("ok\tcommands=") + (kept.commands ? "1" : "0") + "\tmanager=" + (kept.manager ? "1" : "0");
}

// Uses what Keep stored without looking for the instance, which may be gone: the point is to call
// into the host after the control was released. Fields: the command, the instance number, then a
// command number for "kept_exec" or a URL for "kept_evaluate".
std::string KeptCall(const std::vector<std::string>& f) {
  if (f.size() < 3) return "error\tfields";
  auto found = g_kept.find(atoi(f[1].c_str()));
  if (found == g_kept.end()) return "error\tnothing kept";
  HRESULT hr = E_NOINTERFACE;
  if (f[0] == "kept_exec" && found->second.commands) {
    hr = IOleCommandTarget_Exec(found->second.commands, nullptr, static_cast<DWORD>(strtoul(f[2].c_str(), nullptr, 0)),
                                0, nullptr, nullptr);
  } else if (f[0] == "kept_evaluate" && found->second.manager) {
    std::wstring url = Wide(f[2]);
    hr = INewWindowManager_EvaluateNewWindow(found->second.manager, url.c_str(), L"", L"", L"", FALSE, 0, 0);
  }
  Record(0, "event", f[0] + "\t" + f[1] + "\t" + Hex(static_cast<unsigned long>(hr)));
  return "ok\thr=" + Hex(static_cast<unsigned long>(hr));
}

std::string Threads() {
  // The lock keeps the two lists the same length while they are read side by side. The first line
  // has the UI thread; each further line has a record's sequence number and its thread.
  std::lock_guard<std::mutex> hold(g_log_lock);
  std::string out = "ok\t" + std::to_string(g_ui_thread);
  for (size_t i = 0; i < g_log.size(); ++i)
    out += "\n" + g_log[i].substr(0, g_log[i].find('\t')) + "\t" + std::to_string(g_log_threads[i]);
  return out;
}

// Runs one command on the UI thread.
std::string RunCommand(const std::string& line) {
  std::vector<std::string> f = SplitFields(line);
  const std::string& cmd = f[0];
  // Counts every control made so far, while "alive" below counts only those not yet released; the
  // difference is what the host has let go.
  if (cmd == "instances") return "ok\t" + std::to_string(g_instance_count);
  if (cmd == "alive") {
    std::lock_guard<std::mutex> hold(g_instances_lock);
    int alive = 0;
    for (Browser* b : g_instances) alive += b ? 1 : 0;
    return "ok\t" + std::to_string(alive);
  }
  if (cmd == "log") {
    // Held while the reply is put together, so nothing in this block may call Record.
    std::lock_guard<std::mutex> hold(g_log_lock);
    std::string out = "ok";
    for (const std::string& record : g_log) out += "\n" + record;
    return out;
  }
  if (cmd == "threads") return Threads();
  if (cmd == "record_file") {
    if (f.size() < 2) return "error\tfields";
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_record_file = Wide(f[1]);
    return "ok";
  }
  if (cmd == "kept_exec" || cmd == "kept_evaluate") return KeptCall(f);
  // Forgets the records but not the sequence number, the record file or the kept objects.
  if (cmd == "clear") {
    {
      std::lock_guard<std::mutex> hold(g_log_lock);
      g_log.clear();
      g_log_threads.clear();
    }
    // The live instances are collected under the lock but handled after it. Releasing externals
    // runs host code, which may release a Browser and so take g_instances_lock again; the mutex is
    // not recursive and would lock up.
    std::vector<Browser*> live;
    {
      std::lock_guard<std::mutex> hold(g_instances_lock);
      for (Browser* b : g_instances)
        if (b) live.push_back(b);
    }
    for (Browser* b : live) ReleaseExternals(b);
    return "ok";
  }
  if (cmd == "calldll") return CallDll(f);
  // Blocks the UI thread itself, so to the outside the host looks hung for that long.
  if (cmd == "sleep") {
    ::Sleep(f.size() >= 2 ? static_cast<DWORD>(atoi(f[1].c_str())) : 0);
    return "ok";
  }
  if (cmd == "cookie") {
    if (f.size() < 2) return "error\tfields";
    DWORD flags = f.size() >= 3 ? static_cast<DWORD>(strtoul(f[2].c_str(), nullptr, 0))
                                : INTERNET_COOKIE_HTTPONLY;
    return "ok\t" + CookiesFor(Wide(f[1]).c_str(), flags);
  }
  if (cmd == "fail_next_create") {
    g_fail_next_create = true;
    return "ok";
  }
  // The commands from here on name an instance in their second field.
  if (f.size() < 2) return "error\tfields";
  Browser* b = FindInstance(f[1]);
  if (!b) return "error\tno instance " + f[1];
  AddRefBrowser(b);  // the command may make the host release it
  // Also the answer to a known command that came with too few fields, where the field count is
  // tested in the chain below.
  std::string reply = "error\tunknown command " + cmd;
  if (cmd == "before_navigate2" && f.size() >= 4) reply = FireBeforeNavigate(b, f[2] == "main", f[3]);
  else if (cmd == "navigate_complete2" && f.size() >= 3) reply = FireUrlEvent(b, DISPID_NAVIGATECOMPLETE2, "navigate_complete2", f[2]);
  else if (cmd == "document_complete" && f.size() >= 3) reply = FireUrlEvent(b, DISPID_DOCUMENTCOMPLETE, "document_complete", f[2]);
  else if (cmd == "navigate_error" && f.size() >= 3) reply = FireNavigateError(b, f[2]);
  else if (cmd == "title_change") reply = FireTitleChange(b, f.size() >= 3 ? f[2] : std::string());
  else if (cmd == "new_window") reply = NewWindow(b, f);
  else if (cmd == "exec") reply = Exec(b, f);
  else if (cmd == "query_status") reply = QueryStatus(b, f);
  else if (cmd == "host_info") reply = HostInfo(b);
  else if (cmd == "ui") reply = UiCall(b, f);
  else if (cmd == "show_ui") reply = ShowUiCall(b, f);
  else if (cmd == "external") reply = External(b);
  else if (cmd == "query_service") reply = QueryServiceCall(b, f);
  else if (cmd == "qi") reply = QiCall(b, f);
  else if (cmd == "set") reply = SetCall(b, f);
  else if (cmd == "ie_server") reply = IEServerWindow(b);
  else if (cmd == "snapshot" && f.size() >= 3) reply = Snapshot(b, f[2]);
  else if (cmd == "keep") reply = Keep(b);
  else if (cmd == "window") {
    // The control's window and its parent as hex handles; "0" stands for one that does not exist.
    char text[64];
    snprintf(text, sizeof(text), "ok\t%lx\t%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(b->window)),
             static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(b->site_window)));
    reply = text;
  }
  // This may be the last reference, after which b is gone. The reply is complete by now and does
  // not point into the Browser.
  ReleaseBrowser(b);
  return reply;
}

// ---------------------------------------------------------------- the command pipe

HWND g_command_window = nullptr;

// Lives on the stack of the client thread. SendMessageW returns only after the UI thread has
// handled the message, so the pointer in lParam stays valid throughout.
struct Job {
  std::string request;
  std::string reply;
};

// Runs on the thread that created the command window, which makes it safe for a command to use the
// controls' windows and COM pointers. Client threads are served one message at a time, whenever
// that thread takes in sent messages.
LRESULT CALLBACK CommandWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_FAKE_COMMAND) {
    Job* job = reinterpret_cast<Job*>(lp);
    job->reply = RunCommand(job->request);
    return 1;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// Puts one pipe message together from pieces. A message longer than the buffer gives
// ERROR_MORE_DATA with a full buffer: 10000 bytes arrive as 4096, 4096 and 1808. False means the
// client has gone or the pipe failed; what is in `out` is then incomplete.
bool ReadMessage(HANDLE pipe, std::string* out) {
  out->clear();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    BOOL ok = ::ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr);
    out->append(buffer, got);
    if (ok) return true;
    if (::GetLastError() != ERROR_MORE_DATA) return false;
  }
}

// Owns its pipe handle and closes it at the end. It answers one request before reading the next,
// so the replies of a client come in the order of its requests.
DWORD WINAPI ServeClient(void* param) {
  HANDLE pipe = param;
  std::string request;
  while (ReadMessage(pipe, &request)) {
    Job job;
    job.request = request;
    // Hands the request to the UI thread and waits for it. There is no time limit here, so a busy
    // or sleeping host delays the reply. The result is 0 when the window no longer exists, since a
    // handled command returns 1.
    if (!::SendMessageW(g_command_window, WM_FAKE_COMMAND, 0, reinterpret_cast<LPARAM>(&job)))
      job.reply = "error\thost ui thread gone";
    DWORD written = 0;
    if (!::WriteFile(pipe, job.reply.data(), static_cast<DWORD>(job.reply.size()), &written, nullptr))
      break;
  }
  ::DisconnectNamedPipe(pipe);
  ::CloseHandle(pipe);
  return 0;
}

// Waits for clients for the life of the process. The process id in the name lets several hosts run
// side by side, each with its own pipe. Every client gets a fresh pipe instance and a thread, so
// one slow client does not keep another from connecting.
DWORD WINAPI ServePipe(void*) {
  wchar_t name[96];
  swprintf(name, 96, L"\\\\.\\pipe\\quillent-fake-webbrowser-%lu", ::GetCurrentProcessId());
  for (;;) {
    HANDLE pipe = ::CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 1 << 16, 1 << 16, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    // A client may connect between the creation of the pipe and this call. That is reported as a
    // failure with ERROR_PIPE_CONNECTED, but it is a working connection.
    if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
      ::CloseHandle(pipe);
      continue;
    }
    // From here the pipe belongs to the new thread; it is closed here only when there is no such
    // thread. Closing the thread handle does not stop the thread.
    HANDLE thread = ::CreateThread(nullptr, 0, ServeClient, pipe, 0, nullptr);
    if (thread) ::CloseHandle(thread);
    else ::CloseHandle(pipe);
  }
}

// Does its work once; the window handle doubles as the "already started" mark. The calling thread
// becomes the UI thread and has to keep pumping messages, otherwise no command is answered.
void StartCommandServer() {
  if (g_command_window) return;
  g_ui_thread = ::GetCurrentThreadId();
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CommandWndProc;
  wc.hInstance = g_module;
  wc.lpszClassName = L"QuillentFakeBrowserCommands";
  ::RegisterClassW(&wc);
  // A message-only window: not visible and not found among the desktop's windows. It has to exist
  // before the pipe thread starts, because a client's first request is sent to it.
  g_command_window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                       nullptr, g_module, nullptr);
  // The pipe thread holds the DLL for as long as the process lives.
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&StartCommandServer), &self);
  HANDLE thread = ::CreateThread(nullptr, 0, ServePipe, nullptr, 0, nullptr);
  if (thread) ::CloseHandle(thread);
  RouteHostCookieCalls();
}

// ---------------------------------------------------------------- ShellUIHelper stand-in

// Wine has no ShellUIHelper: the fake prefix registers this object for it.
const CLSID kCLSID_ShellUIHelper = {0x64ab4bb7, 0x111e, 0x11d1,
                                    {0x8f, 0x79, 0x00, 0xc0, 0x4f, 0xc2, 0xfb, 0xe1}};
const IID kIID_IShellUIHelper = {0x729fe2f8, 0x1ea8, 0x11d1,
                                 {0x8f, 0x85, 0x00, 0xc0, 0x4f, 0xc2, 0xfb, 0xe1}};

// Unlike the class factories this is a heap object with a count of its own. The vtable pointer
// must stay first, as the struct's address is the interface pointer.
struct Helper {
  IDispatchVtbl* lpVtbl;
  LONG refs;
};

// Answers for IShellUIHelper as well, but with a table that has only the IDispatch slots. Callers
// can recognise, hold and release the object; the interface's own methods are not there to be
// called.
HRESULT STDMETHODCALLTYPE HelperQI(IDispatch* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, kIID_IShellUIHelper)) {
    *out = self;
    ::InterlockedIncrement(&reinterpret_cast<Helper*>(self)->refs);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE HelperAddRef(IDispatch* self) {
  return ::InterlockedIncrement(&reinterpret_cast<Helper*>(self)->refs);
}
ULONG STDMETHODCALLTYPE HelperRelease(IDispatch* self) {
  LONG left = ::InterlockedDecrement(&reinterpret_cast<Helper*>(self)->refs);
  if (left == 0) delete reinterpret_cast<Helper*>(self);
  return left;
}
HRESULT STDMETHODCALLTYPE HelperTypeInfoCount(IDispatch*, UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE HelperTypeInfo(IDispatch*, UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE HelperIds(IDispatch*, REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE HelperInvoke(IDispatch*, DISPID, REFIID, LCID, WORD, DISPPARAMS*,
                                       VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}
// Filled by position: the three IUnknown methods, then the four of IDispatch, in the order in
// which the interface declares them.
IDispatchVtbl g_helper_vtbl = {HelperQI,       HelperAddRef, HelperRelease, HelperTypeInfoCount,
                               HelperTypeInfo, HelperIds,    HelperInvoke};

// ---------------------------------------------------------------- the host's cookie calls

// The host process's own import of InternetSetCookieExW is routed through
// here, so that every cookie the host stores is recorded with its flags.
using SetCookieExW = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, DWORD_PTR);
// The real function. It is null until RouteHostCookieCalls has found the host's import, and the
// recording function is reached only after that.
SetCookieExW g_set_cookie = nullptr;

// Records first and then passes the call on unchanged, so the host gets the real result and the
// cookie is really stored. The record has the URL, the cookie data and the flags in hex; the
// separate name argument is not in it.
DWORD WINAPI RecordingSetCookieExW(LPCWSTR url, LPCWSTR name, LPCWSTR data, DWORD flags,
                                   DWORD_PTR reserved) {
  Record(0, "set_cookie", Utf8(url) + "\t" + Utf8(data) + "\t" + Hex(flags));
  return g_set_cookie(url, name, data, flags, reserved);
}

// Walks the import table of the program file in memory and replaces one address there. Only calls
// through that table are seen: those of other DLLs, or through a pointer from GetProcAddress, go
// past the recorder. Without imports, or without that function among them, nothing changes.
void RouteHostCookieCalls() {
  HMODULE exe = ::GetModuleHandleW(nullptr);
  auto* base = reinterpret_cast<BYTE*>(exe);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return;
  FARPROC target = ::GetProcAddress(::GetModuleHandleW(L"wininet.dll"), "InternetSetCookieExW");
  if (!target) return;
  // The descriptors end with one whose Name is 0, and each one's address slots end with a zero
  // entry; both loops depend on these ends.
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       imp->Name; ++imp) {
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; slot->u1.Function; ++slot) {
      // Compares the address the loader has filled in and not the import's name, so it finds the
      // function whether it was imported by name or by ordinal.
      if (reinterpret_cast<FARPROC>(slot->u1.Function) != target) continue;
      DWORD old = 0;
      // The loader may have left the table read-only, so the slot is made writable for the change
      // and gets its old protection back afterwards. If that is refused, the host's call stays as
      // it was.
      if (!::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &old))
        return;
      // Set before the slot changes: another thread may call through the slot right away, and the
      // recording function needs the real one by then.
      g_set_cookie = reinterpret_cast<SetCookieExW>(reinterpret_cast<void*>(target));
      slot->u1.Function = reinterpret_cast<DWORD_PTR>(&RecordingSetCookieExW);
      ::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), old, &old);
      return;
    }
  }
}

// ---------------------------------------------------------------- class factory

HRESULT STDMETHODCALLTYPE CfQI(IClassFactory* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE CfAddRef(IClassFactory*) { return 2; }
ULONG STDMETHODCALLTYPE CfRelease(IClassFactory*) { return 1; }
HRESULT STDMETHODCALLTYPE HelperCfCreate(IClassFactory*, IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Starts with one reference. The query adds one for the caller and the release drops the first,
  // so the caller ends up with the only one; when the IID is refused, the same release deletes the
  // helper.
  Helper* helper = new Helper{&g_helper_vtbl, 1};
  IDispatch* disp = reinterpret_cast<IDispatch*>(helper);
  HRESULT hr = HelperQI(disp, iid, out);
  HelperRelease(disp);
  return hr;
}

HRESULT STDMETHODCALLTYPE CfCreate(IClassFactory*, IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Reset before returning, so that only one creation fails. The refusal is recorded under
  // instance 0, because no control and no number came into being.
  if (g_fail_next_create) {
    g_fail_next_create = false;
    Record(0, "create_refused");
    return E_OUTOFMEMORY;
  }
  // The same pattern as for the helper: after the release only the caller's reference is left. If
  // the IID is not known, the instance goes again at once, and the log shows it as "created" and
  // then "released".
  Browser* b = NewBrowser();
  HRESULT hr = QueryBrowser(b, iid, out);
  ReleaseBrowser(b);
  return hr;
}
HRESULT STDMETHODCALLTYPE CfLock(IClassFactory*, BOOL) { return S_OK; }

// By position: QueryInterface, AddRef, Release, CreateInstance, LockServer. The two factories
// differ only in the fourth.
IClassFactoryVtbl g_factory_vtbl = {CfQI, CfAddRef, CfRelease, CfCreate, CfLock};
struct {
  IClassFactoryVtbl* lpVtbl;
} g_factory = {&g_factory_vtbl};
IClassFactoryVtbl g_helper_factory_vtbl = {CfQI, CfAddRef, CfRelease, HelperCfCreate, CfLock};
struct {
  IClassFactoryVtbl* lpVtbl;
} g_helper_factory = {&g_helper_factory_vtbl};

}  // namespace

extern "C" {

// Does no more than keep the module handle, because the loader lock is held here. The window, the
// threads and the cookie routing wait for the first control. Thread notifications are turned off,
// as nothing here uses them.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The DLL serves two classes, each with its factory. The pointer cast works because a factory
  // struct is nothing but its vtable pointer.
  if (IsEqualCLSID(clsid, kCLSID_ShellUIHelper))
    return CfQI(reinterpret_cast<IClassFactory*>(&g_helper_factory), iid, out);
  if (!IsEqualCLSID(clsid, CLSID_FakeWebBrowser)) return CLASS_E_CLASSNOTAVAILABLE;
  return CfQI(reinterpret_cast<IClassFactory*>(&g_factory), iid, out);
}

// The pipe thread runs for the life of the process: never unloaded.
__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
