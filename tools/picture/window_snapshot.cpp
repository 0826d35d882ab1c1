// Loaded into quillent.exe through the fake engine's "calldll": draws one of
// the host's windows as it paints its client area (WM_PRINTCLIENT) and
// saves it as a BMP file, for a picture of a window that Wine does not
// bring to the screen (a child of another process's window).
//   SnapshotWindow(L"<window, hex> <file>") -> 1 when the file was written
#include <windows.h>

#include <cwchar>

extern "C" __declspec(dllexport) int __stdcall SnapshotWindow(const wchar_t* arg) {
  wchar_t* rest = nullptr;
  HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoul(arg, &rest, 16)));
  if (!rest || *rest != L' ' || !::IsWindow(window)) return 0;
  const wchar_t* path = rest + 1;
  RECT rc;
  ::GetClientRect(window, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return 0;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = rc.right;
  info.bmiHeader.biHeight = rc.bottom;  // bottom-up, as BMP files store it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    ::DeleteDC(dc);
    return 0;
  }
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  ::GdiFlush();
  DWORD size = static_cast<DWORD>(rc.right) * rc.bottom * 4;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
  file.bfSize = file.bfOffBits + size;
  HANDLE out = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  bool ok = out != INVALID_HANDLE_VALUE && ::WriteFile(out, &file, sizeof(file), &written, nullptr) &&
            ::WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr) &&
            ::WriteFile(out, bits, size, &written, nullptr);
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return ok ? 1 : 0;
}
