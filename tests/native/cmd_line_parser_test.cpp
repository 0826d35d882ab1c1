#include "app/cmd_line_parser.h"

#include <gtest/gtest.h>

#include <map>

#include "app/run_mode.h"

namespace {

struct ParseCase {
  const wchar_t* text;
  bool result;
  std::map<std::wstring, std::wstring> switches;
};

class CmdLineParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CmdLineParserTable, YieldsExactlyTheseSwitches) {
  const ParseCase& c = GetParam();
  CCmdLineParser parser;
  EXPECT_EQ(parser.Parse(c.text), c.result);
  for (const auto& [name, value] : c.switches) {
    ASSERT_TRUE(parser.HasKey(name.c_str())) << name;
    EXPECT_EQ(std::wstring(parser.GetVal(name.c_str())), value) << name;
  }
  EXPECT_EQ(parser.Count(), c.switches.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CmdLineParserTable,
    ::testing::Values(
        ParseCase{L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/", true,
                  {{L"extension", L"//aknbjelhdpcgfimoknaebhjdgplcfmie/"}}},
        ParseCase{L"chrome-extension://abc/ --parent-window=1234", true,
                  {{L"extension", L"//abc/"}, {L"-parent-window=1234", L""}}},
        ParseCase{L"/devtools /p:12 /h:3456", true, {{L"devtools", L""}, {L"p", L"12"}, {L"h", L"3456"}}},
        ParseCase{L"/A:1 /a:2", true, {{L"a", L"1"}}},
        ParseCase{L"/name:\"two words\" /x", true, {{L"name", L"two words"}, {L"x", L""}}},
        ParseCase{L"/name:\"never closed /x", true, {{L"name", L"never closed /x"}}},
        ParseCase{L"/a:", true, {{L"a", L""}}},
        ParseCase{L"/:value", false, {}},
        ParseCase{L"--flag=1", true, {{L"-flag=1", L""}}},
        ParseCase{L"no switches here", false, {}},
        ParseCase{L"", false, {}},
        ParseCase{L"/", false, {}},
        ParseCase{L"/x:a/b-c:d /y", true, {{L"x", L"a/b-c:d"}, {L"y", L""}}},
        ParseCase{L"/q:\"\"", true, {{L"q", L""}}}));

TEST(CmdLineParser, NullTextChangesNothing) {
  CCmdLineParser parser(L"/x");
  EXPECT_FALSE(parser.Parse(nullptr));
  EXPECT_TRUE(parser.HasKey(L"x"));
}

TEST(CmdLineParser, AbsentIsNullAndEmptyIsEmpty) {
  CCmdLineParser parser(L"/devtools /p:12");
  EXPECT_EQ(parser.GetVal(L"h"), nullptr);
  ASSERT_NE(parser.GetVal(L"devtools"), nullptr);
  EXPECT_STREQ(parser.GetVal(L"devtools"), L"");
  EXPECT_TRUE(parser.HasKey(L"DEVTOOLS"));
}

TEST(CmdLineParser, CaseSensitiveKeepsNamesApart) {
  CCmdLineParser parser(L"/A:1 /a:2", true);
  EXPECT_STREQ(parser.GetVal(L"A"), L"1");
  EXPECT_STREQ(parser.GetVal(L"a"), L"2");
}

TEST(RunMode, SelectedInTableOrder) {
  struct {
    const wchar_t* text;
    RunMode mode;
  } cases[] = {
      {L"", RunMode::kInstaller},
      {L"/devtools /p:12 /h:3456", RunMode::kDevtools},
      {L"/DEVTOOLS /P:12 /H:3456", RunMode::kDevtools},
      {L"/devtools /p:12", RunMode::kInstaller},
      {L"chrome-extension://abc/ /devtools /p:1 /h:2", RunMode::kExtension},
      {L"/uninstall", RunMode::kUninstall},
      {L"/finishremoval /h:12", RunMode::kRemovalHelper},
      {L"/finishremoval", RunMode::kInstaller},
      {L"/UNINSTALL", RunMode::kUninstall},
      {L"-uninstall:yes", RunMode::kUninstall},
      {L"/devtools /p:12 /uninstall", RunMode::kUninstall},
      {L"chrome-extension://abc/ /uninstall", RunMode::kExtension},
      {L"/devtools /p:1 /h:2 /uninstall", RunMode::kDevtools},
      {L"uninstall", RunMode::kInstaller},
  };
  for (const auto& c : cases) {
    CCmdLineParser parser(c.text);
    EXPECT_EQ(SelectRunMode(parser), c.mode) << c.text;
  }
  EXPECT_EQ(ExitCodeOf(RunMode::kUninstall), 0);
  EXPECT_EQ(WideToLong(L"  -12abc"), -12);
  EXPECT_EQ(WideToLong(L"abc"), 0);
}

}  // namespace
