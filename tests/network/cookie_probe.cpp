// Loaded into quillent.exe by the fake WebBrowser control: makes the WinINet
// calls the engine would make, from inside the host process. Each export
// takes one text argument, fields separated by '|'.
#include <windows.h>

#include <wininet.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Fields(const wchar_t* arg) {
  std::vector<std::wstring> fields;
  std::wstring text = arg ? arg : L"";
  size_t start = 0;
  for (;;) {
    size_t bar = text.find(L'|', start);
    fields.push_back(text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
    if (bar == std::wstring::npos) return fields;
    start = bar + 1;
  }
}

}  // namespace

// "url|data|flags": InternetSetCookieExW without a cookie name.
extern "C" __declspec(dllexport) int __stdcall SetCookieEx(const wchar_t* arg) {
  std::vector<std::wstring> f = Fields(arg);
  if (f.size() < 3) return -1;
  DWORD flags = wcstoul(f[2].c_str(), nullptr, 0);
  return static_cast<int>(InternetSetCookieExW(f[0].c_str(), nullptr, f[1].c_str(), flags, 0));
}

// "url|name|data": InternetSetCookieW with a separate cookie name.
extern "C" __declspec(dllexport) int __stdcall SetCookieNamed(const wchar_t* arg) {
  std::vector<std::wstring> f = Fields(arg);
  if (f.size() < 3) return -1;
  return InternetSetCookieW(f[0].c_str(), f[1].c_str(), f[2].c_str());
}

// "value": sets the per-server connection limit and answers what it is then.
extern "C" __declspec(dllexport) int __stdcall SetConnsPerServer(const wchar_t* arg) {
  DWORD value = wcstoul(arg, nullptr, 10);
  if (!InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, sizeof(value))) return -1;
  DWORD now = 0, size = sizeof(now);
  if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &now, &size)) return -2;
  return static_cast<int>(now);
}

// "context": the context a request opened with this context carries.
extern "C" __declspec(dllexport) int __stdcall RequestContext(const wchar_t* arg) {
  HINTERNET session = InternetOpenW(L"probe", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connect = session ? InternetConnectW(session, L"127.0.0.1", 80, nullptr, nullptr,
                                                 INTERNET_SERVICE_HTTP, 0, 0)
                              : nullptr;
  HINTERNET request = connect ? HttpOpenRequestW(connect, L"GET", L"/", nullptr, nullptr, nullptr, 0,
                                                 wcstoul(arg, nullptr, 10))
                              : nullptr;
  DWORD_PTR context = 0;
  DWORD size = sizeof(context);
  int result = request && InternetQueryOptionW(request, INTERNET_OPTION_CONTEXT_VALUE, &context, &size)
                   ? static_cast<int>(context)
                   : -1;
  for (HINTERNET h : {request, connect, session}) {
    if (h) InternetCloseHandle(h);
  }
  return result;
}

// "port|path": a GET to the loopback server through a session of its own.
// Windows' WinINet tells the session's status callback of each response
// with cookies (INTERNET_STATUS_COOKIE_RECEIVED); Wine's never does, so the
// probe gives the callback installed on the request that notification
// itself, as WinINet would. Answers the number of callbacks notified.
extern "C" __declspec(dllexport) int __stdcall FetchWithCookies(const wchar_t* arg) {
  std::vector<std::wstring> f = Fields(arg);
  if (f.size() < 2) return -1;
  HINTERNET session = InternetOpenW(L"probe", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  if (!session) return -2;
  HINTERNET connect = InternetConnectW(session, L"127.0.0.1", static_cast<INTERNET_PORT>(_wtoi(f[0].c_str())),
                                       nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = connect ? HttpOpenRequestW(connect, L"GET", f[1].c_str(), nullptr, nullptr, nullptr,
                                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                              : nullptr;
  int result = -3;
  if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    char body[64];
    DWORD read = 0;
    while (InternetReadFile(request, body, sizeof(body), &read) && read) {
    }
    DWORD_PTR context = 0;
    DWORD context_size = sizeof(context);
    InternetQueryOptionW(request, INTERNET_OPTION_CONTEXT_VALUE, &context, &context_size);
    // Setting a callback answers the one the handle had.
    INTERNET_STATUS_CALLBACK callback = InternetSetStatusCallbackW(request, nullptr);
    InternetSetStatusCallbackW(request, callback);
    if (callback && callback != INTERNET_INVALID_STATUS_CALLBACK) {
      callback(request, context, INTERNET_STATUS_COOKIE_RECEIVED, nullptr, 0);
      result = 1;
    } else {
      result = 0;
    }
  }
  for (HINTERNET h : {request, connect, session}) {
    if (h) InternetCloseHandle(h);
  }
  return result;
}

// "subkey|name": a REG_DWORD read under HKEY_CURRENT_USER with a 4-byte
// buffer; the number, or -1 when the read fails.
extern "C" __declspec(dllexport) int __stdcall ReadDword(const wchar_t* arg) {
  std::vector<std::wstring> f = Fields(arg);
  if (f.size() < 2) return -1;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, f[0].c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  DWORD value = 0, size = sizeof(value), type = 0;
  LONG status = RegQueryValueExW(key, f[1].c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD ? static_cast<int>(value) : -1;
}

// "": 1 when opening the engine's machine-wide feature-control path gives
// the program's own key (by the key's name in the registry), 0 when it gives
// another key, -1 when the open or the name query fails.
extern "C" __declspec(dllexport) int __stdcall EngineFeatureKeyIsOwn(const wchar_t*) {
  using NtQueryKeyFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<NtQueryKeyFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
  HKEY key = nullptr;
  if (!query || RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl",
                              0, KEY_READ, &key) != ERROR_SUCCESS) {
    return -1;
  }
  alignas(8) BYTE buffer[2048];
  ULONG needed = 0;
  const int kKeyNameInformation = 3;
  LONG status = query(key, kKeyNameInformation, buffer, sizeof(buffer), &needed);
  RegCloseKey(key);
  if (status != 0) return -1;
  std::wstring name(reinterpret_cast<wchar_t*>(buffer + sizeof(ULONG)),
                    *reinterpret_cast<ULONG*>(buffer) / sizeof(wchar_t));
  for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
  const std::wstring own = L"\\software\\quillent\\main\\featurecontrol";
  return name.size() >= own.size() && name.compare(name.size() - own.size(), own.size(), own) == 0 ? 1 : 0;
}

// "feature number": CoInternetIsFeatureEnabled for the process (0: S_OK, on;
// 1: S_FALSE, off; anything else: the failure).
extern "C" __declspec(dllexport) int __stdcall ProcessFeature(const wchar_t* arg) {
  using IsEnabledFn = HRESULT(WINAPI*)(int, DWORD);
  HMODULE urlmon = GetModuleHandleW(L"urlmon.dll");
  auto is_enabled =
      urlmon ? reinterpret_cast<IsEnabledFn>(reinterpret_cast<void*>(GetProcAddress(urlmon, "CoInternetIsFeatureEnabled")))
             : nullptr;
  if (!is_enabled) return -1;
  const DWORD kGetFeatureFromProcess = 2;
  return static_cast<int>(is_enabled(_wtoi(arg), kGetFeatureFromProcess));
}
