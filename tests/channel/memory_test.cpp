// The host when memory runs short: requests too large for the 32-bit
// process are dropped one by one and the host goes on serving every open
// frame. Each test runs one host, and the bodies are streamed from a small
// buffer, so the test program itself stays small.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host_client/host_process.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

class LowMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(QuillentExePath(), L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"));
  }
  void TearDown() override {
    if (!ended_) host_.Kill();
  }

  // One frame: its 4-byte length, then `head`, `count` bytes of `fill`,
  // `tail`. A `length` other than 0 is announced in place of the real one.
  bool SendStreamed(const std::string& head, size_t count, char fill, const std::string& tail,
                    uint32_t length = 0) {
    if (!length) length = static_cast<uint32_t>(head.size() + count + tail.size());
    if (!host_.SendRaw(&length, 4) || !host_.SendRaw(head.data(), head.size())) return false;
    const std::string block(4 * kMiB, fill);
    for (size_t left = count; left > 0;) {
      size_t piece = left < block.size() ? left : block.size();
      if (!host_.SendRaw(block.data(), piece)) return false;
      left -= piece;
    }
    return host_.SendRaw(tail.data(), tail.size());
  }

  // One frame: `head`, `count` times `unit`, `tail`.
  bool SendRepeated(const std::string& head, const std::string& unit, size_t count, const std::string& tail) {
    const uint32_t length = static_cast<uint32_t>(head.size() + unit.size() * count + tail.size());
    if (!host_.SendRaw(&length, 4) || !host_.SendRaw(head.data(), head.size())) return false;
    std::string block;
    for (size_t n = 0; n < kMiB / unit.size(); ++n) block += unit;
    const size_t per_block = kMiB / unit.size();
    for (size_t left = count; left > 0;) {
      const size_t units = left < per_block ? left : per_block;
      if (!host_.SendRaw(block.data(), units * unit.size())) return false;
      left -= units;
    }
    return host_.SendRaw(tail.data(), tail.size());
  }

  // The next client_common_response, passing over the events of the pages
  // (Wine's control reports its navigations to about:blank).
  bool ReceiveReply(std::string* reply, DWORD timeout_ms = 60000) {
    while (host_.Receive(reply, timeout_ms)) {
      if (JsonMember(*reply, "action") == "client_common_response") return true;
    }
    return false;
  }

  // The host still reads and answers: a ping comes back with its session.
  void ExpectAnswersPing(int session, DWORD timeout_ms = 60000) {
    ASSERT_TRUE(host_.Send("{\"action\":\"host_ping\",\"session_id\":" + std::to_string(session) + "}"));
    std::string reply;
    ASSERT_TRUE(ReceiveReply(&reply, timeout_ms)) << "no answer to ping " << session << ": the host is gone";
    EXPECT_EQ(JsonMember(reply, "session_id"), std::to_string(session)) << reply.substr(0, 200);
  }

  int Create(int session) {
    host_.Send("{\"action\":\"host_create\",\"width\":300,\"height\":200,\"port\":\"p\",\"session_id\":" +
               std::to_string(session) + ",\"title\":\"t\",\"url\":\"about:blank\",\"banner\":false}");
    std::string reply;
    if (!ReceiveReply(&reply, 30000)) return -1;
    return std::stoi(JsonMember(reply, "ret"));
  }

  // The end of input ends the host, with code 1.
  void CloseInputAndExpectExit() {
    host_.CloseInput();
    DWORD code = 0;
    ASSERT_TRUE(host_.Wait(30000, &code)) << "the host did not end when its input closed";
    ended_ = true;
    EXPECT_EQ(code, 1u);
  }

  // Closes frames 1..count; the last close ends the process with code 1.
  void CloseFramesAndExpectExit(int count) {
    for (int id = 1; id <= count; ++id)
      host_.Send("{\"action\":\"host_close\",\"frame_id\":" + std::to_string(id) + ",\"session_id\":1}");
    DWORD code = 0;
    ASSERT_TRUE(host_.Wait(60000, &code)) << "the host did not end after its last frame was closed";
    ended_ = true;
    EXPECT_EQ(code, 1u);
  }

  HostProcess host_;
  bool ended_ = false;
};

// No buffer of 2 GiB exists in a 32-bit process: the body is read past and
// the next message is where it begins.
TEST_F(LowMemory, ABodyNoBufferCanHoldIsReadPast) {
  ExpectAnswersPing(1);
  const uint32_t length = 0x7FFFFFFF;
  ASSERT_TRUE(SendStreamed("", length, ' ', "", length));
  ExpectAnswersPing(2);
  EXPECT_TRUE(host_.NothingWithin(200)) << "the dropped body is not answered";
  host_.CloseInput();
  DWORD code = 0;
  ASSERT_TRUE(host_.Wait(30000, &code)) << "the host did not end when its input closed";
  ended_ = true;
}

// A request whose body no buffer can hold is still answered, as one that
// ran out of memory, when its action and session can be read: here the
// session comes after the 2 GiB title, so only reading past finds it.
TEST_F(LowMemory, ABodyNoBufferCanHoldIsAnsweredFromItsShortMembers) {
  ExpectAnswersPing(1);
  const uint32_t length = 0x7FFFFFFF;
  const std::string head =
      "{\"action\":\"host_create\",\"width\":300,\"height\":200,\"port\":\"p\",\"url\":\"about:blank\",\"title\":\"";
  const std::string tail = "\",\"session_id\":41}";
  ASSERT_TRUE(SendStreamed(head, length - head.size() - tail.size(), 'T', tail, length));
  std::string reply;
  ASSERT_TRUE(ReceiveReply(&reply, 20000)) << "no answer to the create read past, or the host is gone";
  EXPECT_EQ(JsonMember(reply, "session_id"), "41") << reply.substr(0, 300);
  EXPECT_EQ(JsonMember(reply, "ret"), "-1") << "no frame was made";
  ExpectAnswersPing(2);
  CloseInputAndExpectExit();
}

// A body that is held whole but whose parsed tree finds no memory (50
// million tiny members, some 2 GiB of items) is answered from its short
// members, as one read past is; the next request is answered too.
TEST_F(LowMemory, ABodyHeldButTooLargeToParseIsAnsweredFromItsShortMembers) {
  ExpectAnswersPing(1);
  ASSERT_TRUE(SendRepeated("{\"action\":\"host_ping\",\"session_id\":42", ",\"a\":0", 50 * 1000 * 1000, "}"));
  std::string reply;
  ASSERT_TRUE(ReceiveReply(&reply, 60000)) << "no answer to the ping whose tree found no memory";
  EXPECT_EQ(JsonMember(reply, "session_id"), "42") << reply.substr(0, 300);
  EXPECT_EQ(JsonMember(reply, "ret"), "-1");
  ExpectAnswersPing(2);
  CloseInputAndExpectExit();
}

// Each frame keeps only what it needs of its create request: two dozen
// creates with a 60 MiB title (far more than the address space if each
// frame kept a copy) all become frames.
TEST_F(LowMemory, FramesDoNotKeepTheirCreateTexts) {
  const int kFrames = 24;
  for (int n = 1; n <= kFrames; ++n) {
    const std::string head = "{\"action\":\"host_create\",\"width\":300,\"height\":200,\"port\":\"p\",\"session_id\":" +
                             std::to_string(n) + ",\"url\":\"about:blank\",\"banner\":false,\"title\":\"";
    ASSERT_TRUE(SendStreamed(head, 60 * kMiB, 'T', "\"}")) << "create " << n << ": the host stopped reading";
    std::string reply;
    ASSERT_TRUE(ReceiveReply(&reply)) << "no reply to create " << n << ": the host is gone";
    EXPECT_EQ(JsonMember(reply, "session_id"), std::to_string(n)) << reply.substr(0, 300);
    EXPECT_EQ(JsonMember(reply, "ret"), std::to_string(n));
  }
  ExpectAnswersPing(100);
  CloseFramesAndExpectExit(kFrames);
}

// Requests whose handling finds no memory part-way are dropped, one by one;
// the frames that are open stay and the host answers on.
TEST_F(LowMemory, RequestsThatFindNoMemoryAreDroppedAndTheHostGoesOn) {
  ASSERT_EQ(Create(1), 1);
  // 500 MiB of URL: parsed, and then in UTF-16 twice over, it needs more
  // than the 2 GiB the process has.
  const std::string navigate = "{\"action\":\"host_navigate\",\"frame_id\":1,\"url\":\"http://big.test/";
  ASSERT_TRUE(SendStreamed(navigate, 500 * kMiB, 'u', "\"}"));
  ExpectAnswersPing(2);
  // A create whose first page cannot be opened is answered all the same.
  const std::string create =
      "{\"action\":\"host_create\",\"width\":300,\"height\":200,\"port\":\"p\",\"session_id\":3,"
      "\"title\":\"t\",\"banner\":false,\"url\":\"http://big.test/";
  ASSERT_TRUE(SendStreamed(create, 500 * kMiB, 'u', "\"}"));
  std::string reply;
  ASSERT_TRUE(ReceiveReply(&reply)) << "no reply to the create: the host is gone";
  EXPECT_EQ(JsonMember(reply, "session_id"), "3");
  EXPECT_EQ(JsonMember(reply, "ret"), "2");
  ExpectAnswersPing(4);
  ASSERT_EQ(Create(5), 3) << "frames are still made";
  CloseFramesAndExpectExit(3);
}

}  // namespace
