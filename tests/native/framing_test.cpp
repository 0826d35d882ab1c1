// Framing of the channel where a pipe cannot show it: reads split at any
// byte, and writers on several threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "channel/client_messages.h"
#include "channel/native_message.h"
#include "tests/native/recording_delegate.h"

namespace {

std::vector<std::string> Unframe(const std::string& bytes, size_t* leftover) {
  std::vector<std::string> bodies;
  size_t at = 0;
  while (bytes.size() - at >= 4) {
    uint32_t n;
    std::memcpy(&n, bytes.data() + at, 4);
    if (bytes.size() - at - 4 < n) break;
    bodies.push_back(bytes.substr(at + 4, n));
    at += 4 + n;
  }
  *leftover = bytes.size() - at;
  return bodies;
}

TEST(ReadLoop, FramesSplitIntoSingleByteReadsArriveWhole) {
  RecordingDelegate delegate;
  MemorySource in(Frame(R"({"action":"host_ping","session_id":1})") +
                      Frame(R"({"action":"host_back","frame_id":2})"),
                  1);
  NativeMessage channel(&delegate, &in, nullptr);
  channel.ReadLoop();
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"ping frame=-1 session=1 cmd= value=",
                                                      "back frame=2", "input closed"}));
}

TEST(ReadLoop, EndsOnBadLengthsAndShortBodies) {
  const std::string ping = Frame(R"({"action":"host_ping"})");
  const std::string endings[] = {
      std::string("\0\0\0\0", 4),                    // zero length
      std::string("\xff\xff\xff\xff", 4),            // negative length
      std::string("\xff\xff\xff\x7f", 4),            // a length no buffer can hold
      std::string("\x10\0\0\0{\"a", 7),              // body cut short
      std::string("\x01\0", 2),                      // header cut short
  };
  for (const std::string& ending : endings) {
    RecordingDelegate delegate;
    MemorySource in(ping + ending + ping);
    MemorySink out;
    NativeMessage channel(&delegate, &in, &out);
    channel.ReadLoop();
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"ping frame=-1 session=-1 cmd= value=", "input closed"}));
  }
}

// The sanitizer's allocator refuses anything over 64 MiB in this test run
// (as a 32-bit process finds no room for a large body): the body is read
// past and the next request is read where it begins.
constexpr uint32_t kLength = 100u * 1024 * 1024;

TEST(ReadLoop, ABodyWithoutMemoryIsReadPast) {
  // A 100 MiB body made up as it is read: a frame inside it, then spaces.
  class LargeBodySource : public ByteSource {
   public:
    explicit LargeBodySource(std::string after) : after_(std::move(after)) {
      head_.assign(4, '\0');
      std::memcpy(&head_[0], &kLength, 4);
      head_ += Frame(R"({"action":"host_back","frame_id":9})");  // never read as a request
    }
    long Read(void* buffer, size_t size) override {
      char* out = static_cast<char*>(buffer);
      size = std::min<size_t>(size, 1 << 16);
      size_t n = 0;
      for (; n < size && at_ < 4 + kLength + after_.size(); ++n, ++at_) {
        out[n] = at_ < head_.size() ? head_[at_] : at_ < 4 + kLength ? ' ' : after_[at_ - 4 - kLength];
      }
      return static_cast<long>(n);
    }

   private:
    std::string head_;
    std::string after_;
    size_t at_ = 0;
  } in(Frame(R"({"action":"host_ping","session_id":1})"));
  RecordingDelegate delegate;
  NativeMessage channel(&delegate, &in, nullptr);
  channel.ReadLoop();
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"ping frame=-1 session=1 cmd= value=", "input closed"}));
}

TEST(ReadLoop, StopFlagEndsWithoutNotification) {
  struct Stopper : RecordingDelegate {
    NativeMessage* channel = nullptr;
    int OnHostPing(const PingParams& p) override {
      channel->SetStop();
      return RecordingDelegate::OnHostPing(p);
    }
  } delegate;
  MemorySource in(Frame(R"({"action":"host_ping"})") + Frame(R"({"action":"host_back","frame_id":1})"));
  NativeMessage channel(&delegate, &in, nullptr);
  delegate.channel = &channel;
  channel.ReadLoop();
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"ping frame=-1 session=-1 cmd= value="}));
}

TEST(Write, ConcurrentWritersNeverInterleave) {
  // A sink that hands each write over in small pieces with a yield between,
  // so that unlocked writers would mix their bytes.
  class SlowSink : public ByteSink {
   public:
    std::string bytes;
    void Write(const void* data, size_t size) override {
      const char* p = static_cast<const char*>(data);
      for (size_t i = 0; i < size; i += 7) {
        {
          std::lock_guard<std::mutex> hold(lock_);
          bytes.append(p + i, std::min<size_t>(7, size - i));
        }
        std::this_thread::yield();
      }
    }
    void Flush() override {}

   private:
    std::mutex lock_;
  } sink;
  NativeMessage channel(nullptr, nullptr, &sink);
  auto writer = [&](int session) {
    for (int i = 0; i < 200; ++i) channel.Write(BuildCommonResponse(session, std::string(50 + i, 'x')));
  };
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  size_t leftover = 0;
  std::vector<std::string> bodies = Unframe(sink.bytes, &leftover);
  EXPECT_EQ(leftover, 0u);
  ASSERT_EQ(bodies.size(), 400u);
  for (const std::string& body : bodies) {
    EXPECT_EQ(body.find("client_common_response"), 14u) << body;
  }
}

TEST(Write, BodiesOverOneMebibyteAreDropped) {
  MemorySink sink;
  NativeMessage channel(nullptr, nullptr, &sink);
  channel.Write(std::string(NativeMessage::kMaxOutgoing + 1, 'x'));
  EXPECT_TRUE(sink.bytes.empty());
  channel.Write(std::string(NativeMessage::kMaxOutgoing, 'x'));
  EXPECT_EQ(sink.bytes.size(), NativeMessage::kMaxOutgoing + 4);
}

}  // namespace
