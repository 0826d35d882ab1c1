// The per-machine package registers the host for the very browsers, at the
// very keys, that the per-user installation does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "install/browser_hosts.h"
#include "util/utf8.h"

namespace {

std::string PackageSource() {
  // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string,
  // which the test rejects before it counts.
  std::ifstream in(QUILLENT_WXS_PATH, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BrowserHosts, ThePackageRegistersEveryBrowserUnderTheMachine) {
  const std::string wxs = PackageSource();
  ASSERT_FALSE(wxs.empty()) << QUILLENT_WXS_PATH;
  for (size_t i = 0; i < kBrowserHostCount; ++i) {
    const std::string key = WideToUtf8(kBrowserHosts[i].key);
    // The quote after the key ends the match, so a longer key that merely begins with this one is
    // not counted.
    EXPECT_EQ(Count(wxs, "<RegistryKey Root=\"HKLM\" Key=\"" + key + "\""), 1u) << key;
  }
  // With each known key found once above, an equal total leaves no room for a further browser key.
  EXPECT_EQ(Count(wxs, "\\NativeMessagingHosts\\com.quillent.helper\""), kBrowserHostCount)
      << "a browser key of the package that the per-user installation does not know";
}

}  // namespace
