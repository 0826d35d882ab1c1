// The test side of the stand-in browser window (stand_in_browser.exe).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct KeyMessage {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  DWORD time;  // tick count when it was posted
};

class StandInBrowser {
 public:
  StandInBrowser() = default;
  ~StandInBrowser();
  StandInBrowser(const StandInBrowser&) = delete;
  StandInBrowser& operator=(const StandInBrowser&) = delete;

  // Starts the stand-in with its window at x, y of size w × h; `options`
  // as the program takes them ("hidden", "nocontent", "nested",
  // "content=X,Y,W,H"). False when it did not come up within 20 s.
  bool Start(const std::wstring& caption, int x, int y, int w, int h,
             const std::wstring& options = std::wstring());
  // The key messages its top-level window received so far.
  std::vector<KeyMessage> Keys();
  // Its window's thread stops pumping messages for `ms`; true once it has.
  bool Hang(DWORD ms);
  // Destroys its top-level window; the process goes on until Quit.
  bool DestroyTopWindow();
  // A new content window at X,Y,W,H of the client area in place of the old
  // one (its handle, also kept as content()); with an empty rectangle text
  // the content window just goes (null).
  HWND ReplaceContent(const std::string& rect);
  // The process ends at once without destroying its windows; true when it
  // ended within 10 s.
  bool Exit();
  void Quit();
  // Ends the process at once, whatever it is doing (a hang).
  void Kill();

  HWND top() const { return top_; }
  HWND content() const { return content_; }
  HWND compositor() const { return compositor_; }
  DWORD pid() const { return pid_; }

 private:
  bool ReadLine(std::string* line, DWORD timeout_ms);
  // One command line and its answer line ("" when none came in time).
  std::string Command(const std::string& line, DWORD timeout_ms = 10000);

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HANDLE to_child_ = nullptr;
  HANDLE from_child_ = nullptr;
  std::string pending_;
  HWND top_ = nullptr, content_ = nullptr, compositor_ = nullptr;
};

// The stand-in's path: QUILLENT_STAND_IN_BROWSER, else the one of this build.
std::wstring StandInBrowserPath();
