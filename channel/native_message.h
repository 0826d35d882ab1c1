// The program's end of the browser's native-messaging pipes: reads framed
// JSON requests and routes them by "action"; frames outgoing messages.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "channel/byte_io.h"
#include "channel/client_messages.h"
#include "channel/payload_sink.h"
#include "channel/request_records.h"
#include "controller/thread_run_callback.h"

struct cJSON;
class MemberScanner;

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
    virtual int OnHostGroupPolicies(int frame_id, int session_id, int part) = 0;
    // host_document_mode: the document mode of this process alone.
    virtual int OnHostDocumentMode(int frame_id, int session_id, int mode) { return 0; }
    // host_site_list_file: a part of the file the "site_list" policy names.
    virtual int OnHostSiteListFile(int frame_id, int session_id, long long offset) { return 0; }
    // The "file_content" of a long request, given while its body is read:
    // a sink the delegate keeps until EndPayload, or null to take the text
    // only from the parsed request.
    virtual PayloadSink* BeginPayload() { return nullptr; }
    // The request that carried it was handled, or its body not read whole.
    virtual void EndPayload() {}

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
  // flag is set (then no notification). A body for which no memory can be
  // had is read past; it, and one read whose tree found no memory, is
  // answered as one whose handling ran out of memory when its "action" and
  // "session_id" are among its short members.
  void ReadLoop();
  // Routes one NUL-terminated body; true when a request parser took it.
  // A request whose handling runs out of memory is dropped; when it is one
  // that is answered and its answer has not gone out, it is answered then.
  bool Dispatch(const char* text);
  // Frames and writes one outgoing body under the writer lock; false for an
  // empty body and for one the browser would refuse (over 1 MiB), which are
  // dropped.
  bool Write(const std::string& body);
  // Writes the client_common_response that answers the request in hand
  // (every common response answers the request the reader is handling).
  bool WriteReply(int session_id, const std::string& ret);

  void SetStop() { stop_ = 1; }
  bool Stopped() const { return stop_ != 0; }

  static constexpr size_t kMaxOutgoing = kMaxOutgoingMessage;
  // Top-level texts at least this long stay in the body they were read
  // into rather than being copied into the parsed tree.
  static constexpr size_t kLongText = 64 * 1024;
  // A body read past keeps the members no longer than this.
  static constexpr size_t kKeptMember = 4096;

 private:
  class PayloadFeed;

  // Reads exactly `size` bytes; false at the end of input or on failure.
  bool ReadExactly(void* buffer, size_t size);
  // The same, each read fed to `scanner` as it comes.
  bool ReadScanned(char* body, size_t size, MemberScanner* scanner);
  // Reads, parses and routes a body of `size` bytes held in `body`; false
  // at the end of input.
  bool ReadRequest(char* body, size_t size);
  // Reads past a body of `size` bytes that could not be buffered and
  // answers it when its short members allow; false at the end of input.
  bool ReadPast(size_t size);
  // Answers a request read past, from the text of its short members.
  void AnswerUnread(const std::string& kept);
  // Answers, from its short members, a request whose body was read but
  // whose tree found no memory.
  void AnswerUnparsed(const char* body, size_t size);
  // Routes a parsed message and releases it.
  bool Route(cJSON* message);

  Delegate* delegate_;
  std::atomic<int> stop_{0};
  ByteSource* input_;
  ByteSink* output_;
  std::mutex writer_lock_;
  // Set when the answer to the request in hand has been written.
  std::atomic<bool> replied_{false};
};
