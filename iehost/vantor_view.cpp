#include "iehost/vantor_view.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <wininet.h>

#include <vector>

#include "controller/main_frame_controller_manager.h"
#include "frame/main_frame.h"
#include "util/out_of_memory.h"

CVantorView::CVantorView(NativeMessage::ClientDelegate* controller)
    : KIEControl(nullptr, this), controller_(controller) {}

void CVantorView::SetCookies(const wchar_t* url, const wchar_t* cookie_text) {
  if (!url || !*url || !cookie_text || !*cookie_text) return;
  std::vector<wchar_t> decoded(cookie_text, cookie_text + wcslen(cookie_text) + 1);
  ::UrlUnescapeW(decoded.data(), nullptr, nullptr, URL_UNESCAPE_INPLACE);
  for (const CookieLine& line : SplitCookieText(decoded.data())) {
    ::InternetSetCookieExW(url, nullptr, line.text.c_str(),
                           line.http_only ? INTERNET_COOKIE_HTTPONLY : 0, 0);
  }
}

void CVantorView::OnBeforeNavigate(int, BOOL main_frame, const wchar_t* url) {
  if (controller_) controller_->ClientBeforeNavigate(main_frame != FALSE, url);
}

void CVantorView::OnTitleChange(BSTR title) {
  if (controller_) controller_->ClientTitleChange(title);
}

void CVantorView::OnWindowClose() {
  ::SetFocus(nullptr);
  if (controller_) controller_->ClientCloseTab();
}

void CVantorView::OnEvaluateNewWindow(const wchar_t* url, const wchar_t* name,
                                      const wchar_t* url_context, const wchar_t* features,
                                      BOOL replace, DWORD flags, DWORD user_action_time) {
  // Without memory for the record the window later opens without features.
  RunWithinMemory([&] {
    pending_.push_back(MakeNewWindowRequest(url, name, url_context, features, replace != FALSE,
                                            flags, user_action_time));
  });
}

bool CVantorView::OpenFolderInShell(const std::wstring& url) {
  // A page chose this URL: the shell gets only an existing folder, by its
  // local path, never the URL itself.
  wchar_t path[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  if (FAILED(::PathCreateFromUrlW(url.c_str(), path, &length, 0))) return false;
  DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC;
  info.hwnd = m_hWnd;
  info.lpVerb = L"open";
  info.lpFile = path;
  info.nShow = SW_SHOW;
  return ::ShellExecuteExW(&info) != FALSE;
}

void CVantorView::OnNewWindow(IDispatch** new_browser, VARIANT_BOOL* cancel, DWORD flags,
                              BSTR url_context, BSTR url) {
  // Out of memory part-way (before any frame was made): the engine opens no
  // window of its own.
  if (!RunWithinMemory([&] { DecideNewWindow(new_browser, cancel, flags, url_context, url); })) {
    if (cancel) *cancel = VARIANT_TRUE;
  }
}

void CVantorView::DecideNewWindow(IDispatch** new_browser, VARIANT_BOOL* cancel, DWORD flags,
                                  BSTR url_context, BSTR url) {
  std::wstring event_url = url ? url : L"";
  std::wstring context = url_context ? url_context : L"";
  std::wstring working = event_url.empty() ? L"about:blank" : event_url;

  if (IsDownloadUrl(working)) {
    Navigate(working.c_str());
    return;
  }

  NewWindowInfo info;
  info.url = working;
  TakePendingRequest(&pending_, event_url, context, flags, &info.features);

  if (!event_url.empty() && ::UrlIsW(event_url.c_str(), URLIS_FILEURL) &&
      LooksLikeFolderUrl(event_url) && OpenFolderInShell(event_url)) {
    if (cancel) *cancel = VARIANT_TRUE;
    return;
  }

  int new_id = -1;
  CMainFrame* frame = nullptr;
  CComPtr<IWebBrowser2> browser;
  bool made = controller_ &&
              CMainFrameControllerManager::Instance()->CreateFrameForNewWindow(
                  controller_->GetFrameId(), &new_id, &frame) &&
              frame && frame->GetWebBrowser(&browser);
  if (made) {
    info.popup = IsPopupRequest(flags);
    info.new_frame_id = new_id;
    if (controller_->ClientNewWindow(info)) {
      if (new_browser) *new_browser = browser.Detach();  // the reference passes to the engine
      return;
    }
    // Not announced (too large to send, or no memory): the extension could
    // neither show nor close that frame.
  }
  // The extension never hears of a frame that has no browser or was not
  // announced: drop it, or it would keep the process alive after the
  // extension's last close. The page's window becomes a new IE-mode tab.
  browser.Release();
  if (new_id != -1) CMainFrameControllerManager::Instance()->OnHostClose(new_id, -1);
  if (cancel) *cancel = VARIANT_TRUE;
  if (controller_) controller_->ClientNewTab(working.c_str(), true);
}
