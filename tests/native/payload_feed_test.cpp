// A long body read in chunks with a payload sink: the text the feed leaves
// out of the body is exactly the run of whole Base64 groups the sink took,
// and whatever the sink does not hold is back in the body once the text has
// ended, whatever the chunks and wherever the text stops being plain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "channel/member_scanner.h"
#include "channel/payload_feed.h"

namespace {

// Keeps what it takes as text; holds a plain, decodable text it took whole.
class TextSink : public PayloadSink {
 public:
  explicit TextSink(size_t stop_after) : stop_after_(stop_after) {}
  void Take(const char* data, size_t size) override {
    if (!Taking()) return;
    taken_.append(data, size);
  }
  bool Taking() const override { return taken_.size() < stop_after_; }
  bool GiveBack(char* text, size_t size) override {
    ++given_back_;
    if (size % 4 || size > taken_.size()) return false;
    for (size_t i = 0; i < size; ++i)
      if (!std::isalnum(static_cast<unsigned char>(taken_[i])) && taken_[i] != '+' && taken_[i] != '/') return false;
    std::memcpy(text, taken_.data(), size);
    return true;
  }
  void End(const char* text, size_t length, bool as_parsed) override {
    if (Taking() && as_parsed && length == taken_.size() && length % 4 == 0) held_ = text;
  }
  bool Holds(const char* text) const override { return held_ && text == held_; }
  int given_back() const { return given_back_; }

 private:
  const size_t stop_after_;
  std::string taken_;
  const char* held_ = nullptr;
  int given_back_ = 0;
};

struct Sinks {
  TextSink* sink;
  int ended = 0;
};

PayloadSink* Begin(void* context) { return static_cast<Sinks*>(context)->sink; }
void End(void* context) { ++static_cast<Sinks*>(context)->ended; }

std::string Plain(size_t size) {
  const char kAll[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < size; ++i) text += kAll[(i * 7 + i / 64) % 64];
  return text;
}

struct FeedCase {
  const char* name;
  std::string text;  // between the quotes
  size_t stop_after = static_cast<size_t>(-1);  // bytes the sink takes
  bool held;
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class Feeding : public ::testing::TestWithParam<FeedCase> {};

TEST_P(Feeding, LeavesOutOnlyWhatTheSinkGivesBack) {
  const FeedCase& c = GetParam();
  const std::string request = R"({"action":"host_update","file_content":")" + c.text + R"(","md5":"m"})";
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, size_t{4093}, request.size()}) {
    SCOPED_TRACE(chunk);
    TextSink sink(c.stop_after);
    Sinks sinks{&sink};
    std::vector<char> body(request.size() + 1, '\0');
    {
      PayloadFeed feed(Begin, End, &sinks, body.data());
      MemberScanner scanner;
      scanner.Watch("file_content", &feed);
      feed.ReadInChunks();
      for (size_t done = 0; done < request.size(); done += chunk) {
        const std::string piece = request.substr(done, chunk);
        feed.BeginChunk(done);
        scanner.Feed(piece.data(), piece.size());
        feed.KeepChunk(piece.data(), piece.size());
      }
      const size_t begin = request.find(c.text);
      const std::string got(body.data(), request.size());
      if (!c.held) {
        EXPECT_EQ(got, request) << "a text the sink does not hold is back in the body";
      } else {
        EXPECT_TRUE(feed.LeftOut());
        EXPECT_EQ(got.substr(0, begin), request.substr(0, begin));
        EXPECT_EQ(got.substr(begin + c.text.size()), request.substr(begin + c.text.size()));
        // The whole groups before the first byte outside the alphabet.
        const size_t plain = std::min(c.text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
                                      c.text.size());
        const size_t left_out = got.find_first_not_of('\0', begin) - begin;
        EXPECT_EQ(left_out, plain / 4 * 4);
        EXPECT_EQ(got.substr(begin + left_out, c.text.size() - left_out), c.text.substr(left_out));
        ASSERT_TRUE(feed.GiveBack());
        EXPECT_EQ(std::string(body.data(), request.size()), request);
      }
      EXPECT_FALSE(feed.Lost());
    }
    EXPECT_EQ(sinks.ended, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Feeding,
    ::testing::Values(FeedCase{"Plain", Plain(4000), static_cast<size_t>(-1), true},
                      FeedCase{"TwoPaddingCharacters", Plain(3998) + "==", static_cast<size_t>(-1), true},
                      FeedCase{"OnePaddingCharacter", Plain(3999) + "=", static_cast<size_t>(-1), true},
                      FeedCase{"PaddingInTheMiddle", Plain(2002) + "==" + Plain(1996), static_cast<size_t>(-1), true},
                      FeedCase{"OutsideTheAlphabetInTheMiddle", Plain(2001) + "!" + Plain(1998),
                               static_cast<size_t>(-1), true},
                      FeedCase{"AnEscapeNearTheEnd", Plain(3990) + "\\/" + Plain(8), static_cast<size_t>(-1), false},
                      FeedCase{"AByteAboveAsciiNearTheEnd", Plain(3990) + "\xc3\xa9" + Plain(8),
                               static_cast<size_t>(-1), false},
                      FeedCase{"ALengthThatDoesNotDecode", Plain(3999), static_cast<size_t>(-1), false},
                      FeedCase{"TheSinkStopsTaking", Plain(4000), 2501, false}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

}  // namespace
