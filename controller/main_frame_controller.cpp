#include "controller/main_frame_controller.h"

#include "channel/client_messages.h"
#include "controller/main_frame_controller_manager.h"

// The frame window arrives with the IE hosting; until then a controller has
// no frame and answers every frame request with false.

CMainFrameController::CMainFrameController(int frame_id) : frame_id_(frame_id) {}
CMainFrameController::~CMainFrameController() = default;

int CMainFrameController::OnHostCreate(const CreateParams& params) {
  port_ = params.port;
  CMainFrameControllerManager::Instance()->SendCommonResponse(params.session_id,
                                                              std::to_string(frame_id_));
  return 1;
}

int CMainFrameController::OnHostAttach(const AttachParams&) {
  if (!frame_) return 0;
  if (IsClosing()) {
    ClientAttachState(-1);
    return 0;
  }
  return 0;
}

int CMainFrameController::OnHostDetach(int) { return frame_ ? 1 : 0; }
int CMainFrameController::OnHostActivate(int, bool) { return frame_ ? 1 : 0; }
int CMainFrameController::OnHostNavigate(const NavigateParams&) { return frame_ ? 1 : 0; }
int CMainFrameController::OnHostResize(int, int, int) { return frame_ ? 1 : 0; }
int CMainFrameController::OnHostBack(int) { return frame_ ? 1 : 0; }
int CMainFrameController::OnHostForward(int) { return frame_ ? 1 : 0; }
int CMainFrameController::OnHostReload(int) { return frame_ ? 1 : 0; }
int CMainFrameController::OnHostClose(int, int) { return frame_ ? 1 : 0; }
int CMainFrameController::OnInputClosed() { return OnHostClose(frame_id_, -1); }
int CMainFrameController::OnHostFocus(int) { return frame_ ? 1 : 0; }
int CMainFrameController::OnHostPrint(int) { return frame_ ? 1 : 0; }

int CMainFrameController::ClientNewWindow(const NewWindowInfo&) { return 0; }

int CMainFrameController::ClientNewTab(const wchar_t* url, bool force_ie) {
  CMainFrameControllerManager::Instance()->Write(BuildNewTab(url, frame_id_, port_, force_ie));
  return 1;
}

int CMainFrameController::ClientBeforeNavigate(bool main_frame, const wchar_t* url) {
  CMainFrameControllerManager::Instance()->Write(BuildBeforeNavigate(main_frame, url, frame_id_));
  return 1;
}

int CMainFrameController::ClientBack() {
  CMainFrameControllerManager::Instance()->Write(BuildBack(frame_id_));
  return 1;
}

int CMainFrameController::ClientForward() {
  CMainFrameControllerManager::Instance()->Write(BuildForward(frame_id_));
  return 1;
}

int CMainFrameController::ClientAttachState(int state) {
  CMainFrameControllerManager::Instance()->Write(BuildAttachState(state, frame_id_));
  return 1;
}

int CMainFrameController::ClientTitleChange(const wchar_t* title) {
  CMainFrameControllerManager::Instance()->Write(BuildTitleChange(title, frame_id_));
  return 1;
}

int CMainFrameController::ClientLeaveCurrentTab() { return 0; }
int CMainFrameController::OpenDevTools() { return 0; }

int CMainFrameController::ClientCloseTab() {
  closing_ = 1;
  return 0;
}

bool CMainFrameController::CreateFrame(const CreateParams& params, CMainFrame** frame) {
  port_ = params.port;
  if (frame) *frame = frame_;
  return frame_ != nullptr;
}

bool CMainFrameController::GetFrameCreateParams(CreateParams*) { return false; }

void CMainFrameController::PrintPage(int) {}
