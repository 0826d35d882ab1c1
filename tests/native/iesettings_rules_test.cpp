// The feature table by engine version, the value override answers with
// every size and type rule, and which registry opens are redirected.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "iesettings/feature_table.h"
#include "iesettings/registry_redirect.h"
#include "iesettings/value_overrides.h"

namespace {

// The comparison is case-sensitive, so the names asked for below must be spelled as in the table,
// mixed case included.
bool Has(const std::vector<FeatureSetting>& list, const char* name) {
  for (const FeatureSetting& s : list) {
    if (std::strcmp(s.name, name) == 0) return true;
  }
  return false;
}

// Below version 8 the list is empty. The count grows by seven at 9 (28 to 35) and by one for 11
// alone (36), and version 12 is back at 35. A row added to the table changes these counts.
TEST(FeatureTable, RowsByEngineVersion) {
  EXPECT_TRUE(FeatureSettingsFor(0, 7000).empty());
  EXPECT_TRUE(FeatureSettingsFor(6, 7000).empty());
  EXPECT_TRUE(FeatureSettingsFor(7, 7000).empty());
  EXPECT_EQ(FeatureSettingsFor(8, 7000).size(), 28u);
  EXPECT_EQ(FeatureSettingsFor(9, 7000).size(), 35u);
  EXPECT_EQ(FeatureSettingsFor(10, 7000).size(), 35u);
  EXPECT_EQ(FeatureSettingsFor(11, 7000).size(), 36u);
  EXPECT_EQ(FeatureSettingsFor(12, 7000).size(), 35u);  // the last row is for 11 only
  EXPECT_FALSE(Has(FeatureSettingsFor(10, 7000), "FEATURE_IGNORE_ZONE_WHEN_CONSTRUCTING_SECURITYID"));
  EXPECT_FALSE(Has(FeatureSettingsFor(8, 7000), "FEATURE_GPU_RENDERING"));
  EXPECT_TRUE(Has(FeatureSettingsFor(9, 7000), "Feature_Enable_Compat_Logging"));
}

// The second argument becomes the value of the first row and isn't limited to known versions, as
// 0xFFFFFFFF shows.
TEST(FeatureTable, EmulationComesFirstAndIsWrittenUnchanged) {
  auto settings = FeatureSettingsFor(11, 11001);
  ASSERT_FALSE(settings.empty());
  EXPECT_STREQ(settings[0].name, "FEATURE_BROWSER_EMULATION");
  EXPECT_EQ(settings[0].value, 11001u);
  EXPECT_EQ(FeatureSettingsFor(11, 0xFFFFFFFFu)[0].value, 0xFFFFFFFFu);
  EXPECT_STREQ(settings.back().name, "FEATURE_IGNORE_ZONE_WHEN_CONSTRUCTING_SECURITYID");
}

TEST(FeatureTable, TheEnginesDocumentModesAndNoOthers) {
  std::vector<uint32_t> modes;
  for (size_t i = 0; i < kEmulationModeCount; ++i) modes.push_back(kEmulationModes[i].value);
  EXPECT_EQ(modes, (std::vector<uint32_t>{7000, 8000, 8888, 9000, 9999, 10000, 10001, 11000, 11001}));
  for (uint32_t mode : modes) EXPECT_TRUE(IsKnownEmulation(mode)) << mode;
  for (uint32_t other : {0u, 1u, 7u, 11u, 6999u, 11002u, 0xFFFFFFFFu}) EXPECT_FALSE(IsKnownEmulation(other)) << other;
  EXPECT_TRUE(IsKnownEmulation(kDefaultEmulation));
}

TEST(ValueOverrides, NamesMatchWithoutCase) {
  ASSERT_NE(FindValueOverride("smoothscroll"), nullptr);
  // The row carries the table's spelling, not the caller's.
  EXPECT_STREQ(FindValueOverride("SMOOTHSCROLL")->name, "SmoothScroll");
  // A name must match in full: neither a longer one nor a prefix finds the row.
  EXPECT_EQ(FindValueOverride("SmoothScroll2"), nullptr);
  EXPECT_EQ(FindValueOverride("Smooth"), nullptr);
  EXPECT_EQ(FindValueOverride(""), nullptr);
  EXPECT_EQ(FindValueOverride(nullptr), nullptr);
  EXPECT_NE(FindValueOverrideWide(u"tabprocgrowth"), nullptr);
  EXPECT_EQ(FindValueOverrideWide(nullptr), nullptr);
}

TEST(ValueOverrides, WideNamesUseTheLowByteAndLongNamesAreNeverAnswered) {
  // U+0153 has low byte 0x53 'S': the name is taken byte by byte.
  EXPECT_NE(FindValueOverrideWide(u"\u0153moothScroll"), nullptr);
  std::u16string long_name(259, u'a');
  EXPECT_EQ(FindValueOverrideWide(long_name.c_str()), nullptr);
  // 13 characters plus 250 blanks make 263, so a known name at the start of an overlong one isn't
  // enough for an answer.
  std::u16string padded = u"TabProcGrowth" + std::u16string(250, u' ');
  EXPECT_EQ(FindValueOverrideWide(padded.c_str()), nullptr);
}

struct AnswerCase {
  const char* name;
  bool wide;
  bool has_type;
  bool has_data;
  bool has_size;
  // Used only with has_size; without it the call gets a null size pointer, which is not the same
  // as a size of 0.
  uint32_t caller_size;
  bool answered;
  long result;
  uint32_t size_after;  // meaningful when answered with a size
  uint32_t copied;
};

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTable, FollowsTheSizeAndTypeRules) {
  const AnswerCase& c = GetParam();
  const ValueOverride* row = FindValueOverride(c.name);
  ASSERT_NE(row, nullptr);
  uint32_t size = c.caller_size;
  OverrideAnswer answer;
  bool answered = AnswerValueOverride(*row, c.wide, c.has_type, c.has_data, c.has_size ? &size : nullptr, &answer);
  ASSERT_EQ(answered, c.answered);
  // A false return leaves the query to the system, so the answer holds nothing to check.
  if (!answered) return;
  EXPECT_EQ(answer.result, c.result);
  EXPECT_EQ(answer.copy_bytes, c.copied);
  // A row of this kind answers with an error code alone, without type or size.
  if (row->kind == OverrideKind::kError) {
    EXPECT_FALSE(answer.set_type);
    EXPECT_FALSE(answer.set_size);
    return;
  }
  // The type is given only to a caller that asked for it, but the size is given even when the
  // buffer is too small, so that the caller can ask again with enough room.
  EXPECT_EQ(answer.set_type, c.has_type);
  EXPECT_TRUE(answer.set_size);
  EXPECT_EQ(answer.size, c.size_after);
}

// With data but no size pointer the room is unknown, so value rows aren't answered; the error row
// needs no room and is answered regardless. String sizes include the terminator and double for
// wide callers: Disable Script Debugger takes 4 bytes or 8, so 7 bytes bring 234
// (ERROR_MORE_DATA), the needed size 8 and nothing copied. Result 2 is ERROR_FILE_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Rules, AnswerTable,
    ::testing::Values(
        // name, wide, type, data, size?, caller size -> answered, result, size, copied
        AnswerCase{"smoothscroll", true, true, true, true, 4, true, 0, 4, 4},
        AnswerCase{"smoothscroll", true, true, false, true, 0, true, 0, 4, 0},      // size query
        AnswerCase{"smoothscroll", true, true, true, true, 3, true, 234, 4, 0},     // too small
        AnswerCase{"smoothscroll", true, false, true, true, 8, true, 0, 4, 4},      // no type out
        AnswerCase{"smoothscroll", true, true, true, false, 0, false, 0, 0, 0},     // no size: system
        AnswerCase{"Disable Script Debugger", false, true, true, true, 3, true, 234, 4, 0},
        AnswerCase{"Disable Script Debugger", false, true, true, true, 4, true, 0, 4, 4},
        AnswerCase{"Disable Script Debugger", true, true, true, true, 7, true, 234, 8, 0},
        AnswerCase{"Disable Script Debugger", true, true, true, true, 8, true, 0, 8, 8},
        AnswerCase{"Use FormSuggest", true, true, false, true, 0, true, 0, 6, 0},
        AnswerCase{"Use FormSuggest", false, true, true, false, 0, false, 0, 0, 0},
        AnswerCase{"LocalMachineCompatibilityMode", true, true, true, true, 4, true, 2, 0, 0},
        AnswerCase{"LocalMachineCompatibilityMode", false, false, false, false, 0, true, 2, 0, 0}));

TEST(ValueOverrides, AnswerBytesAreTheValue) {
  OverrideAnswer answer;
  uint32_t size = 16;
  ASSERT_TRUE(AnswerValueOverride(*FindValueOverride("FormSuggest PW Ask"), true, true, true, &size, &answer));
  // Three UTF-16 units and a terminator, low byte first, which is 8 bytes.
  const uint8_t yes_wide[] = {'y', 0, 'e', 0, 's', 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(answer.bytes, yes_wide, sizeof(yes_wide)));
  EXPECT_EQ(answer.type, kRegSz);
  ASSERT_TRUE(AnswerValueOverride(*FindValueOverride("TLDUpdates"), false, true, true, &size, &answer));
  EXPECT_EQ(answer.type, kRegDword);
  // The number 1 is stored low byte first.
  EXPECT_EQ(answer.bytes[0], 1);
  EXPECT_EQ(answer.bytes[1] | answer.bytes[2] | answer.bytes[3], 0);
}

struct OpenCase {
  bool hive_root;
  bool own_key;
  bool root_open;
  const char16_t* subkey;
  OpenRedirect expected;
};

class OpenTable : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenTable, Classifies) {
  const OpenCase& c = GetParam();
  EXPECT_EQ(ClassifyRegistryOpen(c.hive_root, c.own_key, c.root_open, c.subkey), c.expected);
}

const char16_t kEnginePath[] = u"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl";

// At a hive root only the exact path counts, in upper or lower case, and root_open makes no
// difference; a trailing backslash or a child key is enough to miss. Elsewhere the subkey has to
// begin with FEATURE_, known name or not, the own root has to be open and the key must not be one
// of our own.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenTable,
    ::testing::Values(
        OpenCase{true, false, true, kEnginePath, OpenRedirect::kOwnFeatureControl},
        OpenCase{true, false, false, u"software\\microsoft\\internet explorer\\main\\featurecontrol",
                 OpenRedirect::kOwnFeatureControl},
        OpenCase{true, false, true, u"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\",
                 OpenRedirect::kNone},
        OpenCase{true, false, true,
                 u"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_XSSFILTER",
                 OpenRedirect::kNone},
        OpenCase{true, false, true, u"FEATURE_ZONE_ELEVATION", OpenRedirect::kNone},  // roots: only the path
        OpenCase{false, false, true, u"FEATURE_ZONE_ELEVATION", OpenRedirect::kUnderOwnRoot},
        OpenCase{false, false, true, u"feature_anything", OpenRedirect::kUnderOwnRoot},
        OpenCase{false, false, false, u"FEATURE_ZONE_ELEVATION", OpenRedirect::kNone},  // first run
        OpenCase{false, true, true, u"FEATURE_ZONE_ELEVATION", OpenRedirect::kNone},    // own keys
        OpenCase{false, false, true, u"FEATURE", OpenRedirect::kNone},
        OpenCase{false, false, true, u"Settings", OpenRedirect::kNone},
        OpenCase{false, false, true, nullptr, OpenRedirect::kNone}));

TEST(RegistryRedirect, OverlongSubkeysAreComparedCut) {
  // 259 characters are kept: a path that only matches after the cut does.
  std::u16string text = u"FEATURE_" + std::u16string(400, u'X');
  // 408 characters are cut to 259, and the prefix that decides is still there.
  EXPECT_EQ(ClassifyRegistryOpen(false, false, true, text.c_str()), OpenRedirect::kUnderOwnRoot);
  // The path has 56 characters, so the cut leaves 203 of the added ones and the comparison still
  // fails.
  std::u16string engine = std::u16string(kEnginePath) + std::u16string(300, u'x');
  EXPECT_EQ(ClassifyRegistryOpen(true, false, true, engine.c_str()), OpenRedirect::kNone);
}

}  // namespace
