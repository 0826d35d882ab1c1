#include "channel/native_message.h"

#include <cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel/client_messages.h"
#include "channel/member_scanner.h"
#include "channel/request_body.h"
#include "channel/request_parsers.h"
#include "util/out_of_memory.h"

namespace {

// The member of host_update that holds the new program, tens of megabytes
// of Base64: its sink decodes it as it comes.
const char kStreamedMember[] = "file_content";

}  // namespace

// Hands the streamed member's text to the delegate's sink, which it asks
// for at the text's first byte and lets go with the request.
class NativeMessage::PayloadFeed : public MemberScanner::TextObserver {
 public:
  PayloadFeed(Delegate* delegate, const char* body) : delegate_(delegate), body_(body) {}
  ~PayloadFeed() {
    if (asked_) delegate_->EndPayload();
  }
  PayloadFeed(const PayloadFeed&) = delete;
  PayloadFeed& operator=(const PayloadFeed&) = delete;

  void Text(const char* data, size_t size) override {
    if (!asked_ && delegate_) {
      asked_ = true;
      sink_ = delegate_->BeginPayload();
    }
    if (sink_) sink_->Take(data, size);
  }
  void TextEnd(const MemberScanner::StringMember& member) override {
    if (sink_)
      sink_->End(body_ + member.content_begin, member.content_end - member.content_begin,
                 !member.escaped && member.ascii);
  }

 private:
  Delegate* const delegate_;
  const char* const body_;
  bool asked_ = false;
  PayloadSink* sink_ = nullptr;
};

NativeMessage::NativeMessage(Delegate* delegate, ByteSource* input, ByteSink* output)
    : delegate_(delegate), input_(input), output_(output) {}

bool NativeMessage::ReadExactly(void* buffer, size_t size) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // A missing input counts as a failed read. A short read only advances the position, and the
    // loop asks for the rest.
    long got = input_ ? input_->Read(at, size) : -1;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool NativeMessage::ReadPast(size_t size) {
  MemberScanner scanner(kKeptMember);
  bool scanned = true;
  char scratch[65536];
  while (size > 0) {
    size_t piece = size < sizeof(scratch) ? size : sizeof(scratch);
    if (!ReadExactly(scratch, piece)) return false;
    // Once scanning runs out of memory it stays off, but the reading goes on: the remaining bytes
    // must be consumed or they would be taken for the next header.
    if (scanned) scanned = RunWithinMemory([&] { scanner.Feed(scratch, piece); });
    size -= piece;
  }
  if (scanned) RunWithinMemory([&] { AnswerUnread(scanner.KeptObject()); });
  return true;
}

void NativeMessage::AnswerUnparsed(const char* body, size_t size) {
  RunWithinMemory([&] {
    MemberScanner scanner(kKeptMember);
    scanner.Feed(body, size);
    AnswerUnread(scanner.KeptObject());
  });
}

void NativeMessage::AnswerUnread(const std::string& kept) {
  const char* end = nullptr;
  cJSON* message = cJSON_ParseWithOpts(kept.c_str(), &end, 0);
  const cJSON* action = cJSON_GetObjectItem(message, "action");
  const cJSON* session = cJSON_GetObjectItem(message, "session_id");
  if (cJSON_IsString(action) && action->valuestring && cJSON_IsNumber(session)) {
    const RequestRoute* route = FindRequestRoute(action->valuestring);
    const char* ret = route ? route->unanswered : "unknown";
    // The pointer is tested, not the text: "" is a real answer, while null means the action gets
    // none.
    if (ret) WriteReply(session->valueint, ret);
  }
  cJSON_Delete(message);
}

bool NativeMessage::ReadScanned(char* body, size_t size, MemberScanner* scanner) {
  for (size_t done = 0; done < size;) {
    long got = input_ ? input_->Read(body + done, size - done) : -1;
    if (got <= 0) return false;
    scanner->Feed(body + done, static_cast<size_t>(got));
    done += static_cast<size_t>(got);
  }
  return true;
}

bool NativeMessage::ReadRequest(char* body, size_t size) {
  // The body is scanned as it arrives; the parse after its last byte need
  // not go over its long texts again.
  MemberScanner scanner;
  scanner.CollectStringsOf(kLongText);
  PayloadFeed feed(delegate_, body);
  if (size >= kLongText) scanner.Watch(kStreamedMember, &feed);
  if (!ReadScanned(body, size, &scanner)) return false;
  // The tree may point into the body: both go once the request is handled.
  bool out_of_memory = false;
  cJSON* message = ParseScannedBody(body, scanner, &out_of_memory);
  if (message) Route(message);
  else if (out_of_memory) AnswerUnparsed(body, size);
  return true;
}

void NativeMessage::ReadLoop() {
  for (;;) {
    unsigned char header[4];
    // A header split over several reads is put together rather than taken
    // for the end of input.
    if (!ReadExactly(header, sizeof(header))) break;
    int32_t length;
    std::memcpy(&length, header, sizeof(length));
    if (length <= 0) break;
    const size_t size = static_cast<size_t>(length);
    char* body = static_cast<char*>(std::calloc(size + 1, 1));
    if (!body) {
      // No memory for this one: the next message is read where it begins.
      if (!ReadPast(size)) break;
      if (Stopped()) return;
      continue;
    }
    const bool read = ReadRequest(body, size);
    std::free(body);
    if (!read) break;
    if (Stopped()) return;
  }
  if (delegate_) delegate_->OnInputClosed();
}

bool NativeMessage::Dispatch(const char* text) {
  const char* end = nullptr;
  return Route(cJSON_ParseWithOpts(text, &end, 0));
}

namespace {

int SessionOf(const cJSON* message) {
  const cJSON* session = cJSON_GetObjectItem(message, "session_id");
  return cJSON_IsNumber(session) ? session->valueint : -1;
}

}  // namespace

// Takes ownership of the tree, which is deleted once the parser returns; pointers into it must not
// be kept longer. The result is true for any known action, even if its members were malformed.
bool NativeMessage::Route(cJSON* message) {
  if (!message) return false;
  CleanTexts(message);
  bool routed = false;
  const cJSON* action = cJSON_GetObjectItem(message, "action");
  if (cJSON_IsString(action) && action->valuestring) {
    const RequestRoute* route = FindRequestRoute(action->valuestring);
    if (route) {
      routed = true;
      replied_ = false;
      bool accepted = false;
      bool handled = RunWithinMemory([&] { route->parser(message, delegate_, &accepted); });
      // A malformed request leaves accepted false and gets no fallback. One that ran out of memory
      // after its reply was written is not answered twice.
      if (!handled && accepted && route->unanswered && !replied_) {
        RunWithinMemory([&] { WriteReply(SessionOf(message), route->unanswered); });
      }
    } else {
      RunWithinMemory([&] { WriteReply(SessionOf(message), "unknown"); });
    }
  }
  cJSON_Delete(message);
  return routed;
}

bool NativeMessage::WriteReply(int session_id, const std::string& ret) {
  if (!Write(BuildCommonResponse(session_id, ret))) return false;
  // Set only after a successful write, so a reply that was dropped still leaves room for the
  // fallback.
  replied_ = true;
  return true;
}

bool NativeMessage::Write(const std::string& body) {
  if (body.empty() || body.size() > kMaxOutgoing || !output_) return false;
  // Length and body go out under one lock; another thread's message between them would break the
  // framing.
  std::lock_guard<std::mutex> hold(writer_lock_);
  uint32_t length = static_cast<uint32_t>(body.size());
  output_->Write(&length, sizeof(length));
  output_->Write(body.data(), body.size());
  output_->Flush();
  return true;
}
