/*
 * Routes the process's WinINet calls through replacements that report cookies, mark requests
 * without a context, hold the connection limit and put status callbacks in place. Cookies reach
 * ReportCookie by two paths: from the set-cookie replacements, and from a status callback that
 * reads the Set-Cookie headers of a request when a cookie is received. The replacements call the
 * system through the g_ slots, so InstallWinINetHooks must fill a slot before a replacement that
 * uses it can run. The saved urlmon callback and the per-thread call depth are the other shared
 * state.
 */
#include "network/wininet_hooks.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "iesettings/hook_export.h"
#include "network/cookie_report.h"
#include "network/engine_callback.h"
#include "network/module_address.h"
#include "util/out_of_memory.h"
#include "util/system_library.h"
#include "util/utf8.h"

namespace {

using SetCookieAFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR);
using SetCookieWFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR);
using SetCookieExAFn = DWORD(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, DWORD, DWORD_PTR);
using SetCookieExWFn = InternetSetCookieExWFn;
using SetStatusCallbackFn = INTERNET_STATUS_CALLBACK(WINAPI*)(HINTERNET, INTERNET_STATUS_CALLBACK);
using OpenRequestAFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD, DWORD_PTR);
using OpenRequestWFn = HINTERNET(WINAPI*)(HINTERNET, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD,
                                          DWORD_PTR);
using SetOptionAFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
using SetOptionWFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
using OpenAFn = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
using OpenWFn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using QueryOptionAFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD);
using QueryInfoAFn = HttpQueryInfoAFn;

// Slots of the system functions, filled once at installation.
SetCookieAFn g_set_cookie_a = nullptr;
SetCookieWFn g_set_cookie_w = nullptr;
// Serves both ANSI replacements: InternetSetCookieA is answered through the Ex function too,
// because that one returns the cookie state.
SetCookieExAFn g_set_cookie_ex_a = nullptr;
SetCookieExWFn g_set_cookie_ex_w = nullptr;
SetStatusCallbackFn g_set_callback_a = nullptr;
OpenRequestAFn g_open_request_a = nullptr;
OpenRequestWFn g_open_request_w = nullptr;
SetOptionAFn g_set_option_a = nullptr;
SetOptionWFn g_set_option_w = nullptr;
OpenAFn g_open_a = nullptr;
OpenWFn g_open_w = nullptr;
QueryOptionAFn g_query_option_a = nullptr;
QueryInfoAFn g_query_info_a = nullptr;

// urlmon's first status callback; written once.
std::atomic<INTERNET_STATUS_CALLBACK> g_engine_callback{nullptr};

// WinINet's ANSI cookie functions may call the wide ones inside (Wine's do):
// only the outermost cookie call of a thread reports, so that one cookie
// gives one report. The depth lives in a system TLS slot, which any thread
// WinINet runs on can use without the runtime allocating.
DWORD g_depth_slot = TLS_OUT_OF_INDEXES;

// Counts nested cookie calls on the current thread. An ANSI call that enters a wide one gives
// depths 1 and 2, and only the scope at 1 reports; the destructors take the count back to 1 and
// then 0. Without a TLS slot each scope sees depth 1, so each call reports.
class CookieCallScope {
 public:
  CookieCallScope() : depth_(Depth() + 1) { SetDepth(depth_); }
  ~CookieCallScope() { SetDepth(depth_ - 1); }
  bool outermost() const { return depth_ == 1; }

 private:
  static uintptr_t Depth() {
    if (g_depth_slot == TLS_OUT_OF_INDEXES) return 0;
    DWORD error = ::GetLastError();  // TlsGetValue clears it
    uintptr_t depth = reinterpret_cast<uintptr_t>(::TlsGetValue(g_depth_slot));
    ::SetLastError(error);
    return depth;
  }
  static void SetDepth(uintptr_t depth) {
    if (g_depth_slot == TLS_OUT_OF_INDEXES) return;
    // The destructor runs after the replacement's KeepLastError has restored the error, so the TLS
    // write must leave it as it was.
    DWORD error = ::GetLastError();
    ::TlsSetValue(g_depth_slot, reinterpret_cast<void*>(depth));
    ::SetLastError(error);
  }
  uintptr_t depth_;
};

constexpr DWORD kConnsPerServer = 6;
constexpr DWORD kHandleTypeHttpRequest = 13;  // INTERNET_HANDLE_TYPE_HTTP_REQUEST
constexpr size_t kHeaderBuffer = 4096;
// Set-Cookie headers read from one response at most; a guard against a
// query that never runs out.
constexpr DWORD kMaxHeaders = 4096;

// Converts in two passes, the first only measuring. The length excludes the terminator; zero or
// less gives an empty string before the API is called, since the API reads -1 as a terminated
// string and rejects 0. A failed conversion also gives an empty string.
std::wstring MultiByteToWide(UINT code_page, DWORD flags, const char* text, int length) {
  if (length <= 0) return std::wstring();
  int n = ::MultiByteToWideChar(code_page, flags, text, length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, flags, text, length, &wide[0], n);
  return wide;
}

std::wstring AnsiToWide(const char* text, int length) { return MultiByteToWide(CP_ACP, 0, text, length); }

// Cookie texts of the 8-bit calls and of response headers, and request
// URLs: UTF-8 where the bytes are valid UTF-8 (as a page or server that
// sends non-ASCII cookies or addresses writes them), else the ANSI code page.
std::wstring EightBitTextToWide(const char* text, int length) {
  // MB_ERR_INVALID_CHARS makes the whole conversion fail on one bad byte, and the empty result
  // then selects the ANSI code page. The bytes C3 A9 become U+00E9 as UTF-8, while a lone E9 is
  // invalid UTF-8 and is read in the ANSI code page.
  std::wstring wide = MultiByteToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text, length);
  return wide.empty() ? AnsiToWide(text, length) : wide;
}

// What InternetSetCookieA and W answer for the cookie state of the Ex call:
// TRUE when the cookie was taken (also when leashed or made a session
// cookie), FALSE when it was refused, is waiting for a prompt, or the call
// failed.
BOOL CookieAccepted(DWORD state) {
  return state == COOKIE_STATE_ACCEPT || state == COOKIE_STATE_LEASH || state == COOKIE_STATE_DOWNGRADE;
}

// Keeps the system function's last error for the caller across the
// program's own work that follows the call (reports, callback setting).
class KeepLastError {
 public:
  // Must be constructed straight after the system call, before anything else can change the error.
  KeepLastError() : error_(::GetLastError()) {}
  ~KeepLastError() { ::SetLastError(error_); }

 private:
  DWORD error_;
};

bool CalledFrom(const wchar_t* module, void* return_address) {
  return IsAddressInModule(module, return_address);
}

void ReportSetCookie(const wchar_t* url, const wchar_t* data, DWORD flags) {
  if (url && data) ReportCookie(url, data, (flags & INTERNET_COOKIE_HTTPONLY) != 0);
}

void ReportSetCookie8(const char* url, const char* data, DWORD flags) {
  if (!url || !data) return;
  std::wstring wide_url = Utf8ToWide(url);
  std::wstring wide_data = EightBitTextToWide(data, static_cast<int>(strlen(data)));
  ReportSetCookie(wide_url.c_str(), wide_data.c_str(), flags);
}

// The reports run inside the engine's WinINet calls: a report that finds no
// memory is left out, and nothing is thrown back into WinINet's caller.
BOOL WINAPI SetCookieAReplacement(LPCSTR url, LPCSTR name, LPCSTR data) {
  // Declared before the system call so that nested cookie calls see depth 2, and before keep so
  // that it is destroyed after it.
  CookieCallScope scope;
  // With flags and reserved at 0 the Ex function does the plain call's work but returns a state,
  // which CookieAccepted turns into the BOOL this caller expects.
  DWORD state = g_set_cookie_ex_a(url, name, data, 0, 0);
  KeepLastError keep;
  if (scope.outermost()) RunWithinMemory([&] { ReportSetCookie8(url, data, 0); });
  return CookieAccepted(state);
}

BOOL WINAPI SetCookieWReplacement(LPCWSTR url, LPCWSTR name, LPCWSTR data) {
  CookieCallScope scope;
  DWORD state = g_set_cookie_ex_w(url, name, data, 0, 0);
  KeepLastError keep;
  if (scope.outermost()) RunWithinMemory([&] { ReportSetCookie(url, data, 0); });
  return CookieAccepted(state);
}

DWORD WINAPI SetCookieExAReplacement(LPCSTR url, LPCSTR name, LPCSTR data, DWORD flags, DWORD_PTR reserved) {
  CookieCallScope scope;
  DWORD state = g_set_cookie_ex_a(url, name, data, flags, reserved);
  KeepLastError keep;
  if (scope.outermost()) RunWithinMemory([&] { ReportSetCookie8(url, data, flags); });
  return state;
}

DWORD WINAPI SetCookieExWReplacement(LPCWSTR url, LPCWSTR name, LPCWSTR data, DWORD flags, DWORD_PTR reserved) {
  CookieCallScope scope;
  DWORD state = g_set_cookie_ex_w(url, name, data, flags, reserved);
  KeepLastError keep;
  if (scope.outermost()) RunWithinMemory([&] { ReportSetCookie(url, data, flags); });
  return state;
}

// Handles urlmon's callbacks as ChooseEngineCallback decides: its first callback P is saved and
// the wrapper installed, P again installs the wrapper, and a different Q is installed as it is. A
// null callback, or one set by other code, passes through unchanged.
__attribute__((noinline)) INTERNET_STATUS_CALLBACK WINAPI SetStatusCallbackAReplacement(
    HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
  // noinline keeps this frame the hooked function's own, so level 0 is the address in the code
  // that called WinINet. Read in a helper, it would point into this program instead.
  void* caller = __builtin_return_address(0);
  INTERNET_STATUS_CALLBACK saved = g_engine_callback.load();
  EngineCallbackChoice choice = ChooseEngineCallback(CalledFrom(L"urlmon.dll", caller),
                                                     reinterpret_cast<const void*>(saved),
                                                     reinterpret_cast<const void*>(callback));
  if (choice.save) {
    // Null is the expected value, so only one thread's callback is stored. A loser that brought
    // the same callback still gets the wrapper; one with a different callback has its own
    // installed, because the wrapper would forward to the winner's.
    INTERNET_STATUS_CALLBACK expected = nullptr;
    // A second first registration racing this one keeps the winner's.
    if (!g_engine_callback.compare_exchange_strong(expected, callback) && expected != callback) {
      choice.substitute = false;
    }
  }
  return g_set_callback_a(handle, choice.substitute ? WrappedEngineCallback : callback);
}

HINTERNET WINAPI OpenRequestAReplacement(HINTERNET connect, LPCSTR verb, LPCSTR object, LPCSTR version,
                                         LPCSTR referrer, LPCSTR* accept, DWORD flags, DWORD_PTR context) {
  // WinINet makes no status callbacks for context 0, so the marker is what lets the cookie
  // notification arrive. WrappedEngineCallback drops the notifications of marked requests after
  // reading cookies, so the engine does not see a context it never gave.
  if (context == 0) context = REQUEST_CONTEXT_MARKER;
  return g_open_request_a(connect, verb, object, version, referrer, accept, flags, context);
}

HINTERNET WINAPI OpenRequestWReplacement(HINTERNET connect, LPCWSTR verb, LPCWSTR object, LPCWSTR version,
                                         LPCWSTR referrer, LPCWSTR* accept, DWORD flags, DWORD_PTR context) {
  if (context == 0) context = REQUEST_CONTEXT_MARKER;
  return g_open_request_w(connect, verb, object, version, referrer, accept, flags, context);
}

// A null or short buffer is not treated as a limit, so that such a call still reaches the system
// function with its own arguments and gets that function's answer.
bool IsConnectionLimit(DWORD option, LPVOID buffer, DWORD length) {
  return (option == INTERNET_OPTION_MAX_CONNS_PER_SERVER || option == INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER) &&
         buffer && length >= sizeof(DWORD);
}

BOOL WINAPI SetOptionAReplacement(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length) {
  if (IsConnectionLimit(option, buffer, length)) {
    // A local value replaces the requested one: a caller asking for 2 or 32 gets 6, and its buffer
    // stays untouched.
    DWORD six = kConnsPerServer;
    return g_set_option_a(handle, option, &six, sizeof(six));
  }
  return g_set_option_a(handle, option, buffer, length);
}

BOOL WINAPI SetOptionWReplacement(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length) {
  if (IsConnectionLimit(option, buffer, length)) {
    DWORD six = kConnsPerServer;
    return g_set_option_w(handle, option, &six, sizeof(six));
  }
  return g_set_option_w(handle, option, buffer, length);
}

// Sets the cookie callback on a session just opened by code outside WinINet and urlmon. A call
// from wininet.dll is one WinINet function entering another, and urlmon's callback is handled by
// SetStatusCallbackAReplacement.
void WatchSession(HINTERNET session, void* caller) {
  if (!session || !g_set_callback_a) return;
  if (CalledFrom(L"wininet.dll", caller) || CalledFrom(L"urlmon.dll", caller)) return;
  g_set_callback_a(session, CookieStatusCallback);
}

__attribute__((noinline)) HINTERNET WINAPI OpenAReplacement(LPCSTR agent, DWORD access, LPCSTR proxy,
                                                            LPCSTR bypass, DWORD flags) {
  void* caller = __builtin_return_address(0);
  HINTERNET session = g_open_a(agent, access, proxy, bypass, flags);
  KeepLastError keep;
  WatchSession(session, caller);
  return session;
}

__attribute__((noinline)) HINTERNET WINAPI OpenWReplacement(LPCWSTR agent, DWORD access, LPCWSTR proxy,
                                                            LPCWSTR bypass, DWORD flags) {
  void* caller = __builtin_return_address(0);
  HINTERNET session = g_open_w(agent, access, proxy, bypass, flags);
  KeepLastError keep;
  WatchSession(session, caller);
  return session;
}

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

std::string GetRequestUrl(HINTERNET handle) {
  if (!handle || !g_query_option_a) return std::string();
  DWORD type = 0;
  DWORD length = sizeof(type);
  // Status callbacks can also bring session and connection handles, which have no response headers
  // to read; those end here with an empty URL.
  if (!g_query_option_a(handle, INTERNET_OPTION_HANDLE_TYPE, &type, &length) || type != kHandleTypeHttpRequest) {
    return std::string();
  }
  DWORD size = 0;
  // Expected to fail: the null buffer only serves to get the needed size.
  g_query_option_a(handle, INTERNET_OPTION_URL, nullptr, &size);
  if (size == 0) return std::string();
  std::vector<char> url(size + 1, 0);
  if (!g_query_option_a(handle, INTERNET_OPTION_URL, url.data(), &size)) return std::string();
  // The text ends at the first zero or at size, so it does not matter whether size counts the
  // terminator.
  size_t chars = 0;
  while (chars < size && url[chars]) ++chars;
  return WideToUtf8(EightBitTextToWide(url.data(), static_cast<int>(chars)));
}

void ReadSetCookieHeaders(HttpQueryInfoAFn query, HINTERNET request, const wchar_t* url,
                          void (*report)(const wchar_t* url, const wchar_t* header)) {
  std::vector<char> buffer(kHeaderBuffer, 0);
  DWORD index = 0;
  for (DWORD count = 0; count < kMaxHeaders; ++count) {
    // Reset on each round, because the query overwrites it with the length of the header it
    // returned. The byte held back leaves room for the terminator written below.
    DWORD length = kHeaderBuffer - 1;
    const DWORD before = index;
    if (!query(request, HTTP_QUERY_SET_COOKIE, buffer.data(), &length, &index)) break;
    if (length != 0 && length < kHeaderBuffer) {
      buffer[length] = 0;
      std::wstring header = EightBitTextToWide(buffer.data(), static_cast<int>(length));
      report(url, header.c_str());
    }
    if (index == before) break;  // a query that does not advance would repeat forever
  }
}

void CaptureSetCookieHeaders(HINTERNET request) {
  std::string url = GetRequestUrl(request);
  if (url.empty() || !g_query_info_a) return;
  const std::wstring wide_url = Utf8ToWide(url);
  ReadSetCookieHeaders(g_query_info_a, request, wide_url.c_str(),
                       [](const wchar_t* u, const wchar_t* header) { ReportCookie(u, header, false); });
}

void CALLBACK CookieStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (status == INTERNET_STATUS_COOKIE_RECEIVED) RunWithinMemory([&] { CaptureSetCookieHeaders(handle); });
}

void CALLBACK WrappedEngineCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  // Cookies are read before the marker test, so those of marked requests are reported too.
  if (status == INTERNET_STATUS_COOKIE_RECEIVED) RunWithinMemory([&] { CaptureSetCookieHeaders(handle); });
  if (context == REQUEST_CONTEXT_MARKER) return;
  INTERNET_STATUS_CALLBACK engine = g_engine_callback.load();
  if (engine) engine(handle, context, status, info, length);
}

void InstallWinINetHooks() {
  // The once flag is used up even when wininet.dll cannot be loaded, so a later call does not try
  // again.
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE wininet = LoadSystemLibrary(L"wininet.dll");
    if (!wininet) return;
    // Allocated before the hooks go in, so that the first replaced cookie call can already count
    // its depth.
    g_depth_slot = ::TlsAlloc();
    Resolve(wininet, "InternetQueryOptionA", &g_query_option_a);
    Resolve(wininet, "HttpQueryInfoA", &g_query_info_a);
    // Each slot starts as the system function, so that a replacement that
    // needs another export's system function finds it even if that hook
    // could not be set.
    Resolve(wininet, "InternetSetCookieExA", &g_set_cookie_ex_a);
    Resolve(wininet, "InternetSetCookieExW", &g_set_cookie_ex_w);
    Resolve(wininet, "InternetSetStatusCallbackA", &g_set_callback_a);
    // The plain replacements call the Ex slot without testing it, so they are hooked only when it
    // was resolved.
    if (g_set_cookie_ex_a) HookExportTyped<SetCookieAFn>(wininet, "InternetSetCookieA", SetCookieAReplacement, &g_set_cookie_a);
    if (g_set_cookie_ex_w) HookExportTyped<SetCookieWFn>(wininet, "InternetSetCookieW", SetCookieWReplacement, &g_set_cookie_w);
    HookExportTyped<SetCookieExAFn>(wininet, "InternetSetCookieExA", SetCookieExAReplacement, &g_set_cookie_ex_a);
    HookExportTyped<SetCookieExWFn>(wininet, "InternetSetCookieExW", SetCookieExWReplacement, &g_set_cookie_ex_w);
    HookExportTyped<SetStatusCallbackFn>(wininet, "InternetSetStatusCallbackA", SetStatusCallbackAReplacement,
                                         &g_set_callback_a);
    // The slots from here on are read only by their own replacements, so they need no value before
    // the hook is set.
    HookExportTyped<OpenRequestAFn>(wininet, "HttpOpenRequestA", OpenRequestAReplacement, &g_open_request_a);
    HookExportTyped<OpenRequestWFn>(wininet, "HttpOpenRequestW", OpenRequestWReplacement, &g_open_request_w);
    HookExportTyped<SetOptionAFn>(wininet, "InternetSetOptionA", SetOptionAReplacement, &g_set_option_a);
    HookExportTyped<SetOptionWFn>(wininet, "InternetSetOptionW", SetOptionWReplacement, &g_set_option_w);
    HookExportTyped<OpenAFn>(wininet, "InternetOpenA", OpenAReplacement, &g_open_a);
    HookExportTyped<OpenWFn>(wininet, "InternetOpenW", OpenWReplacement, &g_open_w);
  });
}

InternetSetCookieExWFn SystemInternetSetCookieExW() { return g_set_cookie_ex_w; }
