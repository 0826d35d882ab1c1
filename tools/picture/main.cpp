// The program's main job as a person sees it: opens the stand-in browser
// window, looking like a browser (its tab and address bar), lets
// quillent.exe create a frame as the extension does by default (with the
// banner, and the fake engine, which paints its URL) and attach it over the
// tab's content area, and saves a screenshot of the browser window as a PNG
// file.
//   quillent_picture QUILLENT_EXE OUTPUT_PNG
// Prints the messages exchanged, the file's path, the content area's
// rectangle in the picture ("content <left> <top> <width> <height>") and
// the banner strip's ("strip <left> <top> <width> <height>").
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/fakes/browser_window/stand_in_client.h"
#include "tests/fakes/webbrowser/fake_browser_client.h"
#include "tools/host_client/host_process.h"
#include "tools/picture/png_file.h"

namespace {

const wchar_t kCaption[] = L"Quillent demo - Stand-in Browser";
const wchar_t kLook[] = L"\"tab=Quillent demo\" \"address=https://example.com/shown-by-the-ie-engine\"";

bool Exchange(HostProcess* host, const std::string& request, const char* awaited, std::string* reply) {
  std::printf("-> %s\n", request.c_str());
  if (!host->Send(request)) return false;
  for (;;) {
    if (!host->Receive(reply, 15000)) {
      std::printf("no %s within 15 s\n", awaited);
      return false;
    }
    std::printf("<- %s\n", reply->c_str());
    if (reply->find(awaited) != std::string::npos) return true;
  }
}

// Wine 8 does not bring a child window of another process to the screen
// (its drawing goes to a surface of its own process): the host's windows
// are drawn into the picture where they lie, as Windows shows them, from
// pictures made inside the host: the engine's by the fake engine, the
// banner strip's by the snapshot probe.
bool DrawSnapshot(HDC dc, POINT origin, HWND window, FakeBrowser* engine,
                  const std::vector<std::string>& command, const std::wstring& file) {
  if (engine->Command(command).compare(0, 2, "ok") != 0) return false;
  HBITMAP page = static_cast<HBITMAP>(::LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0,
                                                   LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  ::DeleteFileW(file.c_str());
  if (!page) return false;
  RECT rc;
  ::GetWindowRect(window, &rc);
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(source, page);
  bool ok = ::IsWindowVisible(window) &&
            ::BitBlt(dc, rc.left - origin.x, rc.top - origin.y, rc.right - rc.left, rc.bottom - rc.top, source,
                     0, 0, SRCCOPY);
  ::SelectObject(source, old);
  ::DeleteDC(source);
  ::DeleteObject(page);
  return ok;
}

std::wstring TempFile(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + name;
}

std::string Utf8(const std::wstring& text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

std::string Hex(HWND window) {
  char text[16];
  snprintf(text, sizeof(text), "%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
  return text;
}

bool DrawEngineWindow(HDC dc, POINT origin, FakeBrowser* engine) {
  std::string window = engine->Command({"window", "1"});
  if (window.compare(0, 3, "ok\t") != 0) return false;
  HWND control = reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(window.c_str() + 3, nullptr, 16)));
  std::wstring file = TempFile(L"quillent-picture-page.bmp");
  return DrawSnapshot(dc, origin, control, engine, {"snapshot", "1", Utf8(file)}, file);
}

bool DrawStrip(HDC dc, POINT origin, HWND strip, FakeBrowser* engine) {
  std::wstring file = TempFile(L"quillent-picture-strip.bmp");
  std::string probe = "Z:" QUILLENT_PICTURE_PROBE;
  for (char& c : probe)
    if (c == '/') c = '\\';
  return DrawSnapshot(dc, origin, strip, engine,
                      {"calldll", probe, "SnapshotWindow", Hex(strip) + " " + Utf8(file)}, file);
}

struct FrameSearch {
  DWORD pid;
  HWND frame;
};

BOOL CALLBACK FindFrame(HWND hwnd, LPARAM lp) {
  auto* search = reinterpret_cast<FrameSearch*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid != search->pid) return TRUE;
  search->frame = hwnd;
  return FALSE;
}

// The banner strip of the host's frame inside the browser window, or null.
HWND FindStrip(HWND browser, DWORD host_pid) {
  FrameSearch search = {host_pid, nullptr};
  ::EnumChildWindows(browser, FindFrame, reinterpret_cast<LPARAM>(&search));
  return search.frame ? ::GetDlgItem(search.frame, 111) : nullptr;
}

bool Capture(HWND window, HWND strip, FakeBrowser* engine, RgbImage* image) {
  RECT rc;
  ::GetWindowRect(window, &rc);
  image->width = rc.right - rc.left;
  image->height = rc.bottom - rc.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image->width;
  info.bmiHeader.biHeight = -image->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ok = ::BitBlt(memory, 0, 0, image->width, image->height, screen, rc.left, rc.top, SRCCOPY) != FALSE;
    ok = ok && DrawEngineWindow(memory, {rc.left, rc.top}, engine) &&
         DrawStrip(memory, {rc.left, rc.top}, strip, engine);
    ::GdiFlush();
    ::SelectObject(memory, old);
    const uint8_t* bgra = static_cast<const uint8_t*>(bits);
    image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
    for (size_t i = 0; i < static_cast<size_t>(image->width) * image->height; ++i) {
      image->rgb[i * 3] = bgra[i * 4 + 2];
      image->rgb[i * 3 + 1] = bgra[i * 4 + 1];
      image->rgb[i * 3 + 2] = bgra[i * 4];
    }
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("usage: quillent_picture QUILLENT_EXE OUTPUT_PNG\n");
    return 2;
  }
  StandInBrowser browser;
  if (!browser.Start(kCaption, 80, 60, 1000, 700, kLook)) {
    std::printf("the stand-in browser window did not come up\n");
    return 3;
  }
  RECT top, content;
  ::GetWindowRect(browser.top(), &top);
  ::GetWindowRect(browser.content(), &content);
  int width = content.right - content.left, height = content.bottom - content.top;

  HostProcess host;
  if (!host.Start(argv[1], L"chrome-extension://quillent-demo/")) {
    std::printf("quillent.exe did not start\n");
    return 4;
  }
  std::string reply;
  bool ok = Exchange(&host,
                     "{\"action\":\"host_create\",\"session_id\":1,\"port\":\"demo\",\"title\":\"demo\","
                     "\"url\":\"https://example.com/shown-by-the-ie-engine\",\"cookie\":\"\",\"width\":" +
                         std::to_string(width) + ",\"height\":" + std::to_string(height) +
                         ",\"banner\":true,\"f12\":true}",
                     "client_common_response", &reply) &&
            Exchange(&host,
                     "{\"action\":\"host_attach\",\"frame_id\":1,\"title\":\"Quillent demo\",\"width\":" +
                         std::to_string(width) + ",\"height\":" + std::to_string(height) + "}",
                     "client_attach_state", &reply);
  if (ok) {
    ::Sleep(1000);  // the page paints
    RgbImage image;
    std::string path = [&] {
      int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, nullptr, 0, nullptr, nullptr);
      std::string out(n > 0 ? n - 1 : 0, '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, &out[0], n, nullptr, nullptr);
      return out;
    }();
    FakeBrowser engine;
    HWND strip = FindStrip(browser.top(), host.pid());
    if (!strip) std::printf("the frame has no banner strip\n");
    ok = strip && engine.Connect(host.pid(), 10000) && Capture(browser.top(), strip, &engine, &image);
    if (ok) {
      std::string png = EncodePng(image);
      FILE* file = _wfopen(argv[2], L"wb");
      ok = file && fwrite(png.data(), 1, png.size(), file) == png.size();
      if (file) fclose(file);
    }
    std::printf(ok ? "picture %s\n" : "could not write %s\n", path.c_str());
    std::printf("content %ld %ld %d %d\n", content.left - top.left, content.top - top.top, width, height);
    RECT strip_rc = {0, 0, 0, 0};
    if (strip) ::GetWindowRect(strip, &strip_rc);
    std::printf("strip %ld %ld %ld %ld\n", strip_rc.left - top.left, strip_rc.top - top.top,
                strip_rc.right - strip_rc.left, strip_rc.bottom - strip_rc.top);
  }
  host.Send("{\"action\":\"host_close\",\"frame_id\":1,\"session_id\":2}");
  DWORD code = 0;
  host.Wait(15000, &code);
  std::fflush(stdout);
  return ok ? 0 : 1;
}
