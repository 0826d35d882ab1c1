// Texts of requests that are not UTF-8, through the real host with the fake
// engine inside: what the host writes back, and what it hands the engine,
// is valid UTF-8, each byte that began no character a U+FFFD.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/iehost/fake_host.h"

namespace {

// A lone byte, a cut-off pair, an encoded surrogate, a code point past
// U+10FFFF and an overlong "/".
const std::string kBad = "\xff\xc3\x28\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf";
const std::string R = "\xef\xbf\xbd";  // U+FFFD
const std::string kClean = R + R + "(" + R + R + R + R + R + R + R + R + R;

constexpr const char* kSuggestTab = "0x80000";

struct TextCase {
  const char* name;
  CreateRequest create;
  // Sent after the create, when not empty.
  std::string request;
  // What the host made of the text: read off what it wrote or did.
  std::string (*observe)(FakeHost* h);
  std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

CreateRequest WithPort(const std::string& port) {
  CreateRequest r;
  r.port = port;
  return r;
}

CreateRequest WithUrlAndCookie(const std::string& url, const std::string& cookie) {
  CreateRequest r;
  r.url = url;
  r.cookie = cookie;
  return r;
}

std::string PortOfNewWindow(FakeHost* h) {
  h->fake.Command({"new_window", "1", "http://b.test/w", "", "http://example.test/start", "", kSuggestTab, "0"});
  return Member(h->NextAction("client_new_window"), "port");
}

std::string PortOfNewTab(FakeHost* h) {
  h->fake.Command({"fail_next_create"});
  h->fake.Command({"new_window", "1", "http://b.test/t", "", "http://example.test/start", "", kSuggestTab, "1"});
  return Member(h->NextAction("client_new_tab"), "port");
}

// The last page the engine was told to open, and the cookies it had then.
std::string LastNavigation(FakeHost* h) {
  h->Sync();
  std::vector<FakeRecord> navigations = h->fake.Records(1, "navigate");
  return navigations.empty() ? "(no navigation)" : navigations.back().Field(0) + " " + navigations.back().Field(1);
}

class BadTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(BadTexts, ComeOutAsValidUtf8) {
  const TextCase& c = GetParam();
  FakeHost h;
  ASSERT_TRUE(h.Start());
  ASSERT_EQ(h.Create(c.create), 1);
  if (!c.request.empty()) {
    ASSERT_TRUE(h.Send(c.request));
  }
  EXPECT_EQ(c.observe(&h), c.expected);
  // Whatever frames the case made, closing the input ends the host.
}

INSTANTIATE_TEST_SUITE_P(
    Members, BadTexts,
    ::testing::Values(
        TextCase{"CreatePortInNewWindow", WithPort("p" + kBad), "", PortOfNewWindow, "p" + kClean},
        TextCase{"CreatePortInNewTab", WithPort("p" + kBad), "", PortOfNewTab, "p" + kClean},
        TextCase{"CreateUrlAndCookie", WithUrlAndCookie("http://a.test/" + kBad, "k=" + kBad), "", LastNavigation,
                 "http://a.test/" + kClean + " k=" + kClean},
        TextCase{"NavigateUrlAndCookie", CreateRequest(),
                 "{\"action\":\"host_navigate\",\"frame_id\":1,\"url\":\"http://n.test/" + kBad +
                     "\",\"cookie\":\"n=" + kBad + "\"}",
                 LastNavigation, "http://n.test/" + kClean + " n=" + kClean}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
