#include "channel/request_parsers.h"

#include <cJSON.h>

#include <cstring>

#include "util/ascii.h"
#include "util/utf8.h"

namespace {

// Reads members in the order a request lists them; the first failed
// required member marks the whole request as malformed. Texts are read in
// place, so that nothing is copied before the request is known to be valid.
class Members {
 public:
  // Both pointers are borrowed; accepted may be null, and is then not written.
  Members(const cJSON* message, bool* accepted) : message_(message), accepted_(accepted) {}

  // True, and the request accepted, when every required member was there.
  bool Accept() {
    // The flag is only ever raised here; a malformed request leaves it as the caller set it.
    if (ok_ && accepted_) *accepted_ = true;
    return ok_;
  }

  int RequiredInt(const char* name) {
    const cJSON* item = Find(name);
    // A missing member comes back as null, which cJSON's type tests answer with false, so absence
    // and a wrong type fail alike.
    if (!ok_ || !cJSON_IsNumber(item)) return Fail(0);
    // This is cJSON's integer form of the number: 12.7 reads as 12, and 3000000000 is held at
    // 2147483647.
    return item->valueint;
  }
  int OptionalInt(const char* name, int fallback) {
    const cJSON* item = Find(name);
    // A wrong type is treated like absence: "frame_id":"7" gives the fallback and does not fail
    // the request.
    return ok_ && cJSON_IsNumber(item) ? item->valueint : fallback;
  }
  const char* RequiredString(const char* name) {
    const cJSON* item = Find(name);
    // Failure returns "" rather than null, so callers can go on reading members without checking
    // each pointer.
    if (!ok_ || !cJSON_IsString(item) || !item->valuestring) return Fail("");
    return item->valuestring;
  }
  const char* RequiredNonEmptyString(const char* name) {
    const char* text = RequiredString(name);
    // After an earlier failure the text is already "", so ok_ is tested first and only a present
    // but empty text fails here.
    if (ok_ && !*text) return Fail("");
    return text;
  }
  const char* OptionalString(const char* name) {
    const cJSON* item = Find(name);
    return ok_ && cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
  }
  // Only a JSON true or false changes the default.
  bool OptionalBool(const char* name, bool fallback) {
    const cJSON* item = Find(name);
    // A number is no boolean: "banner":0 keeps the default true, while "banner":false turns it
    // off.
    return ok_ && cJSON_IsBool(item) ? cJSON_IsTrue(item) != 0 : fallback;
  }

 private:
  // The cJSON lookup ignores letter case and gives the first match, so of two members with the
  // same name the first counts.
  const cJSON* Find(const char* name) const { return cJSON_GetObjectItem(message_, name); }
  template <class T>
  T Fail(T value) {
    // Failure is sticky: nothing sets ok_ back, so one check in Accept covers all the reads before
    // it.
    ok_ = false;
    return value;
  }

  const cJSON* message_;
  bool* accepted_;
  bool ok_ = true;
};

using D = NativeMessage::Delegate;

// The port must have text, while title and url may be empty but must be present. A missing cookie
// becomes "", and both switches are on unless the request says false.
void ParseCreate(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int width = in.RequiredInt("width");
  int height = in.RequiredInt("height");
  const char* port = in.RequiredNonEmptyString("port");
  int session_id = in.RequiredInt("session_id");
  const char* title = in.RequiredString("title");
  const char* url = in.RequiredString("url");
  const char* cookie = in.OptionalString("cookie");
  bool banner = in.OptionalBool("banner", true);
  bool f12 = in.OptionalBool("f12", true);
  // Accept stands first so that the request is marked accepted even without a delegate. It also
  // comes before the record is filled, so running out of memory from here on counts as a failed
  // valid request, which Route answers with "-1".
  if (!in.Accept() || !d) return;
  CreateParams p;
  p.port = port;
  p.url = url;
  p.cookie = cookie;
  p.title = title;
  p.session_id = session_id;
  p.width = width;
  p.height = height;
  p.banner = banner;
  p.f12 = f12;
  d->OnHostCreate(p);
}

// All four members are required, and the title may be empty. This action has no fallback answer,
// so running out of memory drops it silently.
void ParseAttach(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  const char* title = in.RequiredString("title");
  int width = in.RequiredInt("width");
  int height = in.RequiredInt("height");
  int frame_id = in.RequiredInt("frame_id");
  if (!in.Accept() || !d) return;
  AttachParams p;
  // The conversion allocates, so it waits until the request is known to be complete.
  p.title = Utf8ToWide(title);
  p.width = width;
  p.height = height;
  p.frame_id = frame_id;
  d->OnHostAttach(p);
}

// The requests that carry nothing but a required frame identifier.
template <int (D::*Operation)(int)>
void ParseFrameOnly(const cJSON* m, D* d, bool* accepted) {
  // The operation is a template argument, so each use becomes a plain function with the signature
  // the route table needs, and one body serves them all.
  Members in(m, accepted);
  int frame_id = in.RequiredInt("frame_id");
  if (in.Accept() && d) (d->*Operation)(frame_id);
}

void ParseActivate(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.RequiredInt("frame_id");
  int status = in.RequiredInt("status");
  // The status must be a JSON number; any value but 0 means true, so 2 activates. A JSON true is
  // not a number and makes the whole request malformed.
  if (in.Accept() && d) d->OnHostActivate(frame_id, status != 0);
}

// An empty url passes, a missing one does not. A missing cookie and an empty one look the same to
// the delegate.
void ParseNavigate(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.RequiredInt("frame_id");
  const char* url = in.RequiredString("url");
  const char* cookie = in.OptionalString("cookie");
  if (!in.Accept() || !d) return;
  NavigateParams p;
  p.frame_id = frame_id;
  p.url = Utf8ToWide(url);
  p.cookie = Utf8ToWide(cookie);
  d->OnHostNavigate(p);
}

// Zero and negative sizes reach the delegate unchanged; only presence and type are checked here.
void ParseResize(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.RequiredInt("frame_id");
  int width = in.RequiredInt("width");
  int height = in.RequiredInt("height");
  if (in.Accept() && d) d->OnHostResize(frame_id, width, height);
}

// The session is required because the action is answered, and the reply carries that number. A
// missing frame is passed on as -1.
void ParseSetEmulation(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.RequiredInt("session_id");
  int mode = in.RequiredInt("mode");
  if (in.Accept() && d) d->OnHostSetEmulation(frame_id, session_id, mode);
}

void ParseDocumentMode(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.RequiredInt("session_id");
  int mode = in.RequiredInt("mode");
  if (in.Accept() && d) d->OnHostDocumentMode(frame_id, session_id, mode);
}

void ParseSiteListFile(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.RequiredInt("session_id");
  int offset = in.OptionalInt("offset", 0);
  if (in.Accept() && d) d->OnHostSiteListFile(frame_id, session_id, offset);
}

// Nothing is required, so every ping is accepted: {"action":"host_ping"} alone arrives with both
// identifiers -1 and both texts empty.
void ParsePing(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.OptionalInt("session_id", -1);
  const char* cmd = in.OptionalString("cmd");
  const char* value = in.OptionalString("value");
  if (!in.Accept() || !d) return;
  PingParams p;
  p.frame_id = frame_id;
  p.session_id = session_id;
  p.cmd = cmd;
  p.value = value;
  d->OnHostPing(p);
}

// The session is required although the route has no fallback answer; without it the close does not
// reach the delegate.
void ParseClose(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.RequiredInt("session_id");
  if (in.Accept() && d) d->OnHostClose(frame_id, session_id);
}

// The version may be empty but must be present. If memory runs out after acceptance, the reply is
// "", unlike the "-1" of most answered actions.
void ParseCheckVersion(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.RequiredInt("session_id");
  const char* version = in.RequiredString("version");
  if (!in.Accept() || !d) return;
  CheckVersionParams p;
  p.frame_id = frame_id;
  p.session_id = session_id;
  p.version = version;
  d->OnHostCheckVersion(p);
}

void ParseUpdate(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.RequiredInt("session_id");
  // This text may be long enough to lie in the reader's body instead of the tree. The pointer is
  // then good only until the request has been handled.
  const char* file_content = in.RequiredString("file_content");
  const char* md5 = in.RequiredString("md5");
  const char* version = in.RequiredString("version");
  if (!in.Accept() || !d) return;
  UpdateParams p;
  p.frame_id = frame_id;
  p.session_id = session_id;
  p.file_content = file_content;
  p.version = version;
  p.md5 = md5;
  d->OnHostUpdate(p);
}

// "part" -1: the whole policy text; 0, 1, …: that part of it.
void ParseGroupPolicies(const cJSON* m, D* d, bool* accepted) {
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.OptionalInt("session_id", -1);
  int part = in.OptionalInt("part", -1);
  if (in.Accept() && d) d->OnHostGroupPolicies(frame_id, session_id, part);
}

// The requests with an optional frame and session identifier.
template <int (D::*Operation)(int, int)>
void ParseFrameSession(const cJSON* m, D* d, bool* accepted) {
  // With no required member the request is always accepted, so running out of memory later always
  // leads to the route's fallback, sent to session -1 if none was given.
  Members in(m, accepted);
  int frame_id = in.OptionalInt("frame_id", -1);
  int session_id = in.OptionalInt("session_id", -1);
  if (in.Accept() && d) (d->*Operation)(frame_id, session_id);
}

// A request that could not be handled answers like one whose work failed:
// no frame ("-1"), no policies (""), no update (""), or its usual "-1".
const RequestRoute kRoutes[] = {
    {"host_create", ParseCreate, "-1"},
    {"host_attach", ParseAttach, nullptr},
    {"host_detach", ParseFrameOnly<&D::OnHostDetach>, nullptr},
    {"host_activate", ParseActivate, nullptr},
    {"host_navigate", ParseNavigate, nullptr},
    {"host_resize", ParseResize, nullptr},
    {"host_back", ParseFrameOnly<&D::OnHostBack>, nullptr},
    {"host_forward", ParseFrameOnly<&D::OnHostForward>, nullptr},
    {"host_reload", ParseFrameOnly<&D::OnHostReload>, nullptr},
    {"host_set_emulation", ParseSetEmulation, "-1"},
    {"host_ping", ParsePing, "-1"},
    {"host_close", ParseClose, nullptr},
    {"host_check_version", ParseCheckVersion, ""},
    {"host_update", ParseUpdate, "-1"},
    {"host_focus", ParseFrameOnly<&D::OnHostFocus>, nullptr},
    {"host_print", ParseFrameOnly<&D::OnHostPrint>, nullptr},
    {"host_ie_options", ParseFrameSession<&D::OnHostIEOptions>, "-1"},
    {"host_group_policies", ParseGroupPolicies, ""},
    {"host_document_mode", ParseDocumentMode, "0"},
    {"host_site_list_file", ParseSiteListFile, ""},
};

}  // namespace

// Compares without regard to ASCII case, so "Host_Ping" finds host_ping. The result points into
// the constant table, so it stays valid and must not be freed; null means the action is unknown.
const RequestRoute* FindRequestRoute(const char* action) {
  if (!action) return nullptr;
  for (const RequestRoute& route : kRoutes) {
    if (AsciiEqualsIgnoreCase(action, route.action)) return &route;
  }
  return nullptr;
}

// Gives the names in table order. The vector is new on each call, but its pointers refer to the
// table's own texts.
std::vector<const char*> RequestActionNames() {
  std::vector<const char*> names;
  for (const RequestRoute& route : kRoutes) names.push_back(route.action);
  return names;
}
