#include "channel/request_parsers.h"

#include <cJSON.h>

#include <cstring>

#include "util/ascii.h"
#include "util/utf8.h"

namespace {

// Reads members in the order a request lists them; the first failed
// required member marks the whole request as malformed.
class Members {
 public:
  explicit Members(const cJSON* message) : message_(message) {}

  bool ok() const { return ok_; }

  int RequiredInt(const char* name) {
    const cJSON* item = Find(name);
    if (!ok_ || !cJSON_IsNumber(item)) return Fail(0);
    return item->valueint;
  }
  int OptionalInt(const char* name, int fallback) {
    const cJSON* item = Find(name);
    return ok_ && cJSON_IsNumber(item) ? item->valueint : fallback;
  }
  std::string RequiredString(const char* name) {
    const cJSON* item = Find(name);
    if (!ok_ || !cJSON_IsString(item) || !item->valuestring) return Fail(std::string());
    return item->valuestring;
  }
  std::string RequiredNonEmptyString(const char* name) {
    std::string text = RequiredString(name);
    if (ok_ && text.empty()) return Fail(std::string());
    return text;
  }
  std::string OptionalString(const char* name) {
    const cJSON* item = Find(name);
    return ok_ && cJSON_IsString(item) && item->valuestring ? item->valuestring : std::string();
  }
  // Only a JSON true or false changes the default.
  bool OptionalBool(const char* name, bool fallback) {
    const cJSON* item = Find(name);
    return ok_ && cJSON_IsBool(item) ? cJSON_IsTrue(item) != 0 : fallback;
  }

 private:
  const cJSON* Find(const char* name) const { return cJSON_GetObjectItem(message_, name); }
  template <class T>
  T Fail(T value) {
    ok_ = false;
    return value;
  }

  const cJSON* message_;
  bool ok_ = true;
};

void ParseCreate(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  CreateParams p;
  p.width = in.RequiredInt("width");
  p.height = in.RequiredInt("height");
  p.port = in.RequiredNonEmptyString("port");
  p.session_id = in.RequiredInt("session_id");
  p.title = in.RequiredString("title");
  p.url = in.RequiredString("url");
  p.cookie = in.OptionalString("cookie");
  p.banner = in.OptionalBool("banner", true);
  p.f12 = in.OptionalBool("f12", true);
  if (in.ok() && d) d->OnHostCreate(p);
}

void ParseAttach(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  AttachParams p;
  p.title = Utf8ToWide(in.RequiredString("title"));
  p.width = in.RequiredInt("width");
  p.height = in.RequiredInt("height");
  p.frame_id = in.RequiredInt("frame_id");
  if (in.ok() && d) d->OnHostAttach(p);
}

// The requests that carry nothing but a required frame identifier.
template <int (NativeMessage::Delegate::*Operation)(int)>
void ParseFrameOnly(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  int frame_id = in.RequiredInt("frame_id");
  if (in.ok() && d) (d->*Operation)(frame_id);
}

void ParseActivate(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  int frame_id = in.RequiredInt("frame_id");
  int status = in.RequiredInt("status");
  if (in.ok() && d) d->OnHostActivate(frame_id, status != 0);
}

void ParseNavigate(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  NavigateParams p;
  p.frame_id = in.RequiredInt("frame_id");
  p.url = Utf8ToWide(in.RequiredString("url"));
  p.cookie = Utf8ToWide(in.OptionalString("cookie"));
  if (in.ok() && d) d->OnHostNavigate(p);
}

void ParseResize(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  int frame_id = in.RequiredInt("frame_id");
  int width = in.RequiredInt("width");
  int height = in.RequiredInt("height");
  if (in.ok() && d) d->OnHostResize(frame_id, width, height);
}

void ParseSetEmulation(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.RequiredInt("session_id");
  int mode = in.RequiredInt("mode");
  if (in.ok() && d) d->OnHostSetEmulation(frame_id, session_id, mode);
}

void ParsePing(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  PingParams p;
  p.frame_id = in.OptionalInt("frame_id", -1);
  p.session_id = in.OptionalInt("session_id", -1);
  p.cmd = in.OptionalString("cmd");
  p.value = in.OptionalString("value");
  if (d) d->OnHostPing(p);
}

void ParseClose(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.RequiredInt("session_id");
  if (in.ok() && d) d->OnHostClose(frame_id, session_id);
}

void ParseCheckVersion(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  CheckVersionParams p;
  p.frame_id = in.OptionalInt("frame_id", -1);
  p.session_id = in.RequiredInt("session_id");
  p.version = in.RequiredString("version");
  if (in.ok() && d) d->OnHostCheckVersion(p);
}

void ParseUpdate(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  UpdateParams p;
  p.frame_id = in.OptionalInt("frame_id", -1);
  p.session_id = in.RequiredInt("session_id");
  p.file_content = in.RequiredString("file_content");
  p.md5 = in.RequiredString("md5");
  p.version = in.RequiredString("version");
  if (in.ok() && d) d->OnHostUpdate(p);
}

// The requests with an optional frame and session identifier.
template <int (NativeMessage::Delegate::*Operation)(int, int)>
void ParseFrameSession(const cJSON* m, NativeMessage::Delegate* d) {
  Members in(m);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.OptionalInt("session_id", -1);
  if (d) (d->*Operation)(frame_id, session_id);
}

struct Route {
  const char* action;
  RequestParser parser;
};

using D = NativeMessage::Delegate;
const Route kRoutes[] = {
    {"host_create", ParseCreate},
    {"host_attach", ParseAttach},
    {"host_detach", ParseFrameOnly<&D::OnHostDetach>},
    {"host_activate", ParseActivate},
    {"host_navigate", ParseNavigate},
    {"host_resize", ParseResize},
    {"host_back", ParseFrameOnly<&D::OnHostBack>},
    {"host_forward", ParseFrameOnly<&D::OnHostForward>},
    {"host_reload", ParseFrameOnly<&D::OnHostReload>},
    {"host_set_emulation", ParseSetEmulation},
    {"host_ping", ParsePing},
    {"host_close", ParseClose},
    {"host_check_version", ParseCheckVersion},
    {"host_update", ParseUpdate},
    {"host_focus", ParseFrameOnly<&D::OnHostFocus>},
    {"host_print", ParseFrameOnly<&D::OnHostPrint>},
    {"host_ie_options", ParseFrameSession<&D::OnHostIEOptions>},
    {"host_group_policies", ParseFrameSession<&D::OnHostGroupPolicies>},
};

}  // namespace

RequestParser FindRequestParser(const char* action) {
  if (!action) return nullptr;
  for (const Route& route : kRoutes) {
    if (AsciiEqualsIgnoreCase(action, route.action)) return route.parser;
  }
  return nullptr;
}

std::vector<const char*> RequestActionNames() {
  std::vector<const char*> names;
  for (const Route& route : kRoutes) names.push_back(route.action);
  return names;
}
