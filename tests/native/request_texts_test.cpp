// The texts of requests: every string member reaches its record as valid
// UTF-8; long texts kept in the body instead of the parsed tree give the
// same records as a plain parse; a body too large to buffer is read past
// and still answered when its action and session can be read.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "channel/client_messages.h"
#include "channel/native_message.h"
#include "tests/native/recording_delegate.h"
#include "util/utf8.h"

namespace {

// The extension's bad port: a lone byte, a cut-off pair, an encoded
// surrogate, a code point past U+10FFFF and an overlong "/".
const std::string kBad = "\xff\xc3\x28\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf";
const std::string R = "\xef\xbf\xbd";  // U+FFFD
const std::string kClean = R + R + "(" + R + R + R + R + R + R + R + R + R;

// The calls that reading these frames one after the other makes.
std::vector<std::string> CallsOf(const std::string& frames, size_t chunk = 1 << 20) {
  RecordingDelegate delegate;
  MemorySource in(frames, chunk);
  NativeMessage channel(&delegate, &in, nullptr);
  channel.ReadLoop();
  return delegate.calls;
}

struct TextCase {
  const char* name;
  std::string json;  // "@" stands for the text under test
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RequestTexts : public ::testing::TestWithParam<TextCase> {};

std::string With(const std::string& json, const std::string& text) {
  std::string out = json;
  out.replace(out.find('@'), 1, text);
  return out;
}

TEST_P(RequestTexts, InvalidUtf8BecomesReplacementCharacters) {
  for (const std::string& filler : {std::string(), std::string(NativeMessage::kLongText + 10, 'a')}) {
    const std::vector<std::string> calls = CallsOf(Frame(With(GetParam().json, filler + kBad)));
    ASSERT_EQ(calls.size(), 2u) << "the request made no call";
    EXPECT_TRUE(IsValidUtf8(calls[0].data(), calls[0].size())) << calls[0].substr(0, 200);
    EXPECT_NE(calls[0].find(filler + kClean), std::string::npos) << calls[0].substr(0, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStringMember, RequestTexts,
    ::testing::Values(
        TextCase{"CreatePort", R"({"action":"host_create","width":1,"height":1,"port":"@","session_id":1,"title":"t","url":"u"})"},
        TextCase{"CreateUrl", R"({"action":"host_create","width":1,"height":1,"port":"p","session_id":1,"title":"t","url":"@"})"},
        TextCase{"CreateCookie", R"({"action":"host_create","width":1,"height":1,"port":"p","session_id":1,"title":"t","url":"u","cookie":"@"})"},
        TextCase{"CreateTitle", R"({"action":"host_create","width":1,"height":1,"port":"p","session_id":1,"title":"@","url":"u"})"},
        TextCase{"AttachTitle", R"({"action":"host_attach","title":"@","width":1,"height":1,"frame_id":1})"},
        TextCase{"NavigateUrl", R"({"action":"host_navigate","frame_id":1,"url":"@"})"},
        TextCase{"NavigateCookie", R"({"action":"host_navigate","frame_id":1,"url":"u","cookie":"@"})"},
        TextCase{"PingCmd", R"({"action":"host_ping","cmd":"@"})"},
        TextCase{"PingValue", R"({"action":"host_ping","value":"@"})"},
        TextCase{"CheckVersionVersion", R"({"action":"host_check_version","session_id":1,"version":"@"})"},
        TextCase{"UpdateFileContent", R"({"action":"host_update","session_id":1,"file_content":"@","md5":"m","version":"v"})"},
        TextCase{"UpdateMd5", R"({"action":"host_update","session_id":1,"file_content":"QQ==","md5":"@","version":"v"})"},
        TextCase{"UpdateVersion", R"({"action":"host_update","session_id":1,"file_content":"QQ==","md5":"m","version":"@"})"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Bodies with long texts: read from a frame (the long texts stay in the
// body) they make the same calls as parsed whole.
TEST(LongTexts, GiveTheSameRecordsAsAPlainParse) {
  const std::string L(NativeMessage::kLongText, 'Q');
  const std::string bodies[] = {
      R"({"action":"host_update","session_id":1,"file_content":")" + L + R"(","md5":"m","version":"3"})",
      R"({"action":"host_update","session_id":1,"md5":"m","version":"3","file_content":")" + L + R"("})",
      R"(  {"action":"host_create","width":1,"height":2,"port":")" + L + R"(","session_id":4,"title":")" + L +
          "x" + R"(","url":")" + L + "y" + R"(","cookie":"c"} trailing "text)",
      // Escapes are left to the parser, the text inside a nested value too.
      R"({"action":"host_ping","cmd":")" + L + R"(\"\\\/\n\u00e9","value":"v","x":{"y":")" + L + R"("}})",
      // A duplicate member: the first counts.
      R"({"action":"host_ping","CMD":")" + L + R"(","cmd":"second","value":[1,{"a":"}"}],"n":-1.5e3,"t":true})",
      // Invalid text after a long member: nothing.
      R"({"action":"host_ping","cmd":")" + L + R"(","value":})",
      R"({"action":"host_ping","cmd":")" + L,
      R"({"action":"host_ping","cmd":")" + L + R"(",})",
  };
  for (const std::string& body : bodies) {
    RecordingDelegate plain;
    NativeMessage channel(&plain, nullptr, nullptr);
    channel.Dispatch(body.c_str());
    plain.calls.push_back("input closed");
    EXPECT_EQ(CallsOf(Frame(body)), plain.calls) << body.substr(0, 80) << "..." << body.substr(body.size() - 40);
    EXPECT_EQ(CallsOf(Frame(body), 7), plain.calls) << "in reads of 7 bytes";
  }
}

// A frame whose body is made up as it is read: more than the 64 MiB the
// sanitizer's allocator hands out (as a 32-bit process finds no room for
// the largest bodies), `head`, then `fill` up to the length, then `tail`.
class HugeBodySource : public ByteSource {
 public:
  static constexpr size_t kLength = 65u * 1024 * 1024;
  HugeBodySource(std::string head, char fill, std::string tail, std::string after)
      : head_(std::move(head)), fill_(fill), tail_(std::move(tail)), after_(std::move(after)) {
    const uint32_t length = kLength;
    head_.insert(0, reinterpret_cast<const char*>(&length), 4);
  }
  long Read(void* buffer, size_t size) override {
    char* out = static_cast<char*>(buffer);
    size = std::min<size_t>(size, 1 << 16);
    const size_t tail_at = 4 + kLength - tail_.size();
    const size_t total = 4 + kLength + after_.size();
    size_t n = 0;
    for (; n < size && at_ < total; ++n, ++at_) {
      out[n] = at_ < head_.size() ? head_[at_]
               : at_ < tail_at    ? fill_
               : at_ < 4 + kLength ? tail_[at_ - tail_at]
                                   : after_[at_ - 4 - kLength];
    }
    return static_cast<long>(n);
  }

 private:
  std::string head_;
  char fill_;
  std::string tail_;
  std::string after_;
  size_t at_ = 0;
};

struct PastCase {
  const char* name;
  std::string head;  // then a long text of 'T', then the tail
  std::string tail;
  const char* answer;  // null: none; else "session ret"
};

void PrintTo(const PastCase& c, std::ostream* os) { *os << c.name; }

class ReadPast : public ::testing::TestWithParam<PastCase> {};

TEST_P(ReadPast, IsAnsweredWhenActionAndSessionCanBeRead) {
  const PastCase& c = GetParam();
  HugeBodySource in(c.head, 'T', c.tail, Frame(R"({"action":"host_ping","session_id":77})"));
  RecordingDelegate delegate;
  MemorySink out;
  NativeMessage channel(&delegate, &in, &out);
  channel.ReadLoop();
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"ping frame=-1 session=77 cmd= value=", "input closed"}))
      << "the body makes no call, and the next message is read where it begins";
  if (!c.answer) {
    EXPECT_EQ(out.bytes, "");
    return;
  }
  const std::string answer = c.answer;
  const size_t space = answer.find(' ');
  EXPECT_EQ(out.bytes,
            Frame(BuildCommonResponse(std::stoi(answer.substr(0, space)), answer.substr(space + 1))));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ReadPast,
    ::testing::Values(
        PastCase{"CreateSessionFirst", R"({"action":"host_create","session_id":5,"width":1,"height":1,"port":"p","title":")",
                 R"(","url":"u"})", "5 -1"},
        PastCase{"CreateSessionAfterTheTitle", R"( {"width":1,"height":1,"port":"p","ACTION":"Host_Create","title":")",
                 R"(","url":"u","session_id":6.5} trailing)", "6 -1"},
        PastCase{"ActionLast", R"({"session_id":7,"file_content":")", R"(","md5":"m","version":"3","action":"host_update"})",
                 "7 -1"},
        PastCase{"LongMemberWithEscapesAndNesting", R"({"session_id":8,"x":[{"s":"\"]}"},")", R"("],"action":"host_group_policies"})",
                 "8 "},
        PastCase{"UnknownAction", R"({"action":"host_nothing","session_id":9,"x":")", R"("})", "9 unknown"},
        PastCase{"NoSession", R"({"action":"host_create","width":1,"height":1,"port":"p","title":")", R"(","url":"u"})",
                 nullptr},
        PastCase{"NoCommonResponse", R"({"action":"host_attach","width":1,"height":1,"frame_id":1,"title":")",
                 R"("})", nullptr},
        PastCase{"ActionCutOff", R"({"session_id":5,"action":"host_create)", R"("})", nullptr},
        PastCase{"NotAnObject", R"(["host_ping",")", R"("])", nullptr}),
    [](const ::testing::TestParamInfo<PastCase>& info) { return std::string(info.param.name); });

}  // namespace
