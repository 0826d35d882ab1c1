/*
 * Measures a window's display scale in percent by the DPI call that suits the running system. The
 * first request reads the version of ntdll.dll and ScaleSourceFor turns it into a source, which is
 * kept for the life of the process. GetWindowScale then branches to one of three helpers, which
 * ask the system afresh each time and fall back to 100 when a library, an export or a device
 * context is not to be had.
 */
#include "frame/window_scale.h"

#include <memory>

#include "util/file_version.h"
#include "util/system_library.h"

namespace {

struct FileVersion {
  unsigned major = 0, minor = 0, build = 0;
};

bool NtdllVersion(FileVersion* version) {
  wchar_t path[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  // Eleven is the ten characters appended below plus the terminator, so wcscat stays inside the
  // buffer.
  if (length == 0 || length + 11 >= MAX_PATH) return false;
  wcscat(path, L"\\ntdll.dll");
  // version.dll comes from the system folder too, never by its bare name.
  std::unique_ptr<FileVersionInfo> file = FileVersionInfo::Create(path);
  const VS_FIXEDFILEINFO* info = file ? file->fixed_file_info() : nullptr;
  if (!info) return false;
  version->major = HIWORD(info->dwFileVersionMS);
  version->minor = LOWORD(info->dwFileVersionMS);
  version->build = HIWORD(info->dwFileVersionLS);
  return true;
}

int ScaleFromWindowDpi(HWND window) {
  HMODULE user32 = LoadSystemLibrary(L"User32.dll");
  if (!user32) return 100;
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time: a direct import would keep the program from loading on systems whose
  // user32 lacks it.
  auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
  // 96 DPI is 100 percent, so 144 DPI gives 150; the division drops any fraction.
  int scale = get_dpi ? static_cast<int>(get_dpi(window)) * 100 / 96 : 100;
  ::FreeLibrary(user32);
  return scale;
}

int ScaleFromMonitorDpi(HWND window) {
  HMODULE shcore = LoadSystemLibrary(L"Shcore.dll");
  if (!shcore) return 100;
  RECT rc = {};
  ::GetWindowRect(window, &rc);
  // Nearest, so a window outside every monitor still gets one to ask about.
  HMONITOR monitor = ::MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST);
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  auto get_dpi = reinterpret_cast<GetDpiForMonitorFn>(
      reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
  UINT dpi_x = 0, dpi_y = 0;
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  int scale = (get_dpi && SUCCEEDED(get_dpi(monitor, kEffectiveDpi, &dpi_x, &dpi_y)))
                  ? static_cast<int>(dpi_x) * 100 / 96
                  : 100;
  ::FreeLibrary(shcore);
  return scale;
}

int ScaleFromDeviceContext(HWND window) {
  HDC dc = ::GetDC(window);
  if (!dc) return 100;
  int scale = ::GetDeviceCaps(dc, LOGPIXELSX) * 100 / 96;
  ::ReleaseDC(window, dc);
  return scale;
}

// The loaded ntdll.dll does not change while the process runs: its version
// is read once (every banner frame asks for its scale several times).
ScaleSource SourceForThisSystem() {
  static const ScaleSource source = [] {
    FileVersion version;
    // A failed read is kept as well: the scale then stays 100 until the process ends.
    if (!NtdllVersion(&version)) return ScaleSource::kNone;
    return ScaleSourceFor(version.major, version.minor, version.build);
  }();
  return source;
}

}  // namespace

int GetWindowScale(HWND window) {
  switch (SourceForThisSystem()) {
    case ScaleSource::kWindowDpi:
      return ScaleFromWindowDpi(window);
    case ScaleSource::kMonitorDpi:
      return ScaleFromMonitorDpi(window);
    case ScaleSource::kDeviceContext:
      return ScaleFromDeviceContext(window);
    case ScaleSource::kNone:
      break;
  }
  return 100;
}
