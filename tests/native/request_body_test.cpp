// The reader's way with a body: the member scanner's reading of an object's
// top level, and the parse that keeps long texts in the body. Whatever it
// keeps out of the tree, the tree must be the parser's own reading of the
// body.
#include <gtest/gtest.h>

#include <cJSON.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "channel/member_scanner.h"
#include "channel/request_body.h"

namespace {

// A text long enough that the scanner runs over most of it eight bytes at a
// time: `middle` sits deep inside, 40 bytes from either end.
std::string LongText(const std::string& middle) { return std::string(40, 'a') + middle + std::string(40, 'z'); }

constexpr size_t kLong = 64;  // what counts as a long text here

struct ScanCase {
  const char* name;
  std::string text;
  bool complete;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class Scanning : public ::testing::TestWithParam<ScanCase> {};

// Fed whole or a byte at a time, the scanner finds the object's end exactly
// where the parser does, and no end where the parser finds none.
TEST_P(Scanning, EndsWhereTheParserDoes) {
  const ScanCase& c = GetParam();
  MemberScanner whole;
  whole.Feed(c.text.data(), c.text.size());
  MemberScanner bytes;
  for (char b : c.text) bytes.Feed(&b, 1);
  EXPECT_EQ(whole.Complete(), c.complete);
  EXPECT_EQ(bytes.Complete(), c.complete);
  const std::string terminated = c.text;
  const char* end = nullptr;
  cJSON* parsed = cJSON_ParseWithOpts(terminated.c_str(), &end, 0);
  EXPECT_EQ(parsed != nullptr, c.complete) << "the table disagrees with the parser";
  if (parsed && whole.Complete()) EXPECT_EQ(whole.End(), static_cast<size_t>(end - terminated.c_str()));
  cJSON_Delete(parsed);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, Scanning,
    ::testing::Values(
        ScanCase{"Empty", "{}", true},
        ScanCase{"Members", " {\"a\":\"b\", \"c\" : 1,\"d\":[1,{\"e\":\"}\"}],\"f\":null} tail", true},
        ScanCase{"TrailingCommaAfterAText", "{\"a\":\"b\",}", false},
        ScanCase{"TrailingCommaAfterANumber", "{\"a\":1,}", false},
        ScanCase{"TrailingCommaAfterANestedValue", "{\"a\":[1],}", false},
        ScanCase{"CommaFirst", "{,\"a\":1}", false},
        ScanCase{"NulInsideALongText", "{\"a\":\"" + LongText(std::string(1, '\0')) + "\",\"b\":1}", false},
        ScanCase{"NulInsideALongKey", "{\"" + LongText(std::string(1, '\0')) + "\":1}", false},
        ScanCase{"NulBetweenMembers", std::string("{\"a\":1,\0\"b\":2}", 14), false}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// What a watcher of "k" is told, whole: the text between the quotes, as fed.
struct Watcher : MemberScanner::TextObserver {
  void Text(const char* data, size_t size) override { text.append(data, size); }
  void TextEnd(const MemberScanner::StringMember& member) override {
    ++ends;
    last = member;
  }
  std::string text;
  int ends = 0;
  MemberScanner::StringMember last{};
};

struct WatchCase {
  const char* name;
  std::string body;
  bool told;         // of a text at all
  std::string text;  // the one told of
  bool as_written;   // no escape, no byte above 0x7F
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class Watching : public ::testing::TestWithParam<WatchCase> {};

// Fed whole or a byte at a time, the watcher is told exactly the first
// top-level "k" text's bytes, and where they lie.
TEST_P(Watching, TellsTheFirstTopLevelTextOfItsKey) {
  const WatchCase& c = GetParam();
  for (size_t piece : {c.body.size(), size_t{1}}) {
    SCOPED_TRACE(piece);
    Watcher watcher;
    MemberScanner scanner;
    scanner.Watch("k", &watcher);
    for (size_t at = 0; at < c.body.size(); at += piece)
      scanner.Feed(c.body.data() + at, std::min(piece, c.body.size() - at));
    EXPECT_EQ(watcher.ends, c.told ? 1 : 0);
    if (!c.told) continue;
    EXPECT_EQ(watcher.text, c.text);
    EXPECT_EQ(c.body.substr(watcher.last.content_begin, watcher.last.content_end - watcher.last.content_begin),
              c.text);
    EXPECT_EQ(!watcher.last.escaped && watcher.last.ascii, c.as_written);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Members, Watching,
    ::testing::Values(WatchCase{"First", R"({"k":")" + LongText("") + R"(","a":1})", true, LongText(""), true},
                      WatchCase{"AfterOthers", R"({"a":{"k":"no"},"kk":"no","k":"yes","k":"again"})", true, "yes",
                                true},
                      WatchCase{"NestedOnly", R"({"a":{"k":"no"},"b":["k","no"]})", false, "", false},
                      WatchCase{"EscapedKey", R"({"\u006b":"no"})", false, "", false},
                      WatchCase{"NotAText", R"({"k":12,"k":"yes"})", true, "yes", true},
                      WatchCase{"Escaped", R"({"k":"a\/b"})", true, "a\\/b", false},
                      WatchCase{"AboveAscii", "{\"k\":\"" + LongText("\xc3\xa9") + "\"}", true,
                                LongText("\xc3\xa9"), false}),
    [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

// ParseBody's tree, printed, against the parser's own over the same bytes;
// "" for no tree.
std::string Printed(cJSON* tree) {
  if (!tree) return "";
  char* text = cJSON_PrintUnformatted(tree);
  std::string printed = text ? text : "(unprintable)";
  cJSON_free(text);
  return printed;
}

struct BodyCase {
  const char* name;
  std::string body;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyParsing : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyParsing, GivesTheParsersTree) {
  std::vector<char> body(GetParam().body.begin(), GetParam().body.end());
  body.push_back('\0');
  const std::vector<char> copy = body;
  const char* end = nullptr;
  cJSON* expected = cJSON_ParseWithOpts(copy.data(), &end, 0);
  CleanTexts(expected);
  bool out_of_memory = true;
  cJSON* tree = ParseBody(body.data(), body.size() - 1, kLong, &out_of_memory);
  EXPECT_EQ(Printed(tree), Printed(expected));
  EXPECT_FALSE(out_of_memory);
  cJSON_Delete(tree);
  cJSON_Delete(expected);
}

std::string Member(const std::string& text) { return "{\"action\":\"host_ping\",\"url\":\"" + text + "\",\"n\":1}"; }

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyParsing,
    ::testing::Values(
        BodyCase{"Plain", Member(LongText(""))},
        // Escapes in a long text, far from any quote, where the scanner
        // reads eight bytes at a time.
        BodyCase{"LineFeedDeepInside", Member(LongText("\\n"))},
        BodyCase{"BackslashDeepInside", Member(LongText("\\\\"))},
        BodyCase{"UnicodeEscapeDeepInside", Member(LongText("\\u00e9"))},
        BodyCase{"QuoteDeepInside", Member(LongText("\\\""))},
        BodyCase{"EscapeFirst", Member("\\t" + LongText(""))},
        BodyCase{"EscapeLast", Member(LongText("") + "\\t")},
        BodyCase{"InvalidUtf8DeepInside", Member(LongText("\xff\xc3("))},
        // Where the parser stops reading, the body has ended.
        BodyCase{"NulInsideALongText", Member(LongText(std::string(1, '\0')))},
        BodyCase{"TrailingComma", "{\"url\":\"" + LongText("") + "\",}"}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

struct KeptCase {
  const char* name;
  std::string text;
  bool in_body;  // the tree's text points into the body
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class TextsInTheBody : public ::testing::TestWithParam<KeptCase> {};

// A clean text of at least the long length stays in the body, uncopied;
// shorter ones, escaped ones and ones whose invalid bytes were replaced are
// the tree's own.
TEST_P(TextsInTheBody, StayThereFromTheLongLengthOn) {
  const KeptCase& c = GetParam();
  std::string text = "{\"url\":\"" + c.text + "\"}";
  std::vector<char> body(text.begin(), text.end());
  body.push_back('\0');
  cJSON* tree = ParseBody(body.data(), body.size() - 1, kLong);
  const cJSON* url = cJSON_GetObjectItem(tree, "url");
  ASSERT_TRUE(cJSON_IsString(url));
  const char* value = url->valuestring;
  EXPECT_EQ(value >= body.data() && value < body.data() + body.size(), c.in_body);
  EXPECT_EQ((url->type & cJSON_IsReference) != 0, c.in_body);
  cJSON_Delete(tree);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, TextsInTheBody,
    ::testing::Values(KeptCase{"OneShort", std::string(kLong - 1, 'a'), false},
                      KeptCase{"Exactly", std::string(kLong, 'a'), true},
                      KeptCase{"OneOver", std::string(kLong + 1, 'a'), true},
                      KeptCase{"ExactlyOfCharacters", std::string(kLong - 2, 'a') + "\xc3\xa9", true},
                      KeptCase{"Escaped", std::string(kLong, 'a') + "\\n", false},
                      KeptCase{"InvalidByte", std::string(kLong, 'a') + "\xff", false}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

}  // namespace
