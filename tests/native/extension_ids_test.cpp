#include "install/extension_ids.h"

#include <gtest/gtest.h>

namespace {

const char kA[] = "aknbjelhdpcgfimoknaebhjdgplcfmie";
const char kB[] = "lkohnipffgokiakdjejelclahjkfdoak";

TEST(ExtensionIds, ListsOfIdentifiers) {
  struct {
    std::string text;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {}},
      {"  ,\t, ", {}},
      {kA, {kA}},
      {std::string(kA) + "," + kB, {kA, kB}},
      {std::string(" ") + kA + " , " + kB + ",", {kA, kB}},
      {std::string(kB) + "\t" + kA + " " + kB, {kB, kA}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids = {"stale"};
    EXPECT_TRUE(ParseExtensionIds(c.text, &ids)) << c.text;
    EXPECT_EQ(ids, c.ids) << c.text;
  }
}

TEST(ExtensionIds, AnythingElseRefused) {
  const std::string refused[] = {
      std::string(kA).substr(1),                        // 31 letters
      std::string(kA) + "a",                            // 33
      "AKNBJELHDPCGFIMOKNAEBHJDGPLCFMIE",               // upper case
      "aknbjelhdpcgfimoknaebhjdgplcfmiq",               // q is no identifier letter
      std::string(kA) + ";" + kB,                       // another separator
      std::string(kA) + "\" /machine-manifest:\"" + kB,  // a quote that would end the command-line value
      std::string(kA) + "\n",
      "chrome-extension://" + std::string(kA) + "/",
  };
  for (const auto& text : refused) {
    std::vector<std::string> ids = {"kept"};
    EXPECT_FALSE(ParseExtensionIds(text, &ids)) << text;
    EXPECT_EQ(ids, std::vector<std::string>{"kept"}) << text;
  }
  EXPECT_NE(ExtensionIdsError("xyz").find("\"xyz\""), std::string::npos);
}

}  // namespace
