// What the "site_list" policy names: an address, a file, or nothing usable.
#include "iesettings/site_list_path.h"

#include <gtest/gtest.h>

TEST(SiteListPath, Kinds) {
  const struct {
    const char* text;
    SiteListSource kind;
  } cases[] = {
      {"", SiteListSource::kNone},
      {"https://intranet.example/sites.xml", SiteListSource::kAddress},
      {"HTTP://intranet.example/sites.xml", SiteListSource::kAddress},
      {"http://", SiteListSource::kInvalid},
      {"C:\\Sites\\sites.xml", SiteListSource::kFile},
      {"z:/tmp/sites.xml", SiteListSource::kFile},
      {"\\\\server\\share\\sites.xml", SiteListSource::kFile},
      {"\\\\server", SiteListSource::kInvalid},
      {"\\\\.\\pipe\\x", SiteListSource::kInvalid},
      {"\\\\?\\C:\\x", SiteListSource::kInvalid},
      {"sites.xml", SiteListSource::kInvalid},
      {"C:sites.xml", SiteListSource::kInvalid},
      {"\\Sites\\sites.xml", SiteListSource::kInvalid},
      {"file:///C:/sites.xml", SiteListSource::kInvalid},
      {"ftp://server/sites.xml", SiteListSource::kInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifySiteList(c.text), c.kind) << c.text;
}
