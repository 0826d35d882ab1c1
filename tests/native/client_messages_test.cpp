// The exact text of every client message: member order, types, defaults.
#include <gtest/gtest.h>

#include "channel/client_messages.h"
#include "util/utf8.h"
#include "util/version.h"

namespace {

// Each row sets a builder's output beside its literal text, so a changed member order or a number
// sent as a string fails. A null URL is treated by message: BuildNewTab(nullptr, ...) sends
// about:blank, while BuildBeforeNavigate(false, nullptr, 4) sends an empty string.
TEST(ClientMessages, ExactTexts) {
  NewWindowInfo info{L"http://n/", L"width=10", true, 7};
  struct {
    std::string built;
    // The expected title is split after \x9f because a hex escape takes in every hex digit that
    // follows, and the e of the title would become part of it.
    const char* text;
  } cases[] = {
      {BuildCommonResponse(3, "1"),
       "{\n\t\"action\":\t\"client_common_response\",\n\t\"session_id\":\t3,\n\t\"ret\":\t\"1\",\n"
       "\t\"version\":\t\"2.22.0.0\"\n}"},
      {BuildCookieSync("http://a/", "k=v; path=/", true, 2),
       "{\n\t\"action\":\t\"client_cookie_sync\",\n\t\"url\":\t\"http://a/\",\n\t\"values\":\t\"k=v; path=/\",\n"
       "\t\"httpOnly\":\ttrue,\n\t\"frame_id\":\t2\n}"},
      {BuildNewWindow(info, "c=1", 3, "port9"),
       "{\n\t\"url\":\t\"http://n/\",\n\t\"action\":\t\"client_new_window\",\n\t\"popup\":\ttrue,\n"
       "\t\"cookie\":\t\"c=1\",\n\t\"features\":\t\"width=10\",\n\t\"frame_id\":\t3,\n\t\"new_frame_id\":\t7,\n"
       "\t\"port\":\t\"port9\"\n}"},
      {BuildNewTab(nullptr, 1, "p", true),
       "{\n\t\"url\":\t\"about:blank\",\n\t\"action\":\t\"client_new_tab\",\n\t\"frame_id\":\t1,\n"
       "\t\"port\":\t\"p\",\n\t\"force_ie\":\ttrue\n}"},
      {BuildBeforeNavigate(false, nullptr, 4),
       "{\n\t\"action\":\t\"client_before_navigate\",\n\t\"main_frame\":\tfalse,\n\t\"url\":\t\"\",\n"
       "\t\"frame_id\":\t4\n}"},
      {BuildBack(1), "{\n\t\"url\":\t\"\",\n\t\"action\":\t\"client_back\",\n\t\"frame_id\":\t1\n}"},
      {BuildForward(1), "{\n\t\"url\":\t\"\",\n\t\"action\":\t\"client_forward\",\n\t\"frame_id\":\t1\n}"},
      {BuildAttachState(-1, 2),
       "{\n\t\"action\":\t\"client_attach_state\",\n\t\"state\":\t-1,\n\t\"frame_id\":\t2\n}"},
      {BuildTitleChange(L"Gr\u00fc\u00dfe \"q\"\t", 2),
       "{\n\t\"action\":\t\"client_title_change\",\n\t\"title\":\t\"Gr\xc3\xbc\xc3\x9f" "e \\\"q\\\"\\t\",\n"
       "\t\"frame_id\":\t2\n}"},
      {BuildLeaveCurrentTab(L"http://l/", 5),
       "{\n\t\"action\":\t\"client_leave_current_tab\",\n\t\"url\":\t\"http://l/\",\n\t\"frame_id\":\t5\n}"},
      {BuildCloseTab(L"http://c/", 5),
       "{\n\t\"action\":\t\"client_close_tab\",\n\t\"url\":\t\"http://c/\",\n\t\"frame_id\":\t5\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.text);
}

TEST(ClientMessages, AnEmptyNewTabUrlIsSentAsGiven) {
  EXPECT_EQ(BuildNewTab(L"", 1, "p", false),
            "{\n\t\"url\":\t\"\",\n\t\"action\":\t\"client_new_tab\",\n\t\"frame_id\":\t1,\n"
            "\t\"port\":\t\"p\",\n\t\"force_ie\":\tfalse\n}");
}

TEST(ClientMessages, AReplyTooLargeToSendSaysSo) {
  // The rest of this message takes 93 bytes, so 200 bytes of headroom keep the whole body under
  // the limit and ret goes out unchanged.
  const std::string fits(kMaxOutgoingMessage - 200, 'r');
  EXPECT_NE(BuildCommonResponse(6, fits).find(fits), std::string::npos);
  // The first text is over the limit once the other members are added. The second has only half as
  // many characters plus one, but each quote is escaped to two bytes, so the size has to be judged
  // after escaping.
  for (const std::string& ret : {std::string(kMaxOutgoingMessage, 'r'), std::string(kMaxOutgoingMessage / 2 + 1, '"')}) {
    EXPECT_EQ(BuildCommonResponse(6, ret),
              "{\n\t\"action\":\t\"client_common_response\",\n\t\"session_id\":\t6,\n\t\"ret\":\t\"too_large\",\n"
              "\t\"version\":\t\"2.22.0.0\"\n}");
  }
}

// Titles and URLs that would make their event too large are cut at a
// character boundary, just enough that the message fits; texts that escape
// to more bytes (quotes, control characters) are cut accordingly.
TEST(ClientMessages, OverlongEventTextsAreShortenedToFit) {
  const size_t limit = kMaxOutgoingMessage;
  struct {
    const char* name;
    std::wstring text;
  } texts[] = {
      {"ascii", std::wstring(2 * limit, L'a')},
      {"two-byte", std::wstring(limit, L'\u00fc')},
      {"three-byte", std::wstring(limit, L'\u20ac')},
      {"escaped", std::wstring(limit, L'"')},
      {"controls", std::wstring(limit, L'\x01')},
      {"pairs", [] {
         std::wstring t;
         // One such character needs two units where wchar_t has 16 bits and one where it has 32.
         // Either way it is four bytes in UTF-8, so limit / 2 of them make twice the limit.
         for (size_t i = 0; i < limit / 2; ++i) t += sizeof(wchar_t) == 2 ? L"\xD83D\xDE00" : L"\U0001F600";
         return t;
       }()},
  };
  for (const auto& t : texts) {
    const std::string whole = WideToUtf8(t.text);
    const std::string built[] = {BuildTitleChange(t.text.c_str(), 1), BuildBeforeNavigate(true, t.text.c_str(), 1),
                                 BuildNewTab(t.text.c_str(), 1, "p", true), BuildLeaveCurrentTab(t.text, 1),
                                 BuildCloseTab(t.text, 1)};
    for (const std::string& body : built) {
      ASSERT_FALSE(body.empty()) << t.name;
      EXPECT_LE(body.size(), limit) << t.name;
      EXPECT_GT(body.size(), limit - 8) << t.name << ": no more was cut than needed";
      // What is left of the text is the start of it, whole characters only.
      const std::string member = body.find("\"title\"") != std::string::npos ? "\"title\":\t\"" : "\"url\":\t\"";
      size_t start = body.find(member) + member.size();
      // A quote inside the text is escaped and no comma follows it, so the first quote, comma and
      // line feed after start close the member. This relies on another member following title or
      // url in all five messages.
      size_t end = body.find("\",\n", start);
      std::string printed = body.substr(start, end - start);
      std::wstring back = Utf8ToWide(printed);
      EXPECT_EQ(back.find(L'\uFFFD'), std::wstring::npos) << t.name << ": cut inside a character";
    }
  }
  // A text that fits is left whole.
  EXPECT_NE(BuildTitleChange(std::wstring(1000, L'a').c_str(), 1).find(std::string(1000, 'a')), std::string::npos);
}

TEST(ClientMessages, ControlCharactersAreEscaped) {
  EXPECT_EQ(BuildTitleChange(L"\x01", 1).find("\\u0001") != std::string::npos, true);
}

TEST(CompareVersionStrings, PartByPart) {
  struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"2.22.0.0", "2.22.0.0", 0}, {"2.22.0.0", "2.21.9.9", 1}, {"2.22.0.0", "2.23", -1},
      {"2.22", "2.22.0.0", 0},     {"x.1", "0.0", 0},           {"", "0.0.0.0", 0},
      {"1.2.3.4", "1.2.3.5", -1},  {"10.0.0.0", "9.99.99.99", 1},
  };
  for (const auto& c : cases) {
    int r = CompareVersionStrings(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(CompareVersionStrings("2.22.0.0", "2.21.9.9"), 1);
}

TEST(Utf8, RoundTripsAndReplacesInvalidBytes) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
  // The byte ff can't begin a character and the last c3 lacks its second byte; each becomes one
  // U+FFFD. The literals are split so that the a isn't read as a hex digit.
  EXPECT_EQ(Utf8ToWide("\xff" "a\xc3"), std::wstring(L"\xfffd" L"a\xfffd"));
  EXPECT_EQ(Utf8ToWide("\xed\xa0\x80"), std::wstring(L"\xfffd\xfffd\xfffd"));  // encoded surrogate
}

}  // namespace
