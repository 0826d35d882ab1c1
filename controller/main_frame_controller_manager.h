// The single object between the channel and the frames: it owns the channel
// and its reader thread, keeps the frame controllers by frame identifier,
// answers the requests that concern no frame, writes every outgoing message
// and ends the program.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "channel/native_message.h"
#include "channel/pipe_io.h"
#include "controller/main_frame_controller.h"
#include "controller/thread_run.h"

class CMainFrame;

class CMainFrameControllerManager : public IThreadRunCallBack, public NativeMessage::Delegate {
 public:
  static CMainFrameControllerManager* Instance();

  // Starts the reader thread.
  bool Start();
  void OnThreadRun(CThreadRun* runner, int param) override;

  // False when the body was not written (empty, or too large to send).
  bool Write(const std::string& body) { return channel_.Write(body); }
  // The answer to the request in hand; false when it could not be written.
  bool SendCommonResponse(int session_id, const std::string& ret);
  bool SendCookieSync(const wchar_t* url, const wchar_t* values, bool http_only);
  // A controller and frame for a window that a page of the opener's frame
  // opened; on the UI thread.
  bool CreateFrameForNewWindow(int opener_id, int* new_id, CMainFrame** frame);

  CMainFrameController* FindController(int frame_id);
  // The controller for a request from the reader thread: a frame whose
  // window was lost is dropped here (and the extension told), and the
  // request is then for a frame that is gone.
  CMainFrameController* FindLiveController(int frame_id);
  CMainFrameController* NewController();
  // Takes a controller out of the table and deletes it (closing its frame)
  // without ending the program: for a frame the extension never learned of.
  void DropController(int frame_id);
  // Stops reading and ends the UI thread's message loop.
  void Quit();
  // After the UI thread's loop has ended: lets the reader leave its loop
  // (it does after Quit), waiting for it a bounded time; only a reader
  // that has not ended by then is terminated.
  void EndReader();
  static constexpr DWORD kReaderEndBoundMs = 3000;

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
  int OnHostSetEmulation(int frame_id, int session_id, int mode) override;
  int OnHostPing(const PingParams& params) override;
  int OnHostClose(int frame_id, int session_id) override;
  int OnInputClosed() override;
  int OnHostCheckVersion(const CheckVersionParams& params) override;
  int OnHostUpdate(const UpdateParams& params) override;
  int OnHostFocus(int frame_id) override;
  int OnHostPrint(int frame_id) override;
  int OnHostIEOptions(int frame_id, int session_id) override;
  int OnHostGroupPolicies(int frame_id, int session_id, int part) override;
  int OnHostDocumentMode(int frame_id, int session_id, int mode) override;
  int OnHostSiteListFile(int frame_id, int session_id, long long offset) override;
  PayloadSink* BeginPayload() override;
  void EndPayload() override;

 private:
  CMainFrameControllerManager();

  std::map<int, std::unique_ptr<CMainFrameController>> controllers_;
  int last_frame_id_ = 0;
  std::mutex table_lock_;
  PipeSource input_;
  PipeSink output_;
  CThreadRun reader_;
  NativeMessage channel_;
  // The program of the host_update being read (reader thread).
  std::unique_ptr<PayloadSink> update_payload_;
};
