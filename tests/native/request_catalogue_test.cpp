// Every host request: which members it needs, their types and defaults, and
// the delegate call it becomes. Malformed requests make no call.
#include <gtest/gtest.h>

#include <new>

#include "channel/client_messages.h"
#include "channel/native_message.h"
#include "tests/native/recording_delegate.h"

namespace {

// Feeds JSON requests to a channel through Dispatch and compares the delegate call that results,
// or its absence. The catalogue tables pair a request with the line RecordingDelegate writes for
// it, and one parameterised test runs them with a fresh delegate, sink and channel. The Dispatch
// tests after them cover text beyond the JSON, a delegate that throws for want of memory, and a
// channel without a delegate. No input stream is needed, because the body is handed over directly.
struct RequestCase {
  const char* json;
  const char* call;  // null: dropped
};

class RequestCatalogue : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestCatalogue, BecomesThisCall) {
  RecordingDelegate delegate;
  MemorySink out;
  NativeMessage channel(&delegate, nullptr, &out);
  channel.Dispatch(GetParam().json);
  if (GetParam().call) {
    // Stops the test here when the count is wrong, since the next line indexes the first call.
    ASSERT_EQ(delegate.calls.size(), 1u) << GetParam().json;
    EXPECT_EQ(delegate.calls[0], GetParam().call);
  } else {
    // The streamed text is evaluated only when the check fails, and then there is a first call to
    // show.
    EXPECT_TRUE(delegate.calls.empty()) << delegate.calls[0];
  }
  EXPECT_TRUE(out.bytes.empty()) << "a known action never gets the error reply";
}

// Holds members without braces, to be joined with the neighbouring string literals. Cases add the
// opening brace before it and the remaining members, starting with a comma, after it. Its
// session_id of 4 is also the one expected in the out-of-memory replies below.
#define CREATE_BASE R"("action":"host_create","port":"p1","session_id":4,"title":"t","url":"http://a/")"
// Width and height are required numbers, and their fractions are cut towards zero: 800.9 becomes
// 800 and -600.9 becomes -600. Wrongly typed optional members fall back to their defaults, so a
// banner of 0 still means true. An empty port or a missing title drops the request. The last case
// shows that member names and the action match without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Create, RequestCatalogue,
    ::testing::Values(
        RequestCase{"{" CREATE_BASE R"(,"width":800,"height":600})",
                    "create port=p1 url=http://a/ cookie= title=t session=4 size=800x600 banner=true f12=true"},
        RequestCase{"{" CREATE_BASE R"(,"width":800,"height":600,"cookie":"a=1","banner":false,"f12":false})",
                    "create port=p1 url=http://a/ cookie=a=1 title=t session=4 size=800x600 banner=false f12=false"},
        RequestCase{"{" CREATE_BASE R"(,"width":800,"height":600,"banner":0,"f12":"no","cookie":5})",
                    "create port=p1 url=http://a/ cookie= title=t session=4 size=800x600 banner=true f12=true"},
        RequestCase{"{" CREATE_BASE R"(,"width":800.9,"height":-600.9})",
                    "create port=p1 url=http://a/ cookie= title=t session=4 size=800x-600 banner=true f12=true"},
        RequestCase{"{" CREATE_BASE R"(,"width":800})", nullptr},
        RequestCase{"{" CREATE_BASE R"(,"width":800,"height":"600"})", nullptr},
        RequestCase{R"({"action":"host_create","port":"","session_id":4,"title":"t","url":"u","width":1,"height":1})",
                    nullptr},
        RequestCase{R"({"action":"host_create","port":"p","session_id":4,"url":"u","width":1,"height":1})", nullptr},
        RequestCase{R"({"ACTION":"HOST_CREATE","Port":"p","SESSION_ID":4,"Title":"t","URL":"u","Width":1,"HEIGHT":2})",
                    "create port=p url=u cookie= title=t session=4 size=1x2 banner=true f12=true"}));

// The status is a number turned into a boolean: 2 gives true and 0 false, while a JSON true is the
// wrong type and drops the request. A frame_id of 3.9 becomes 3, but "2" in quotes is not
// converted. A cookie of the wrong type becomes empty without losing the navigation.
INSTANTIATE_TEST_SUITE_P(
    Frames, RequestCatalogue,
    ::testing::Values(
        RequestCase{R"({"action":"host_attach","title":"Blätter","width":10,"height":20,"frame_id":3})",
                    "attach title=Blätter size=10x20 frame=3"},
        RequestCase{R"({"action":"host_attach","width":10,"height":20,"frame_id":3})", nullptr},
        RequestCase{R"({"action":"host_detach","frame_id":3.9})", "detach frame=3"},
        RequestCase{R"({"action":"host_detach"})", nullptr},
        RequestCase{R"({"action":"host_activate","frame_id":1,"status":2})", "activate frame=1 status=true"},
        RequestCase{R"({"action":"host_activate","frame_id":1,"status":0})", "activate frame=1 status=false"},
        RequestCase{R"({"action":"host_activate","frame_id":1,"status":true})", nullptr},
        RequestCase{R"({"action":"host_navigate","frame_id":1,"url":"http://x/","cookie":"c=1"})",
                    "navigate frame=1 url=http://x/ cookie=c=1"},
        RequestCase{R"({"action":"host_navigate","frame_id":1,"url":"http://x/","cookie":7})",
                    "navigate frame=1 url=http://x/ cookie="},
        RequestCase{R"({"action":"host_navigate","frame_id":1})", nullptr},
        RequestCase{R"({"action":"host_resize","frame_id":1,"width":5,"height":6})", "resize frame=1 size=5x6"},
        RequestCase{R"({"action":"host_resize","frame_id":1,"width":5})", nullptr},
        RequestCase{R"({"action":"host_back","frame_id":2})", "back frame=2"},
        RequestCase{R"({"action":"host_forward","frame_id":2})", "forward frame=2"},
        RequestCase{R"({"action":"host_reload","frame_id":2})", "reload frame=2"},
        RequestCase{R"({"action":"host_focus","frame_id":2})", "focus frame=2"},
        RequestCase{R"({"action":"host_print","frame_id":2})", "print frame=2"},
        RequestCase{R"({"action":"host_print","frame_id":"2"})", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    FrameLess, RequestCatalogue,
    ::testing::Values(
        RequestCase{R"({"action":"host_set_emulation","session_id":1,"mode":11001})",
                    "emulation frame=-1 session=1 mode=11001"},
        RequestCase{R"({"action":"host_set_emulation","session_id":1})", nullptr},
        RequestCase{R"({"action":"host_ping"})", "ping frame=-1 session=-1 cmd= value="},
        RequestCase{R"({"action":"host_ping","frame_id":2,"session_id":3,"cmd":"c","value":"v"})",
                    "ping frame=2 session=3 cmd=c value=v"},
        RequestCase{R"({"action":"host_close","frame_id":2})", nullptr},
        RequestCase{R"({"action":"host_close","frame_id":2,"session_id":9})", "close frame=2 session=9"},
        RequestCase{R"({"action":"host_close","session_id":9})", "close frame=-1 session=9"},
        RequestCase{R"({"action":"host_check_version","session_id":1,"version":"2.23"})",
                    "check_version frame=-1 session=1 version=2.23"},
        RequestCase{R"({"action":"host_check_version","session_id":1})", nullptr},
        RequestCase{R"({"action":"host_update","session_id":1,"file_content":"QQ==","md5":"m","version":"3"})",
                    "update frame=-1 session=1 content=QQ== version=3 md5=m"},
        RequestCase{R"({"action":"host_update","session_id":1,"file_content":"QQ==","version":"3"})", nullptr},
        RequestCase{R"({"action":"host_ie_options"})", "ie_options frame=-1 session=-1"},
        RequestCase{R"({"action":"host_group_policies","session_id":5})", "group_policies frame=-1 session=5 part=-1"},
        RequestCase{R"({"action":"host_group_policies","session_id":5,"part":2})",
                    "group_policies frame=-1 session=5 part=2"},
        RequestCase{R"({"action":"host_document_mode","session_id":4,"mode":8888})",
                    "document_mode frame=-1 session=4 mode=8888"},
        RequestCase{R"({"action":"host_document_mode","session_id":4})", nullptr},
        RequestCase{R"({"action":"host_document_mode","mode":8888})", nullptr},
        RequestCase{R"({"action":"host_site_list_file","session_id":2})", "site_list_file frame=-1 session=2 offset=0"},
        RequestCase{R"({"action":"host_site_list_file","session_id":2,"offset":524288})",
                    "site_list_file frame=-1 session=2 offset=524288"},
        RequestCase{R"({"action":"host_site_list_file","offset":1})", nullptr},
        RequestCase{R"({"action":"host_site_list_file","session_id":2,"offset":"C:\x"})", nullptr}));

TEST(Dispatch, BodyIsReadUpToTheFirstNulAndTrailingTextIgnored) {
  RecordingDelegate delegate;
  NativeMessage channel(&delegate, nullptr, nullptr);
  EXPECT_TRUE(channel.Dispatch(R"(  {"action":"host_ping","session_id":1} trailing {"x")"));
  // The array holds two requests with a zero byte between them. The second would add a back call,
  // so the expected list of two pings shows that reading stopped at the zero.
  const char with_nul[] = "{\"action\":\"host_ping\",\"session_id\":2}\0{\"action\":\"host_back\"}";
  EXPECT_TRUE(channel.Dispatch(with_nul));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"ping frame=-1 session=1 cmd= value=",
                                                      "ping frame=-1 session=2 cmd= value="}));
}

// A delegate whose work finds no memory: the request is dropped, an
// answered request is answered with its failure text unless its answer
// already went out, and the channel goes on.
class OutOfMemoryDelegate : public RecordingDelegate {
 public:
  NativeMessage* channel = nullptr;
  bool answer_first = false;
  int OnHostCreate(const CreateParams& p) override { return Fail(p.session_id); }
  int OnHostPing(const PingParams& p) override { return Fail(p.session_id); }
  int OnHostGroupPolicies(int, int s, int) override { return Fail(s); }
  int OnHostBack(int) override { return Fail(-1); }

 private:
  int Fail(int session_id) {
    // The answer goes out before the exception, which imitates work that fails after replying.
    if (answer_first) channel->WriteReply(session_id, "done");
    throw std::bad_alloc();
  }
};

TEST(Dispatch, RequestsThatRunOutOfMemoryAreDroppedAndStillAnswered) {
  struct {
    const char* json;
    bool answer_first;
    const char* ret;  // null: nothing written
  } cases[] = {
      {"{" CREATE_BASE R"(,"width":1,"height":1})", false, "-1"},
      {R"({"action":"host_ping","session_id":4})", false, "-1"},
      {R"({"action":"host_group_policies","session_id":4})", false, ""},
      {R"({"action":"host_ping","session_id":4})", true, "done"},
      {R"({"action":"host_back","frame_id":4})", false, nullptr},
  };
  for (const auto& c : cases) {
    // Fresh objects per case keep an earlier reply, and the channel's record of it, out of the
    // next one.
    OutOfMemoryDelegate delegate;
    delegate.answer_first = c.answer_first;
    MemorySink out;
    NativeMessage channel(&delegate, nullptr, &out);
    delegate.channel = &channel;
    // The result is true although the work failed: it does not tell whether the request was
    // carried out.
    EXPECT_TRUE(channel.Dispatch(c.json)) << c.json;
    if (!c.ret) {
      EXPECT_TRUE(out.bytes.empty()) << c.json;
      continue;
    }
    ASSERT_GT(out.bytes.size(), 4u) << c.json;
    // Skips the four-byte length in front of the body. A second reply would remain in this string,
    // so the comparison below also proves that one reply was written.
    const std::string body = out.bytes.substr(4);
    EXPECT_EQ(body, BuildCommonResponse(4, c.ret)) << c.json;
  }
}

// With neither a delegate nor a sink, Dispatch still tells a known action from an unknown one:
// true for host_ping, false for host_nothing.
TEST(Dispatch, NullDelegateParsesAndDrops) {
  NativeMessage channel(nullptr, nullptr, nullptr);
  EXPECT_TRUE(channel.Dispatch(R"({"action":"host_ping"})"));
  EXPECT_FALSE(channel.Dispatch(R"({"action":"host_nothing"})"));
}

}  // namespace
