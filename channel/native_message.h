// The program's end of the browser's native-messaging pipes: reads framed
// JSON requests and routes them by "action"; frames outgoing messages.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "channel/byte_io.h"
#include "channel/request_records.h"
#include "controller/thread_run_callback.h"

class NativeMessage : public IThreadRunCallBack {
 public:
  // Receives every host request, on the reader thread. Each operation returns
  // non-zero when the request was handled.
  class Delegate {
   public:
    virtual int OnHostCreate(const CreateParams& params) = 0;
    virtual int OnHostAttach(const AttachParams& params) = 0;
    virtual int OnHostDetach(int frame_id) = 0;
    virtual int OnHostActivate(int frame_id, bool status) = 0;
    virtual int OnHostNavigate(const NavigateParams& params) = 0;
    virtual int OnHostResize(int frame_id, int width, int height) = 0;
    virtual int OnHostBack(int frame_id) = 0;
    virtual int OnHostForward(int frame_id) = 0;
    virtual int OnHostReload(int frame_id) = 0;
    virtual int OnHostSetEmulation(int frame_id, int session_id, int mode) = 0;
    virtual int OnHostPing(const PingParams& params) = 0;
    virtual int OnHostClose(int frame_id, int session_id) = 0;
    virtual int OnInputClosed() = 0;
    virtual int OnHostCheckVersion(const CheckVersionParams& params) = 0;
    virtual int OnHostUpdate(const UpdateParams& params) = 0;
    virtual int OnHostFocus(int frame_id) = 0;
    virtual int OnHostPrint(int frame_id) = 0;
    virtual int OnHostIEOptions(int frame_id, int session_id) = 0;
    virtual int OnHostGroupPolicies(int frame_id, int session_id) = 0;

   protected:
    ~Delegate() = default;
  };

  // Through which a frame raises its events. The writing operations return
  // non-zero when a message was written.
  class ClientDelegate {
   public:
    virtual int ClientNewWindow(const NewWindowInfo& info) = 0;
    virtual int ClientNewTab(const wchar_t* url, bool force_ie) = 0;
    virtual int ClientBeforeNavigate(bool main_frame, const wchar_t* url) = 0;
    virtual int ClientBack() = 0;
    virtual int ClientForward() = 0;
    virtual int ClientAttachState(int state) = 0;
    virtual int ClientTitleChange(const wchar_t* title) = 0;
    virtual int ClientLeaveCurrentTab() = 0;
    virtual int OpenDevTools() = 0;
    virtual int ClientCloseTab() = 0;
    virtual const std::string& GetPort() = 0;
    virtual int GetFrameId() = 0;

   protected:
    ~ClientDelegate() = default;
  };

  NativeMessage(Delegate* delegate, ByteSource* input, ByteSink* output);

  void OnThreadRun(CThreadRun*, int) override {}

  // Reads and dispatches until input ends (then OnInputClosed) or the stop
  // flag is set (then no notification).
  void ReadLoop();
  // Routes one NUL-terminated body; true when a request parser took it.
  bool Dispatch(const char* text);
  // Frames and writes one outgoing body under the writer lock. A body the
  // browser would refuse (over 1 MiB) is dropped.
  void Write(const std::string& body);

  void SetStop() { stop_ = 1; }
  bool Stopped() const { return stop_ != 0; }

  // The browser closes the whole connection on a message over 1 MiB.
  static constexpr size_t kMaxOutgoing = 1024 * 1024;

 private:
  // Reads exactly `size` bytes; false at the end of input or on failure.
  bool ReadExactly(void* buffer, size_t size);

  Delegate* delegate_;
  std::atomic<int> stop_{0};
  ByteSource* input_;
  ByteSink* output_;
  std::mutex writer_lock_;
};
