/*
 * Opens the IE developer tools for a page, and the Internet Options panel. The in-process way
 * creates the tools' COM object once, keeps it in the site and shows it on each call. If the
 * object cannot be created, the program starts itself again with the process id and window on the
 * command line, and that second copy calls AttachTools in the system's F12 library.
 */
#include "devtools/dev_tools.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>

#include "devtools/dev_tools_site.h"
#include "devtools/ie_version.h"

namespace {

// {1A6FE369-F28C-4AD9-A3E6-2BCB50807CF1}
constexpr CLSID kCLSID_IEDevTools = {0x1a6fe369, 0xf28c, 0x4ad9,
                                     {0xa3, 0xe6, 0x2b, 0xcb, 0x50, 0x80, 0x7c, 0xf1}};
// {059055DF-6BB0-402A-BA48-58BFA343719C}: the tools before IE 11.
constexpr IID kIID_IEDevToolsOld = {0x059055df, 0x6bb0, 0x402a,
                                    {0xba, 0x48, 0x58, 0xbf, 0xa3, 0x43, 0x71, 0x9c}};
// {181E3828-FE6E-4602-A327-786A76FDFB3A}: the tools from IE 11 on.
constexpr IID kIID_IEDevTools11 = {0x181e3828, 0xfe6e, 0x4602,
                                   {0xa3, 0x27, 0x78, 0x6a, 0x76, 0xfd, 0xfb, 0x3a}};

// <system folder>\name; empty when the folder is unknown.
std::wstring SystemFile(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  // A result of MAX_PATH or more is the size the buffer would have needed, so the buffer then
  // holds no usable path.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring path(dir, n);
  // Only a root folder comes back with its own trailing backslash.
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

// Owns one string that COM allocates and the caller has to free. Hand receive() out once per
// object, since a second string would overwrite the first without freeing it.
class CoTaskString {
 public:
  ~CoTaskString() { ::CoTaskMemFree(text_); }
  LPOLESTR* receive() { return &text_; }
  const wchar_t* get() const { return text_; }

 private:
  LPOLESTR text_ = nullptr;
};

}  // namespace

// Each step looks at direct children only, so the three classes must be nested in exactly this
// order. A missing level gives null.
HWND FindIEServerWindow(HWND window) {
  HWND embedding = ::FindWindowExW(window, nullptr, L"Shell Embedding", nullptr);
  HWND view = embedding ? ::FindWindowExW(embedding, nullptr, L"Shell DocObject View", nullptr) : nullptr;
  return view ? ::FindWindowExW(view, nullptr, L"Internet Explorer_Server", nullptr) : nullptr;
}

bool AttachDevTools(IEDevToolsSite* site, BOOL show, HWND server_window) {
  if (!site) return false;
  // The cast holds only for sites made by IEDevToolsSiteImpl::Create. The reference matters: the
  // object created below lands in the site's own pointer and is found there by the next call.
  CComPtr<IEDevTools>& tools = static_cast<IEDevToolsSiteImpl*>(site)->tools();
  if (!tools) {
    // An unknown version is 0 and so takes the older interface.
    const IID& iid = GetIEMajorVersion() < 11 ? kIID_IEDevToolsOld : kIID_IEDevTools11;
    std::wstring folder;
    // The server loads its own libraries from its folder. The current
    // directory is not searched for DLLs in this process (the frames make
    // it the Desktop): the folder takes its place in the search, and stays.
    if (GetInProcServerFolder(kCLSID_IEDevTools, &folder)) {
      ::SetCurrentDirectoryW(folder.c_str());
      ::SetDllDirectoryW(folder.c_str());
    }
    ::CoCreateInstance(kCLSID_IEDevTools, nullptr, CLSCTX_INPROC_SERVER, iid,
                       reinterpret_cast<void**>(&tools));
    // The site's pointer stays null on this path, so the next call tries the COM class again
    // before starting another process.
    if (!tools) {
      LaunchDevToolsProcess(server_window);
      return true;
    }
    if (FAILED(tools->SetSite(site))) return false;
  }
  tools->Method7(0);
  tools->Show(show);
  tools->Method9();
  return true;
}

bool LaunchDevToolsProcess(HWND window) {
  wchar_t exe[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return true;
  wchar_t params[64];
  // Both numbers are written in decimal: process 4660 and window 0x10A2C give "/devtools /p:4660
  // /h:68140". Window handles carry 32 significant bits, so the narrowing to int loses nothing.
  swprintf(params, 64, L"/devtools /p:%d /h:%d", static_cast<int>(::GetCurrentProcessId()),
           static_cast<int>(reinterpret_cast<INT_PTR>(window)));
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.lpVerb = L"open";
  info.lpFile = exe;
  info.lpParameters = params;
  info.nShow = SW_SHOW;
  ::ShellExecuteExW(&info);
  return true;
}

bool AttachToolsToProcess(DWORD pid, HWND window) {
  std::wstring path = SystemFile(L"F12\\F12AppFrame.dll");
  if (path.empty() || !::PathFileExistsW(path.c_str())) return false;
  HMODULE library = ::LoadLibraryW(path.c_str());
  if (!library) return false;
  using AttachToolsFn = void(CALLBACK*)(HWND, HINSTANCE, LPSTR, int);
  auto attach = reinterpret_cast<AttachToolsFn>(
      reinterpret_cast<void*>(::GetProcAddress(library, "AttachTools")));
  if (!attach) return false;
  char text[32];
  // Here the process id is decimal but the window is hexadecimal without a prefix: 4660 and
  // 0x10A2C give "4660 10a2c".
  snprintf(text, sizeof(text), "%d %x", static_cast<int>(pid),
           static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window)));
  attach(nullptr, nullptr, text, 0);  // the library stays loaded
  return true;
}

bool GetInProcServerFolder(const CLSID& clsid, std::wstring* folder) {
  CoTaskString name;
  if (FAILED(::StringFromCLSID(clsid, name.receive())) || !name.get()) return false;
  wchar_t subkey[128];
  // StringFromCLSID already supplies the braces around the id. The key comes to 59 characters,
  // well inside the buffer.
  swprintf(subkey, 128, L"CLSID\\%ls\\InProcServer32", name.get());
  wchar_t path[MAX_PATH] = {};
  // SHRegGetPathW also expands environment variables in the registered path.
  if (::SHRegGetPathW(HKEY_CLASSES_ROOT, subkey, nullptr, path, 0) != ERROR_SUCCESS) return false;
  if (!::PathRemoveFileSpecW(path)) return false;
  *folder = path;
  return true;
}

bool OpenInternetOptions() {
  std::wstring rundll32 = SystemFile(L"rundll32.exe");
  if (rundll32.empty() || !::PathFileExistsW(rundll32.c_str())) return false;
  // The quotes keep a system path with spaces together as one program name.
  std::wstring command = L"\"" + rundll32 + L"\" shell32.dll,Control_RunDLL inetcpl.cpl,,0";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWDEFAULT;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into its command line, so it gets the string's own writable buffer.
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // True means that the process started; its end is not waited for.
  return true;
}
