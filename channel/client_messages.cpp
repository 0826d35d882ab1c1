/*
 * Turns replies and events into the JSON bodies the channel sends. Each builder chains its members
 * onto a temporary Message, which adds them through RunWithinMemory, remembers a failure, and at
 * the end prints the whole object or gives an empty string. The new-tab, before-navigate, title,
 * leave and close events pass their title or URL through FittingText, which builds the body,
 * measures it and, when it is over kMaxOutgoingMessage, builds it once more from a shortened text.
 * A common response swaps its text for a fixed one instead.
 */
#include "channel/client_messages.h"

#include "app/host_version.h"
#include "util/json_text.h"
#include "util/out_of_memory.h"
#include "util/utf8.h"

// The extern declaration in the header gives this constant external linkage; without that include
// a const at namespace scope would be private to this source.
const char HOST_VERSION[] = HOST_VERSION_TEXT;

namespace {

// Members are added in the order they are written. A member that cannot be
// added (no memory) makes the whole message empty: never half a message.
class Message {
 public:
  // The value is handed on as a C string, so it ends at its first NUL byte.
  Message& Text(const char* name, const std::string& value) {
    return Add([&] { text_.Text(name, value.c_str()); });
  }
  // The fallback stands in for a null pointer only; an empty text stays empty.
  Message& Wide(const char* name, const wchar_t* value, const char* fallback = "") {
    return Text(name, value ? WideToUtf8(value) : std::string(fallback));
  }
  Message& Number(const char* name, int value) {
    return Add([&] { text_.Number(name, value); });
  }
  Message& Bool(const char* name, bool value) {
    return Add([&] { text_.Bool(name, value); });
  }
  // Printing needs memory too, so it runs under the same guard; after a failed member it is not
  // tried at all.
  std::string Print() {
    std::string printed;
    if (complete_ && !RunWithinMemory([&] { printed = text_.Finish(); })) printed.clear();
    return printed;
  }

 private:
  // Runs the work at once, so the callers' lambdas may capture by reference. After the first
  // failure later work is skipped, but the chain still goes on to Print.
  template <typename Work>
  Message& Add(Work work) {
    if (complete_ && !RunWithinMemory(work)) complete_ = false;
    return *this;
  }

  JsonObjectText text_;
  bool complete_ = true;
};

// How many bytes the JSON printer writes for one byte of a string.
size_t PrintedSize(unsigned char c) {
  switch (c) {
    case '"': case '\\': case '\b': case '\f': case '\n': case '\r': case '\t':
      return 2;
    default:
      return c < 0x20 ? 6 : 1;
  }
}

// The length of `text` without its last characters whose printed bytes add
// up to at least `over`.
size_t LengthWithout(const std::string& text, size_t over) {
  size_t keep = text.size();
  // Counts printed bytes, not stored ones. For a, b, a quote and a two-byte character (five
  // bytes), `over` 1 takes the last byte, and the step back below then drops the rest of that
  // character: 3 is returned. `over` 3 takes the quote as well, worth two, and returns 2. When
  // `over` is more than the text can give, the result is 0.
  for (size_t removed = 0; keep > 0 && removed < over;) removed += PrintedSize(static_cast<unsigned char>(text[--keep]));
  // Back to the start of a character.
  while (keep > 0 && keep < text.size() && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return keep;
}

// The body `build(text)`, with `text` (UTF-8) shortened at its end, on a
// character boundary, just enough that the whole body can be sent.
template <typename Build>
std::string FittingText(std::string text, Build build) {
  // Most of the body's size may lie in `text`, but the other members count too, so the finished
  // body is measured. An empty body from a failed build also returns here.
  std::string body = build(text);
  if (body.size() <= kMaxOutgoingMessage) return body;
  // A body of 1,048,580 bytes is 4 over, so characters printing as at least 4 bytes go. This is
  // enough only if `build` writes the text once and the other members fit by themselves.
  text.resize(LengthWithout(text, body.size() - kMaxOutgoingMessage));
  body.clear();
  return build(text);
}

// Null becomes an empty text, so the member is still written.
std::string WideText(const wchar_t* text) { return text ? WideToUtf8(text) : std::string(); }

std::string CommonResponse(int session_id, const std::string& ret) {
  return Message()
      .Text("action", "client_common_response")
      .Number("session_id", session_id)
      .Text("ret", ret)
      .Text("version", HOST_VERSION)
      .Print();
}

}  // namespace

const char kTooLargeReply[] = "too_large";

// The limit is inclusive: a body of exactly kMaxOutgoingMessage bytes goes out unchanged. Beyond
// it `ret` is replaced whole, never cut, and the session id is kept.
std::string BuildCommonResponse(int session_id, const std::string& ret) {
  std::string body = CommonResponse(session_id, ret);
  if (body.size() <= kMaxOutgoingMessage) return body;
  body.clear();
  return CommonResponse(session_id, kTooLargeReply);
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

// Here, as in BuildNewTab, BuildBack and BuildForward, the URL is written before the action; the
// other builders put the action first. The chain's order is the order sent.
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

// Only a null URL becomes about:blank; an empty one stays empty. The port is never shortened, but
// its length counts, so a long port costs the URL characters.
std::string BuildNewTab(const wchar_t* url, int frame_id, const std::string& port, bool force_ie) {
  return FittingText(url ? WideToUtf8(url) : std::string("about:blank"), [&](const std::string& text) {
    return Message()
        .Text("url", text)
        .Text("action", "client_new_tab")
        .Number("frame_id", frame_id)
        .Text("port", port)
        .Bool("force_ie", force_ie)
        .Print();
  });
}

std::string BuildBeforeNavigate(bool main_frame, const wchar_t* url, int frame_id) {
  return FittingText(WideText(url), [&](const std::string& text) {
    return Message()
        .Text("action", "client_before_navigate")
        .Bool("main_frame", main_frame)
        .Text("url", text)
        .Number("frame_id", frame_id)
        .Print();
  });
}

// The URL member is always empty here, but it is still written.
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

// A title full of quotes prints at twice its length, so removing the excess takes only about half
// as many of its characters.
std::string BuildTitleChange(const wchar_t* title, int frame_id) {
  return FittingText(WideText(title), [&](const std::string& text) {
    return Message()
        .Text("action", "client_title_change")
        .Text("title", text)
        .Number("frame_id", frame_id)
        .Print();
  });
}

std::string BuildLeaveCurrentTab(const std::wstring& url, int frame_id) {
  return FittingText(WideToUtf8(url), [&](const std::string& text) {
    return Message()
        .Text("action", "client_leave_current_tab")
        .Text("url", text)
        .Number("frame_id", frame_id)
        .Print();
  });
}

std::string BuildCloseTab(const std::wstring& url, int frame_id) {
  return FittingText(WideToUtf8(url), [&](const std::string& text) {
    return Message()
        .Text("action", "client_close_tab")
        .Text("url", text)
        .Number("frame_id", frame_id)
        .Print();
  });
}
