#include "controller/main_frame_controller_manager.h"

#include "app/saved_handles.h"
#include "channel/client_messages.h"
#include "controller/manager_services.h"
#include "controller/msg_window.h"
#include "util/out_of_memory.h"
#include "util/utf8.h"
#include "util/version.h"

#include <vector>

CMainFrameControllerManager* CMainFrameControllerManager::Instance() {
  // Lives until process exit; its reader runner then ends a blocked reader.
  static CMainFrameControllerManager manager;
  return &manager;
}

// channel_ is given the addresses of input_ and output_, so the class must go on declaring both
// before it: members are initialised in declaration order.
CMainFrameControllerManager::CMainFrameControllerManager()
    : input_(ChannelHandles().input),
      output_(ChannelHandles().output),
      channel_(this, &input_, &output_) {}

bool CMainFrameControllerManager::Start() { return reader_.Start(this, 0); }

void CMainFrameControllerManager::OnThreadRun(CThreadRun*, int) { channel_.ReadLoop(); }

bool CMainFrameControllerManager::SendCommonResponse(int session_id, const std::string& ret) {
  return channel_.WriteReply(session_id, ret);
}

bool CMainFrameControllerManager::SendCookieSync(const wchar_t* url, const wchar_t* values,
                                                 bool http_only) {
  if (!url || !values) return false;
  int frame_id;
  {
    // The message names one frame, and the map is ordered by identifier, so the live frame with
    // the lowest one is taken: with 1 lost and 2 and 3 open, it is 2. The lock ends before the
    // write, so a slow pipe does not hold up lookups.
    std::lock_guard<std::mutex> hold(table_lock_);
    auto live = controllers_.begin();
    while (live != controllers_.end() && live->second->FrameLost()) ++live;
    if (live == controllers_.end()) return false;
    frame_id = live->first;
  }
  // Runs on whatever thread WinINet called from: nothing may be thrown back.
  bool written = false;
  RunWithinMemory(
      [&] { written = Write(BuildCookieSync(WideToUtf8(url), WideToUtf8(values), http_only, frame_id)); });
  return written;
}

// The pointer stays owned by the table and the lock is gone on return, so it is good only until
// the controller is removed. Code that may run later should keep the identifier and look it up
// again.
CMainFrameController* CMainFrameControllerManager::FindController(int frame_id) {
  std::lock_guard<std::mutex> hold(table_lock_);
  auto it = controllers_.find(frame_id);
  return it == controllers_.end() ? nullptr : it->second.get();
}

CMainFrameController* CMainFrameControllerManager::FindLiveController(int frame_id) {
  CMainFrameController* controller = FindController(frame_id);
  if (!controller || !controller->FrameLost()) return controller;
  std::unique_ptr<CMainFrameController> gone;
  {
    // The lock was free since the first lookup, so the entry is searched for again and may be
    // gone.
    std::lock_guard<std::mutex> hold(table_lock_);
    auto it = controllers_.find(frame_id);
    if (it == controllers_.end()) return nullptr;
    gone = std::move(it->second);
    controllers_.erase(it);
  }
  gone->CloseLostFrame();
  // The host goes on without frames: the extension may make the tab's
  // frame anew; the pipe's end still ends it.
  return nullptr;
}

CMainFrameController* CMainFrameControllerManager::NewController() {
  std::lock_guard<std::mutex> hold(table_lock_);
  // Counts up from 1, and a removed frame's number is not given out again, so a late request for
  // it cannot reach a newer frame.
  int frame_id = ++last_frame_id_;
  auto controller = std::make_unique<CMainFrameController>(frame_id);
  CMainFrameController* raw = controller.get();
  controllers_[frame_id] = std::move(controller);
  return raw;
}

void CMainFrameControllerManager::DropController(int frame_id) {
  // Declared outside the locked block so that the controller is destroyed on return, with the lock
  // already released.
  std::unique_ptr<CMainFrameController> gone;
  {
    std::lock_guard<std::mutex> hold(table_lock_);
    auto it = controllers_.find(frame_id);
    if (it == controllers_.end()) return;
    gone = std::move(it->second);
    controllers_.erase(it);
  }
}

void CMainFrameControllerManager::Quit() {
  channel_.SetStop();
  // PostQuitMessage ends the loop of the thread that calls it, so it has to run as a task on the
  // UI thread.
  CMsgWindow::Instance()->RunAsync([] { ::PostQuitMessage(0); });
}

void CMainFrameControllerManager::EndReader() { reader_.StopAfter(kReaderEndBoundMs); }

bool CMainFrameControllerManager::CreateFrameForNewWindow(int opener_id, int* new_id,
                                                          CMainFrame** frame) {
  CMainFrameController* opener = FindController(opener_id);
  if (!opener) return false;
  CreateParams params;
  // The new frame takes over the opener's settings and port; when the opener has no frame, the
  // defaults of CreateParams stay.
  opener->GetFrameCreateParams(&params);
  CMainFrameController* controller = NewController();
  if (!controller) return false;
  const int id = controller->GetFrameId();
  // A frame half made for lack of memory goes again at once.
  if (!RunWithinMemory([&] { controller->CreateFrame(params, frame); })) {
    if (frame) *frame = nullptr;
    DropController(id);
    return false;
  }
  if (new_id) *new_id = id;
  return true;
}

int CMainFrameControllerManager::OnHostCreate(const CreateParams& params) {
  CMainFrameController* controller = NewController();
  if (!controller) {
    SendCommonResponse(params.session_id, "-1");
    return 0;
  }
  const int id = controller->GetFrameId();
  int answered = 0;
  // The controller itself replies with the new identifier. Running out of memory before that
  // leaves answered at 0, which leads to the "-1" reply below.
  RunWithinMemory([&] { answered = controller->OnHostCreate(params); });
  if (answered) return 1;
  // The extension never heard of this frame (no memory to make or announce
  // it): it must not stay behind, hidden, keeping the program alive.
  DropController(id);
  SendCommonResponse(params.session_id, "-1");
  return 0;
}

int CMainFrameControllerManager::OnHostAttach(const AttachParams& params) {
  // An unknown or lost frame gives null here and the request returns 0; the other forwarding
  // handlers work the same way.
  CMainFrameController* c = FindLiveController(params.frame_id);
  return c ? c->OnHostAttach(params) : 0;
}

int CMainFrameControllerManager::OnHostDetach(int frame_id) {
  CMainFrameController* c = FindLiveController(frame_id);
  return c ? c->OnHostDetach(frame_id) : 0;
}

int CMainFrameControllerManager::OnHostActivate(int frame_id, bool status) {
  CMainFrameController* c = FindLiveController(frame_id);
  return c ? c->OnHostActivate(frame_id, status) : 0;
}

int CMainFrameControllerManager::OnHostNavigate(const NavigateParams& params) {
  CMainFrameController* c = FindLiveController(params.frame_id);
  return c ? c->OnHostNavigate(params) : 0;
}

int CMainFrameControllerManager::OnHostResize(int frame_id, int width, int height) {
  CMainFrameController* c = FindLiveController(frame_id);
  return c ? c->OnHostResize(frame_id, width, height) : 0;
}

int CMainFrameControllerManager::OnHostBack(int frame_id) {
  CMainFrameController* c = FindLiveController(frame_id);
  return c ? c->OnHostBack(frame_id) : 0;
}

int CMainFrameControllerManager::OnHostForward(int frame_id) {
  CMainFrameController* c = FindLiveController(frame_id);
  return c ? c->OnHostForward(frame_id) : 0;
}

int CMainFrameControllerManager::OnHostReload(int frame_id) {
  CMainFrameController* c = FindLiveController(frame_id);
  return c ? c->OnHostReload(frame_id) : 0;
}

int CMainFrameControllerManager::OnHostFocus(int frame_id) {
  CMainFrameController* c = FindLiveController(frame_id);
  return c ? c->OnHostFocus(frame_id) : 0;
}

int CMainFrameControllerManager::OnHostPrint(int frame_id) {
  CMainFrameController* c = FindLiveController(frame_id);
  return c ? c->OnHostPrint(frame_id) : 0;
}

int CMainFrameControllerManager::OnHostClose(int frame_id, int) {
  CMainFrameController* controller = FindLiveController(frame_id);
  if (!controller || !controller->OnHostClose(frame_id, -1)) return 0;
  bool now_empty;
  std::unique_ptr<CMainFrameController> gone;
  // Filled under the lock but closed after it, since CloseLostFrame writes to the pipe and closes
  // windows.
  std::vector<std::unique_ptr<CMainFrameController>> lost;
  {
    std::lock_guard<std::mutex> hold(table_lock_);
    auto it = controllers_.find(frame_id);
    if (it != controllers_.end()) {
      gone = std::move(it->second);
      controllers_.erase(it);
    }
    // Frames whose windows were lost do not keep the host: the extension
    // closed the last frame it has.
    for (it = controllers_.begin(); it != controllers_.end();) {
      if (it->second->FrameLost()) {
        lost.push_back(std::move(it->second));
        it = controllers_.erase(it);
      } else {
        ++it;
      }
    }
    // With frames 1, 2 and 3 where 3 is lost, closing 1 also sweeps out 3 and leaves 2, so the
    // host runs on; closing 2 then empties the table.
    now_empty = controllers_.empty();
  }
  // Quit must come last: destroying a controller may need the UI thread's loop to run a task.
  gone.reset();
  for (auto& controller : lost) controller->CloseLostFrame();
  lost.clear();
  if (now_empty) Quit();
  return 1;
}

int CMainFrameControllerManager::OnInputClosed() {
  std::map<int, std::unique_ptr<CMainFrameController>> taken;
  {
    std::lock_guard<std::mutex> hold(table_lock_);
    // Emptying the table in one step means that lookups from here on find no frame while the
    // frames are being closed.
    taken.swap(controllers_);
  }
  for (auto& entry : taken) {
    entry.second->OnHostClose(entry.first, -1);
    entry.second.reset();
  }
  Quit();
  return 1;
}

int CMainFrameControllerManager::OnHostSetEmulation(int, int session_id, int mode) {
  const EmulationResult result = WriteBrowserEmulation(mode);
  SendCommonResponse(session_id, result == EmulationResult::kStored        ? "-1"
                                 : result == EmulationResult::kUnknownMode ? "unknown_mode"
                                                                           : "not_stored");
  return 1;
}

// The mode of this process alone ("1": the process has it now; "0": not a
// mode, or the process keeps the one it got first).
int CMainFrameControllerManager::OnHostDocumentMode(int, int session_id, int mode) {
  SendCommonResponse(session_id, SetProcessDocumentMode(mode) ? "1" : "0");
  return 1;
}

int CMainFrameControllerManager::OnHostSiteListFile(int, int session_id, long long offset) {
  SendCommonResponse(session_id, ReadSiteListFileText(offset));
  return 1;
}

int CMainFrameControllerManager::OnHostPing(const PingParams& params) {
  SendCommonResponse(params.session_id, "-1");
  return 1;
}

int CMainFrameControllerManager::OnHostCheckVersion(const CheckVersionParams& params) {
  int diff = CompareVersionStrings(HOST_VERSION, params.version);
  // Any difference counts, whichever side is newer.
  SendCommonResponse(params.session_id, diff != 0 ? "update" : "");
  return 1;
}

int CMainFrameControllerManager::OnHostUpdate(const UpdateParams& params) {
  // A per-machine installation is updated by its package, never by a user's
  // host: nothing is written, and the answer says why.
  if (RunsFromMachineInstall()) {
    SendCommonResponse(params.session_id, "machine");
    return 1;
  }
  RunSelfUpdate(params, update_payload_.get());
  SendCommonResponse(params.session_id, "-1");
  return 1;
}

PayloadSink* CMainFrameControllerManager::BeginPayload() {
  // What a per-machine host would refuse is not even written down.
  if (RunsFromMachineInstall()) return nullptr;
  update_payload_ = MakeUpdatePayload();
  return update_payload_.get();
}

void CMainFrameControllerManager::EndPayload() { update_payload_.reset(); }

int CMainFrameControllerManager::OnHostIEOptions(int, int session_id) {
  OpenInternetOptions();
  SendCommonResponse(session_id, "-1");
  return 1;
}

int CMainFrameControllerManager::OnHostGroupPolicies(int, int session_id, int part) {
  SendCommonResponse(session_id, ReadGroupPoliciesText(part));
  return 1;
}
