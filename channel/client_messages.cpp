#include "channel/client_messages.h"

#include <cJSON.h>

#include "app/host_version.h"
#include "util/json_text.h"
#include "util/utf8.h"

const char HOST_VERSION[] = HOST_VERSION_TEXT;

namespace {

// Members are added in the order they are written.
class Message {
 public:
  Message() : root_(cJSON_CreateObject()) {}
  ~Message() { cJSON_Delete(root_); }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  Message& Text(const char* name, const std::string& value) {
    cJSON_AddStringToObject(root_, name, value.c_str());
    return *this;
  }
  Message& Wide(const char* name, const wchar_t* value, const char* fallback = "") {
    return Text(name, value ? WideToUtf8(value) : std::string(fallback));
  }
  Message& Number(const char* name, int value) {
    cJSON_AddNumberToObject(root_, name, value);
    return *this;
  }
  Message& Bool(const char* name, bool value) {
    cJSON_AddBoolToObject(root_, name, value);
    return *this;
  }
  std::string Print() {
    cJSON* root = root_;
    root_ = nullptr;
    return PrintAndRelease(root);
  }

 private:
  cJSON* root_;
};

}  // namespace

std::string BuildCommonResponse(int session_id, const std::string& ret) {
  return Message()
      .Text("action", "client_common_response")
      .Number("session_id", session_id)
      .Text("ret", ret)
      .Text("version", HOST_VERSION)
      .Print();
}

std::string BuildCookieSync(const std::string& url, const std::string& values, bool http_only,
                            int frame_id) {
  return Message()
      .Text("action", "client_cookie_sync")
      .Text("url", url)
      .Text("values", values)
      .Bool("httpOnly", http_only)
      .Number("frame_id", frame_id)
      .Print();
}

std::string BuildNewWindow(const NewWindowInfo& info, const std::string& cookie, int frame_id,
                           const std::string& port) {
  return Message()
      .Wide("url", info.url.c_str())
      .Text("action", "client_new_window")
      .Bool("popup", info.popup)
      .Text("cookie", cookie)
      .Wide("features", info.features.c_str())
      .Number("frame_id", frame_id)
      .Number("new_frame_id", info.new_frame_id)
      .Text("port", port)
      .Print();
}

std::string BuildNewTab(const wchar_t* url, int frame_id, const std::string& port, bool force_ie) {
  return Message()
      .Wide("url", url && *url ? url : nullptr, "about:blank")
      .Text("action", "client_new_tab")
      .Number("frame_id", frame_id)
      .Text("port", port)
      .Bool("force_ie", force_ie)
      .Print();
}

std::string BuildBeforeNavigate(bool main_frame, const wchar_t* url, int frame_id) {
  return Message()
      .Text("action", "client_before_navigate")
      .Bool("main_frame", main_frame)
      .Wide("url", url)
      .Number("frame_id", frame_id)
      .Print();
}

std::string BuildBack(int frame_id) {
  return Message().Text("url", "").Text("action", "client_back").Number("frame_id", frame_id).Print();
}

std::string BuildForward(int frame_id) {
  return Message().Text("url", "").Text("action", "client_forward").Number("frame_id", frame_id).Print();
}

std::string BuildAttachState(int state, int frame_id) {
  return Message()
      .Text("action", "client_attach_state")
      .Number("state", state)
      .Number("frame_id", frame_id)
      .Print();
}

std::string BuildTitleChange(const wchar_t* title, int frame_id) {
  return Message()
      .Text("action", "client_title_change")
      .Wide("title", title)
      .Number("frame_id", frame_id)
      .Print();
}

std::string BuildLeaveCurrentTab(const std::wstring& url, int frame_id) {
  return Message()
      .Text("action", "client_leave_current_tab")
      .Wide("url", url.c_str())
      .Number("frame_id", frame_id)
      .Print();
}

std::string BuildCloseTab(const std::wstring& url, int frame_id) {
  return Message()
      .Text("action", "client_close_tab")
      .Wide("url", url.c_str())
      .Number("frame_id", frame_id)
      .Print();
}
