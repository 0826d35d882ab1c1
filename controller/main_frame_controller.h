// One frame controller per IE frame: host requests for the frame become
// operations of its frame window; events of the frame become client messages.
#pragma once

#include <atomic>
#include <string>

#include "channel/native_message.h"
#include "controller/thread_run_callback.h"

class CMainFrame;
struct IEDevToolsSite;

class CMainFrameController : public IThreadRunCallBack,
                             public NativeMessage::Delegate,
                             public NativeMessage::ClientDelegate {
 public:
  explicit CMainFrameController(int frame_id);
  virtual ~CMainFrameController();
  CMainFrameController(const CMainFrameController&) = delete;
  CMainFrameController& operator=(const CMainFrameController&) = delete;

  void OnThreadRun(CThreadRun*, int) override {}

  // NativeMessage::Delegate
  int OnHostCreate(const CreateParams& params) override;
  int OnHostAttach(const AttachParams& params) override;
  int OnHostDetach(int frame_id) override;
  int OnHostActivate(int frame_id, bool status) override;
  int OnHostNavigate(const NavigateParams& params) override;
  int OnHostResize(int frame_id, int width, int height) override;
  int OnHostBack(int frame_id) override;
  int OnHostForward(int frame_id) override;
  int OnHostReload(int frame_id) override;
  int OnHostSetEmulation(int, int, int) override { return 0; }
  int OnHostPing(const PingParams&) override { return 0; }
  int OnHostClose(int frame_id, int session_id) override;
  int OnInputClosed() override;
  int OnHostCheckVersion(const CheckVersionParams&) override { return 0; }
  int OnHostUpdate(const UpdateParams&) override { return 0; }
  int OnHostFocus(int frame_id) override;
  int OnHostPrint(int frame_id) override;
  int OnHostIEOptions(int, int) override { return 0; }
  int OnHostGroupPolicies(int, int, int) override { return 0; }

  // NativeMessage::ClientDelegate
  int ClientNewWindow(const NewWindowInfo& info) override;
  int ClientNewTab(const wchar_t* url, bool force_ie) override;
  int ClientBeforeNavigate(bool main_frame, const wchar_t* url) override;
  int ClientBack() override;
  int ClientForward() override;
  int ClientAttachState(int state) override;
  int ClientTitleChange(const wchar_t* title) override;
  int ClientLeaveCurrentTab() override;
  int OpenDevTools() override;
  int ClientCloseTab() override;
  const std::string& GetPort() override { return port_; }
  int GetFrameId() override { return frame_id_; }

  // Creates the frame window on the calling (UI) thread when there is none.
  bool CreateFrame(const CreateParams& params, CMainFrame** frame);
  // The parameters the frame was created with; false without a frame.
  bool GetFrameCreateParams(CreateParams* params);
  bool IsClosing() const { return closing_ != 0; }
  // The frame's window went without host_close (its browser window died).
  // Any thread.
  bool FrameLost() const;
  // The frame window's report of its own destruction; UI thread.
  void OnFrameWindowLost() { ReportLost(); }
  // Tears down what is left of a lost frame and tells the extension (once);
  // reader thread.
  void CloseLostFrame();

  // Shows the print preview (or prints) the frame's page, on the UI thread.
  static void PrintPage(int frame_id);

 private:
  std::string port_;
  int frame_id_;
  CMainFrame* frame_ = nullptr;
  // One reference, made by the first OpenDevTools; a UI-thread object.
  IEDevToolsSite* dev_tools_site_ = nullptr;
  volatile long closing_ = 0;
  std::atomic<bool> lost_reported_{false};

  void ReportLost();
};

// client_attach_state's state for a frame whose window was destroyed from
// outside: the frame is gone.
constexpr int kAttachStateGone = -2;
