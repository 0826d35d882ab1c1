// The native-messaging host as the browser sees it: the real quillent.exe,
// started with an extension origin, spoken to over its pipes.
#include <gtest/gtest.h>

#include <cstdint>

#include "tools/host_client/host_process.h"

namespace {

class HostSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(QuillentExePath(), L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"));
  }

  std::string Reply() {
    std::string body;
    EXPECT_TRUE(host_.Receive(&body)) << "no reply";
    return body;
  }

  // The process ends by itself, with the extension-mode exit code.
  void ExpectEndsWithCode1() {
    DWORD code = 0;
    ASSERT_TRUE(host_.Wait(20000, &code)) << "host did not end";
    EXPECT_EQ(code, 1u);
  }

  void SendLength(int32_t length) { host_.SendRaw(&length, 4); }

  HostProcess host_;
};

TEST_F(HostSession, CommonResponseBytesAreCJsonFormattedPrint) {
  host_.Send(R"({"action":"host_ping","session_id":42})");
  EXPECT_EQ(Reply(),
            "{\n\t\"action\":\t\"client_common_response\",\n\t\"session_id\":\t42,\n\t\"ret\":\t\"-1\",\n"
            "\t\"version\":\t\"2.22.0.0\"\n}");
}

TEST_F(HostSession, NamesAreCaseInsensitiveAndBadBodiesAreSkipped) {
  host_.Send(R"({"Action":"HOST_PING","session_id":1})");
  EXPECT_EQ(JsonMember(Reply(), "session_id"), "1");
  // Dropped silently, and reading goes on.
  host_.Send("this is not json");
  host_.Send(R"({"action":12,"session_id":2})");
  host_.Send(R"({"session_id":3})");
  host_.Send(std::string("{\"action\":\"host_ping\",\"session_id\":4}\0{\"x", 41));
  host_.Send(R"({"action":"host_ping","session_id":5} and then some)");
  EXPECT_EQ(JsonMember(Reply(), "session_id"), "4");
  EXPECT_EQ(JsonMember(Reply(), "session_id"), "5");
  EXPECT_TRUE(host_.NothingWithin(300));
}

TEST_F(HostSession, UnknownActionsAreAnswered) {
  host_.Send(R"({"action":"host_teleport","session_id":7})");
  std::string reply = Reply();
  EXPECT_EQ(JsonMember(reply, "ret"), "unknown");
  EXPECT_EQ(JsonMember(reply, "session_id"), "7");
  host_.Send(R"({"action":"client_whatever"})");
  reply = Reply();
  EXPECT_EQ(JsonMember(reply, "ret"), "unknown");
  EXPECT_EQ(JsonMember(reply, "session_id"), "-1");
}

TEST_F(HostSession, VersionCheck) {
  struct {
    const char* version;
    const char* ret;
  } cases[] = {{"2.22.0.0", ""}, {"2.21.9.9", "update"}, {"2.23", "update"}, {"2.22", ""}, {"junk", "update"}};
  int session = 100;
  for (const auto& c : cases) {
    host_.Send(std::string(R"({"action":"host_check_version","session_id":)") + std::to_string(session) +
               R"(,"version":")" + c.version + R"("})");
    std::string reply = Reply();
    EXPECT_EQ(JsonMember(reply, "session_id"), std::to_string(session)) << c.version;
    EXPECT_EQ(JsonMember(reply, "ret"), c.ret) << c.version;
    ++session;
  }
}

// (host_set_emulation answers the same; it is tested with the settings it
// writes, which this shared prefix must not keep.)
// host_ie_options starts the system's Internet Options, which in this prefix
// would stay open (holding the test's output) after the test: it is tested
// with a stand-in rundll32 in tests/devtools.
TEST_F(HostSession, FrameLessRequestsAnswerMinusOne) {
  const char* requests[] = {
      R"({"action":"host_update","session_id":3,"file_content":"!!!","md5":"00","version":"1.0.0.0"})",
  };
  for (const char* request : requests) {
    host_.Send(request);
    EXPECT_EQ(JsonMember(Reply(), "ret"), "-1") << request;
  }
}

TEST_F(HostSession, RequestsForUnknownFramesWriteNothing) {
  host_.Send(R"({"action":"host_close","frame_id":7,"session_id":1})");
  host_.Send(R"({"action":"host_back","frame_id":7})");
  host_.Send(R"({"action":"host_attach","frame_id":7,"title":"x","width":1,"height":1})");
  EXPECT_TRUE(host_.NothingWithin(500));
  // Still reading: a ping is answered.
  host_.Send(R"({"action":"host_ping","session_id":9})");
  EXPECT_EQ(JsonMember(Reply(), "session_id"), "9");
}

TEST_F(HostSession, ClosingThePipeEndsTheProcess) {
  host_.CloseInput();
  ExpectEndsWithCode1();
}

struct Ending {
  const char* name;
  int32_t length;
};

class HostEnding : public HostSession, public ::testing::WithParamInterface<Ending> {};

TEST_P(HostEnding, LengthEndsInputLikeAClosedPipe) {
  host_.Send(R"({"action":"host_ping","session_id":1})");
  Reply();
  SendLength(GetParam().length);
  // Whatever follows is never read.
  host_.Send(R"({"action":"host_ping","session_id":2})");
  ExpectEndsWithCode1();
  EXPECT_TRUE(host_.NothingWithin(100));
}

INSTANTIATE_TEST_SUITE_P(Lengths, HostEnding,
                         ::testing::Values(Ending{"zero", 0}, Ending{"negative", INT32_MIN},
                                           Ending{"minus_one", -1}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return info.param.name; });

}  // namespace
