#include "controller/main_frame_controller.h"

#include "channel/client_messages.h"
#include "controller/main_frame_controller_manager.h"
#include "controller/msg_window.h"
#include "devtools/dev_tools.h"
#include "devtools/dev_tools_site.h"
#include "frame/main_frame.h"
#include "iehost/new_window_manager.h"
#include "util/out_of_memory.h"
#include "util/utf8.h"

namespace {
constexpr int kPrintPreview = 7;  // OLECMDID_PRINTPREVIEW
constexpr int kPrint = 6;         // OLECMDID_PRINT

CMainFrameControllerManager* Manager() { return CMainFrameControllerManager::Instance(); }

// What the frame window keeps of its create request: its settings, which
// frames opened from it are made with. The texts are not kept: the title is
// never read, the first page and its cookies are used once, and the port
// stays with the controller.
CreateParams KeptCreateParams(const CreateParams& params) {
  CreateParams kept;
  kept.session_id = params.session_id;
  kept.width = params.width;
  kept.height = params.height;
  kept.banner = params.banner;
  kept.f12 = params.f12;
  return kept;
}

// Builds a client message and writes it; 0 when it could not be built (no
// memory) or sent. Events come from the engine and the windows: nothing may
// be thrown back to them.
template <typename Build>
int Send(Build build) {
  bool written = false;
  RunWithinMemory([&] { written = Manager()->Write(build()); });
  return written ? 1 : 0;
}
}  // namespace

CMainFrameController::CMainFrameController(int frame_id) : frame_id_(frame_id) {}

CMainFrameController::~CMainFrameController() {
  if (IEDevToolsSite* site = dev_tools_site_) {
    dev_tools_site_ = nullptr;
    // The site and the tools it closes live in the UI thread's apartment.
    CMsgWindow::Instance()->RunSync([site] { site->Release(); });
  }
  delete frame_;  // closes a window that is still open
  frame_ = nullptr;
}

int CMainFrameController::OnHostCreate(const CreateParams& params) {
  if (frame_) {
    Manager()->SendCommonResponse(params.session_id, std::to_string(frame_id_));
    return 1;
  }
  port_ = params.port;
  CMainFrame* frame = new CMainFrame(this);
  frame_ = frame;
  const CreateParams kept = KeptCreateParams(params);
  const std::string reply = std::to_string(frame_id_);
  bool answered = false;
  CMsgWindow::Instance()->RunSync([&] {
    RunWithinMemory([&] {
      frame->Create(kept);
      // The reply goes out whether or not the window could be made.
      answered = Manager()->SendCommonResponse(params.session_id, reply);
      if (answered) frame->Navigate(params);
    });
  });
  // Unanswered (out of memory before the reply): the manager drops the frame.
  return answered ? 1 : 0;
}

int CMainFrameController::OnHostAttach(const AttachParams& params) {
  if (!frame_) return 0;
  if (IsClosing()) {
    ClientAttachState(-1);
    return 0;
  }
  int state = frame_->Attach(params);
  // The browser window went while the frame was put into it: the
  // extension hears that the frame is gone, never an attach after it.
  if (FrameLost()) {
    ReportLost();
    return 0;
  }
  ClientAttachState(state);
  return 1;
}

int CMainFrameController::OnHostDetach(int) {
  if (!frame_) return 0;
  frame_->Detach();
  return 1;
}

int CMainFrameController::OnHostActivate(int, bool status) {
  if (!frame_) return 0;
  frame_->Activate(status);
  return 1;
}

int CMainFrameController::OnHostNavigate(const NavigateParams& params) {
  if (!frame_) return 0;
  frame_->Navigate(params.url, params.cookie);
  return 1;
}

int CMainFrameController::OnHostResize(int, int width, int height) {
  if (!frame_) return 0;
  frame_->ResizeAndShow(width, height);
  return 1;
}

int CMainFrameController::OnHostBack(int) {
  if (!frame_) return 0;
  frame_->GoBack();
  return 1;
}

int CMainFrameController::OnHostForward(int) {
  if (!frame_) return 0;
  frame_->GoForward();
  return 1;
}

int CMainFrameController::OnHostReload(int) {
  if (!frame_) return 0;
  frame_->Refresh();
  return 1;
}

int CMainFrameController::OnHostClose(int, int) {
  if (!frame_) return 0;
  frame_->Close();
  return 1;
}

int CMainFrameController::OnInputClosed() { return OnHostClose(frame_id_, -1); }

int CMainFrameController::OnHostFocus(int) {
  if (!frame_) return 0;
  frame_->Focus();
  return 1;
}

int CMainFrameController::OnHostPrint(int) {
  if (!frame_) return 0;
  int frame_id = frame_id_;
  CMsgWindow::Instance()->RunAsync([frame_id] { PrintPage(frame_id); });
  return 1;
}

int CMainFrameController::ClientNewWindow(const NewWindowInfo& info) {
  return Send([&] {
    std::string cookie;
    GetCookiesForUrl(WideToUtf8(info.url).c_str(), &cookie);
    return BuildNewWindow(info, cookie, frame_id_, port_);
  });
}

int CMainFrameController::ClientNewTab(const wchar_t* url, bool force_ie) {
  return Send([&] { return BuildNewTab(url, frame_id_, port_, force_ie); });
}

int CMainFrameController::ClientBeforeNavigate(bool main_frame, const wchar_t* url) {
  return Send([&] { return BuildBeforeNavigate(main_frame, url, frame_id_); });
}

int CMainFrameController::ClientBack() {
  return Send([&] { return BuildBack(frame_id_); });
}

int CMainFrameController::ClientForward() {
  return Send([&] { return BuildForward(frame_id_); });
}

int CMainFrameController::ClientAttachState(int state) {
  return Send([&] { return BuildAttachState(state, frame_id_); });
}

int CMainFrameController::ClientTitleChange(const wchar_t* title) {
  return Send([&] { return BuildTitleChange(title, frame_id_); });
}

int CMainFrameController::ClientLeaveCurrentTab() {
  if (!frame_) return 0;
  return Send([&] {
    std::wstring url = frame_->GetCurrentUrl();
    return url.empty() ? std::string() : BuildLeaveCurrentTab(url, frame_id_);
  });
}

// F12 and the banner's button, on the UI thread.
int CMainFrameController::OpenDevTools() {
  if (!frame_) return 0;
  if (!dev_tools_site_) {
    CComPtr<IWebBrowser2> browser;
    if (frame_->GetWebBrowser(&browser)) dev_tools_site_ = IEDevToolsSiteImpl::Create(browser);
  }
  if (dev_tools_site_)
    AttachDevTools(dev_tools_site_, TRUE, FindIEServerWindow(frame_->GetViewWindow()));
  return 1;
}

int CMainFrameController::ClientCloseTab() {
  closing_ = 1;
  if (!frame_) return 0;
  return Send([&] {
    std::wstring url = frame_->GetCurrentUrl();
    return url.empty() ? std::string() : BuildCloseTab(url, frame_id_);
  });
}

bool CMainFrameController::FrameLost() const { return frame_ && frame_->WindowLost(); }

void CMainFrameController::ReportLost() {
  if (!lost_reported_.exchange(true)) ClientAttachState(kAttachStateGone);
}

void CMainFrameController::CloseLostFrame() {
  // The engine goes with the rest of the window's objects.
  if (frame_) frame_->Close();
  ReportLost();
}

bool CMainFrameController::CreateFrame(const CreateParams& params, CMainFrame** frame) {
  if (!frame_) {
    port_ = params.port;
    CMainFrame* made = new CMainFrame(this);
    frame_ = made;
    made->Create(params);
  }
  if (frame) *frame = frame_;
  return true;
}

bool CMainFrameController::GetFrameCreateParams(CreateParams* params) {
  if (!frame_ || !params) return false;
  *params = frame_->GetCreateParams();
  params->port = port_;
  return true;
}

void CMainFrameController::PrintPage(int frame_id) {
  // The controller may be gone by now: look it up, never keep a pointer.
  CMainFrameController* controller = Manager()->FindController(frame_id);
  if (!controller || !controller->frame_ || !controller->frame_->IsWindow()) return;
  CMainFrame* frame = controller->frame_;
  // A frame in no browser window has no menu or pop-up there to dismiss
  // (its parent would be the desktop window).
  if (HWND browser = frame->BrowserWindow()) {
    ::PostMessageW(browser, WM_KEYDOWN, VK_ESCAPE, 0x10001);
    ::PostMessageW(browser, WM_KEYUP, VK_ESCAPE, 0x10001);
  }
  if (frame->ExecCommand(kPrintPreview)) return;
  // The preview may have run a modal loop in which the frame was closed.
  controller = Manager()->FindController(frame_id);
  if (!controller || !controller->frame_ || !controller->frame_->IsWindow()) return;
  controller->frame_->ExecCommand(kPrint);
}
