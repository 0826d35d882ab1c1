// The feature-control values the program writes, by engine version, and the
// document mode that the extension sets and that outlives a restart.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>

#include "iesettings/ie_feature_control.h"
#include "tests/iesettings/registry_env.h"
#include "tools/host_client/host_process.h"

namespace {

// Relative to HKEY_CURRENT_USER. The last component is itself one of the rows WriteFeatureTable
// writes, so the emulation number sits beside the other features.
const wchar_t kEmulationKey[] = L"Software\\quillent\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

// One engine version and what the table must hold for it. The count is exact: 28 rows for version
// 8, 35 for 9 and 10, 36 for 11, so a row added to the table has to be counted here as well.
struct TableCase {
  int ie_major;
  size_t features;
  bool ignore_zone;  // FEATURE_IGNORE_ZONE_WHEN_CONSTRUCTING_SECURITYID
  bool gpu;          // a row of the IE 9 block
};

class FeatureTableWrite : public ::testing::TestWithParam<TableCase> {};

TEST_P(FeatureTableWrite, WritesEachRowUnderBothNames) {
  const TableCase& c = GetParam();
  ScratchKey root(L"table");
  IEFeatureControl::WriteFeatureTable(root.get(), c.ie_major, 7000);
  // The scratch key starts out empty, so every name found here was made by the call above and the
  // count has no slack.
  std::vector<std::wstring> names = SubkeyNames(root.get());
  EXPECT_EQ(names.size(), c.features);
  // The set compares case-sensitively, unlike the registry. That is what lets the check on
  // Feature_Enable_Compat_Logging notice a row stored in capitals.
  std::set<std::wstring> set(names.begin(), names.end());
  EXPECT_EQ(set.count(L"FEATURE_IGNORE_ZONE_WHEN_CONSTRUCTING_SECURITYID"), c.ignore_zone ? 1u : 0u);
  EXPECT_EQ(set.count(L"FEATURE_GPU_RENDERING"), c.gpu ? 1u : 0u);
  if (c.gpu) {
    EXPECT_EQ(set.count(L"Feature_Enable_Compat_Logging"), 1u) << "stored in its own mixed case";
  }

  const std::wstring exe = IEFeatureControl::ProgramFileName();
  // The value name comes from the running executable's file name, so renaming the test binary
  // fails here first, before the reads below go looking for a wrong name.
  ASSERT_EQ(exe, L"iesettings_tests.exe");
  for (const std::wstring& name : names) {
    // Two different starting numbers: the comparison below can hold only if both reads really
    // filled their variable.
    DWORD mine = 12345, iexplore = 54321;
    std::wstring sub = root.path() + L"\\" + name;
    ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, sub, exe, &mine)) << std::string(name.begin(), name.end());
    ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, sub, L"iexplore.exe", &iexplore));
    EXPECT_EQ(mine, iexplore);
  }
  // Three rows are checked by number: the emulation row carries the argument 7000, the other two
  // carry constants of the table, 0 and 1.
  DWORD value = 0;
  ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, root.path() + L"\\FEATURE_BROWSER_EMULATION", exe, &value));
  EXPECT_EQ(value, 7000u);
  ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, root.path() + L"\\FEATURE_PROTOCOL_LOCKDOWN", exe, &value));
  EXPECT_EQ(value, 0u);
  ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, root.path() + L"\\FEATURE_XSSFILTER", exe, &value));
  EXPECT_EQ(value, 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, FeatureTableWrite,
                         ::testing::Values(TableCase{8, 28, false, false}, TableCase{9, 35, false, true},
                                           TableCase{10, 35, false, true}, TableCase{11, 36, true, true}));

TEST(FeatureTableWrite, OldOrMissingEnginesGetNothing) {
  // Version 0 stands for an engine that is missing. With 6 and 7 it lies below 8, the lowest
  // version in the cases above that gets any rows.
  for (int version : {0, 6, 7}) {
    ScratchKey root(L"old");
    IEFeatureControl::WriteFeatureTable(root.get(), version, 7000);
    EXPECT_TRUE(SubkeyNames(root.get()).empty()) << version;
  }
}

TEST(FeatureTableWrite, AnExistingValueOfAnotherTypeIsReplaced) {
  ScratchKey root(L"retype");
  HKEY sub = nullptr;
  ::RegCreateKeyExW(root.get(), L"FEATURE_XSSFILTER", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr);
  ::RegSetValueExW(sub, L"iexplore.exe", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4);
  ::RegCloseKey(sub);
  // The subkey already exists and holds a REG_SZ under iexplore.exe, so the write has to replace
  // both the data and the type.
  IEFeatureControl::WriteFeatureTable(root.get(), 8, 7000);
  DWORD value = 0;
  // ReadDword accepts REG_DWORD alone, so success already proves that the string type is gone.
  EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, root.path() + L"\\FEATURE_XSSFILTER", L"iexplore.exe", &value));
  EXPECT_EQ(value, 1u);
}

TEST(EmulationValue, StoreThenReadGivesTheNumberUnderBothNames) {
  ScratchKey key(L"emulation");
  const std::wstring sub = key.path() + L"\\FEATURE_BROWSER_EMULATION";
  // The subkey does not exist yet under the new scratch key, so storing has to create it as well
  // as write both values.
  ASSERT_TRUE(IEFeatureControl::StoreEmulationValue(HKEY_CURRENT_USER, sub.c_str(), 10001));
  DWORD value = 0;
  EXPECT_TRUE(IEFeatureControl::ReadEmulationValue(HKEY_CURRENT_USER, sub.c_str(), &value));
  EXPECT_EQ(value, 10001u);
  EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, sub, L"iexplore.exe", &value));
  EXPECT_EQ(value, 10001u);
  EXPECT_TRUE(ReadDword(HKEY_CURRENT_USER, sub, IEFeatureControl::ProgramFileName(), &value));
  EXPECT_EQ(value, 10001u);
  // Numbers are not interpreted.
  ASSERT_TRUE(IEFeatureControl::StoreEmulationValue(HKEY_CURRENT_USER, sub.c_str(), 0xDEADBEEF));
  // 0xDEADBEEF has its top bit set and is no document mode; it must come back bit for bit, without
  // a range check or a sign change.
  EXPECT_TRUE(IEFeatureControl::ReadEmulationValue(HKEY_CURRENT_USER, sub.c_str(), &value));
  EXPECT_EQ(value, 0xDEADBEEFu);
}

TEST(EmulationValue, MissingOrOfAnotherTypeCountsAsMissing) {
  ScratchKey key(L"emulation-type");
  // 42 marks the output as untouched: each failed read below must leave the caller's number alone,
  // not just return false.
  DWORD value = 42;
  // Two ways of being missing: here the key itself does not exist, on the next line the key exists
  // but has no value of that name.
  EXPECT_FALSE(IEFeatureControl::ReadEmulationValue(HKEY_CURRENT_USER, (key.path() + L"\\none").c_str(), &value));
  EXPECT_FALSE(IEFeatureControl::ReadEmulationValue(HKEY_CURRENT_USER, key.path().c_str(), &value));
  const std::wstring exe = IEFeatureControl::ProgramFileName();
  ::RegSetValueExW(key.get(), exe.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"11001"), 12);
  // The string is well formed, five characters and a terminator in 12 bytes, yet its digits are
  // not converted.
  EXPECT_FALSE(IEFeatureControl::ReadEmulationValue(HKEY_CURRENT_USER, key.path().c_str(), &value));
  EXPECT_EQ(value, 42u);
  // The same four bytes are stored first as REG_BINARY and then as REG_DWORD. Only the type
  // differs, so it is the type that decides between the failure and the success below.
  DWORD binary = 11001;
  ::RegSetValueExW(key.get(), exe.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&binary), 4);
  EXPECT_FALSE(IEFeatureControl::ReadEmulationValue(HKEY_CURRENT_USER, key.path().c_str(), &value));
  EXPECT_EQ(value, 42u);
  ::RegSetValueExW(key.get(), exe.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&binary), 4);
  EXPECT_TRUE(IEFeatureControl::ReadEmulationValue(HKEY_CURRENT_USER, key.path().c_str(), &value));
  EXPECT_EQ(value, 11001u);
}

// The program's real key: the test puts back what it finds. Other tests of
// the host may store 11001 there too, the value used here.
class BrowserEmulation : public ::testing::Test {
 protected:
  // Both names are saved because setting the mode writes both. The values are read here, before
  // the test body runs, and go back when the fixture is destroyed, even after a failed assertion.
  BrowserEmulation()
      : iexplore_(HKEY_CURRENT_USER, kEmulationKey, L"iexplore.exe"),
        quillent_(HKEY_CURRENT_USER, kEmulationKey, L"quillent.exe") {}
  SavedValue iexplore_, quillent_;
};

// Runs quillent.exe as the browser does; returns the reply to one request.
std::string RunHostWith(const std::string& request) {
  // Start failures and missing replies come back as plain words, so the caller's JSON comparison
  // fails with a readable text. An empty request sends nothing and returns an empty reply, which
  // leaves a bare start and stop.
  HostProcess host;
  if (!host.Start(QuillentExePath(), L"chrome-extension://abc/")) return "no start";
  std::string reply;
  if (!request.empty()) {
    host.Send(request);
    if (!host.Receive(&reply)) reply = "no reply";
  }
  // The end of input is the host's signal to finish, so it has to come before the wait. Waiting
  // for the end lets callers look at the registry after the host has done its work.
  host.CloseInput();
  DWORD code = 0;
  host.Wait(30000, &code);
  return reply;
}

TEST_F(BrowserEmulation, HostSetEmulationSurvivesARestart) {
  std::string reply = RunHostWith(R"({"action":"host_set_emulation","session_id":5,"mode":11001})");
  EXPECT_EQ(JsonMember(reply, "session_id"), "5");
  EXPECT_EQ(JsonMember(reply, "ret"), "-1");
  DWORD value = 0;
  // The value is named after the host's executable here, not after the test binary, because the
  // host process does the writing.
  ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, kEmulationKey, L"quillent.exe", &value));
  EXPECT_EQ(value, 11001u);
  ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, kEmulationKey, L"iexplore.exe", &value));
  EXPECT_EQ(value, 11001u);

  // The next start reads the stored mode and writes back that number, never
  // the default (this Wine's engine is version 6, so it writes no table).
  RunHostWith("");
  // Reading 11001 again after a start without any request shows that startup itself keeps the
  // stored number.
  ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, kEmulationKey, L"quillent.exe", &value));
  EXPECT_EQ(value, 11001u);
  HKEY root = nullptr;
  EXPECT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kFeatureControlPath, 0, KEY_READ, &root), ERROR_SUCCESS)
      << "every start creates the feature-control root";
  if (root) ::RegCloseKey(root);
}

// A number that is no document mode of the engine (1, which an older
// template's "enabled" sent) is refused with its own answer, and what was
// stored stays.
TEST_F(BrowserEmulation, AnUnknownModeIsRefusedAndNothingIsStored) {
  ASSERT_EQ(JsonMember(RunHostWith(R"({"action":"host_set_emulation","session_id":6,"mode":10001})"), "ret"), "-1");
  for (const char* mode : {"1", "0", "-1", "11002", "4294967296", "7000.5e3"}) {
    std::string reply =
        RunHostWith(std::string(R"({"action":"host_set_emulation","session_id":7,"mode":)") + mode + "}");
    EXPECT_EQ(JsonMember(reply, "session_id"), "7") << mode;
    EXPECT_EQ(JsonMember(reply, "ret"), "unknown_mode") << mode;
    DWORD value = 0;
    ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, kEmulationKey, L"quillent.exe", &value)) << mode;
    EXPECT_EQ(value, 10001u) << mode;
    ASSERT_TRUE(ReadDword(HKEY_CURRENT_USER, kEmulationKey, L"iexplore.exe", &value)) << mode;
    EXPECT_EQ(value, 10001u) << mode;
  }
}

}  // namespace
