// Loaded into quillent.exe by the fake control's "calldll" command, to look
// at the process from inside.
#include <windows.h>

#include <shlobj.h>

extern "C" __declspec(dllexport) int __stdcall CurrentDirectoryIsDesktop(const wchar_t*) {
  wchar_t current[MAX_PATH] = {}, desktop[MAX_PATH] = {};
  if (!::GetCurrentDirectoryW(MAX_PATH, current)) return -1;
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop))) return -2;
  size_t n = wcslen(current);
  if (n > 3 && current[n - 1] == L'\\') current[n - 1] = L'\0';
  return ::lstrcmpiW(current, desktop) == 0 ? 1 : 0;
}

// The key messages quillent.exe posts, seen through its import of
// PostMessageW (patched by RecordPostedKeys).
namespace {

using PostMessageWFn = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
PostMessageWFn g_post = nullptr;
CRITICAL_SECTION g_posts_lock;
struct PostedKey {
  HWND window;
  UINT message;
  WPARAM key;
};
PostedKey g_posts[256];
volatile LONG g_post_count = 0;

BOOL WINAPI RecordingPostMessageW(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_KEYDOWN || message == WM_KEYUP) {
    ::EnterCriticalSection(&g_posts_lock);
    if (g_post_count < 256) g_posts[g_post_count++] = {window, message, wp};
    ::LeaveCriticalSection(&g_posts_lock);
  }
  return g_post(window, message, wp, lp);
}

}  // namespace

extern "C" __declspec(dllexport) int __stdcall RecordPostedKeys(const wchar_t*) {
  if (g_post) return 1;
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  FARPROC target = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "PostMessageW");
  if (!dir.VirtualAddress || !target) return -1;
  ::InitializeCriticalSection(&g_posts_lock);
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk); slot->u1.Function; ++slot) {
      if (reinterpret_cast<FARPROC>(slot->u1.Function) != target) continue;
      DWORD old = 0;
      if (!::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), PAGE_READWRITE, &old)) return -2;
      g_post = reinterpret_cast<PostMessageWFn>(reinterpret_cast<void*>(target));
      slot->u1.Function = reinterpret_cast<DWORD_PTR>(&RecordingPostMessageW);
      ::VirtualProtect(&slot->u1.Function, sizeof(slot->u1.Function), old, &old);
      return 1;
    }
  }
  return -3;
}

// How many key messages were posted since RecordPostedKeys: "all", or to the
// window of the hexadecimal handle given ("desktop": the desktop window).
extern "C" __declspec(dllexport) int __stdcall KeysPostedTo(const wchar_t* which) {
  if (!g_post) return -1;
  bool all = which && !lstrcmpW(which, L"all");
  HWND wanted = which && !lstrcmpW(which, L"desktop")
                    ? ::GetDesktopWindow()
                    : reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoul(which ? which : L"0", nullptr, 16)));
  int count = 0;
  ::EnterCriticalSection(&g_posts_lock);
  for (LONG i = 0; i < g_post_count; ++i)
    if (all || g_posts[i].window == wanted) ++count;
  ::LeaveCriticalSection(&g_posts_lock);
  return count;
}

// Child activations of the host's UI thread's windows, from
// WatchActivation on (it runs on that thread: the fake calls in there).
// WM_CHILDACTIVATE is what SetWindowPos sends a child window it activates.
namespace {

HHOOK g_activation_hook = nullptr;
volatile LONG g_activations = 0;

LRESULT CALLBACK CountActivation(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION) {
    auto* message = reinterpret_cast<CWPSTRUCT*>(lp);
    if (message->message == WM_CHILDACTIVATE) ::InterlockedIncrement(&g_activations);
  }
  return ::CallNextHookEx(g_activation_hook, code, wp, lp);
}

}  // namespace

extern "C" __declspec(dllexport) int __stdcall WatchActivation(const wchar_t*) {
  if (g_activation_hook) return 1;
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CountActivation), &self);
  g_activation_hook = ::SetWindowsHookExW(WH_CALLWNDPROC, CountActivation, self, ::GetCurrentThreadId());
  return g_activation_hook ? 1 : 0;
}

extern "C" __declspec(dllexport) int __stdcall Activations(const wchar_t*) { return g_activations; }
