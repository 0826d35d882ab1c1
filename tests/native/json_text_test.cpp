// The object writer gives the bytes cJSON's formatted print gives the same
// members: peers and stored files have only ever seen cJSON's text.
#include <gtest/gtest.h>

#include <cJSON.h>

#include <climits>
#include <string>

#include "util/json_text.h"

namespace {

TEST(JsonObjectText, WritesWhatCJsonPrints) {
  const std::string every_byte = [] {
    std::string s;
    for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
    return s;
  }();
  const struct {
    const char* name;
    std::string text;
    int number;
  } cases[] = {
      {"plain", "client_common_response", 0},
      {"empty", "", -1},
      {"escapes", "a\"b\\c\bd\fe\nf\rg\th/i", INT_MAX},
      {"control bytes", std::string("\x01\x1f\x7f", 3), INT_MIN},
      {"every byte but NUL", every_byte, 1234567},
      {"UTF-8", "M\xc3\xbcller \xe2\x80\x93 \xf0\x9f\x98\x80", 42},
      {"ends at a NUL", std::string("before\0after", 12), 7},
      {"n\"ame\x01", "x", -2147483647},
  };
  for (const auto& c : cases) {
    cJSON* tree = cJSON_CreateObject();
    cJSON_AddStringToObject(tree, "action", c.text.c_str());
    cJSON_AddNumberToObject(tree, c.name, c.number);
    cJSON_AddBoolToObject(tree, "yes", true);
    cJSON_AddBoolToObject(tree, "no", false);
    const std::string want = PrintAndRelease(tree);
    JsonObjectText text;
    text.Text("action", c.text.c_str()).Number(c.name, c.number).Bool("yes", true).Bool("no", false);
    EXPECT_EQ(text.Finish(), want) << c.name;
  }
  JsonObjectText one;
  cJSON* tree = cJSON_CreateObject();
  cJSON_AddStringToObject(tree, "only", "1");
  EXPECT_EQ(one.Text("only", "1").Finish(), PrintAndRelease(tree));
  EXPECT_EQ(one.Finish(), PrintAndRelease(cJSON_CreateObject())) << "the writer starts again empty";
}

}  // namespace
