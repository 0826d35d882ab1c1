#include "channel/native_message.h"

#include <cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "channel/client_messages.h"
#include "channel/request_parsers.h"

NativeMessage::NativeMessage(Delegate* delegate, ByteSource* input, ByteSink* output)
    : delegate_(delegate), input_(input), output_(output) {}

bool NativeMessage::ReadExactly(void* buffer, size_t size) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    long got = input_ ? input_->Read(at, size) : -1;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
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
    // A length whose buffer cannot be had ends input like a closed pipe.
    char* body = static_cast<char*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (!body) break;
    if (!ReadExactly(body, static_cast<size_t>(length))) {
      std::free(body);
      break;
    }
    Dispatch(body);
    std::free(body);
    if (Stopped()) return;
  }
  if (delegate_) delegate_->OnInputClosed();
}

bool NativeMessage::Dispatch(const char* text) {
  const char* end = nullptr;
  cJSON* message = cJSON_ParseWithOpts(text, &end, 0);
  if (!message) return false;
  bool routed = false;
  const cJSON* action = cJSON_GetObjectItem(message, "action");
  if (cJSON_IsString(action) && action->valuestring) {
    RequestParser parser = FindRequestParser(action->valuestring);
    if (parser) {
      parser(message, delegate_);
      routed = true;
    } else {
      const cJSON* session = cJSON_GetObjectItem(message, "session_id");
      int session_id = cJSON_IsNumber(session) ? session->valueint : -1;
      Write(BuildCommonResponse(session_id, "unknown"));
    }
  }
  cJSON_Delete(message);
  return routed;
}

void NativeMessage::Write(const std::string& body) {
  if (body.size() > kMaxOutgoing || !output_) return;
  std::lock_guard<std::mutex> hold(writer_lock_);
  uint32_t length = static_cast<uint32_t>(body.size());
  output_->Write(&length, sizeof(length));
  output_->Write(body.data(), body.size());
  output_->Flush();
}
