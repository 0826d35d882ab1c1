// Host processes of different document modes side by side: each gets its
// mode with host_document_mode, and its engine (the fake, which reads
// FEATURE_BROWSER_EMULATION as urlmon does when a control is made) reads
// that mode, while the stored default mode of host_set_emulation stays.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/iehost/fake_host.h"

namespace {

const wchar_t kEmulationKey[] = L"Software\\quillent\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

std::string StoredMode() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kEmulationKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "-";
  LONG status = ::RegQueryValueExW(key, L"quillent.exe", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD ? std::to_string(value) : "-";
}

std::string DocumentMode(FakeHost* h, int session, int mode) {
  h->Send("{\"action\":\"host_document_mode\",\"session_id\":" + std::to_string(session) +
          ",\"mode\":" + std::to_string(mode) + "}");
  std::string reply = h->NextAction("client_common_response");
  EXPECT_EQ(Member(reply, "session_id"), std::to_string(session));
  return Member(reply, "ret");
}

std::string EngineRead(FakeHost* h) {
  FakeRecord record;
  if (!h->fake.WaitForRecord(1, "emulation", 10000, &record)) return "none";
  return record.Field(0);
}

}  // namespace

TEST(DocumentMode, TwoHostsTwoModesAndTheStoredDefaultStays) {
  FakeHost ie8, ie11, plain;
  ASSERT_TRUE(ie8.Start());
  ASSERT_TRUE(ie11.Start());
  ASSERT_TRUE(plain.Start());
  const std::string stored = StoredMode();

  EXPECT_EQ(DocumentMode(&ie8, 3, 8888), "1");
  EXPECT_EQ(DocumentMode(&ie11, 3, 11001), "1");
  EXPECT_EQ(DocumentMode(&ie8, 4, 8888), "1") << "the same mode again";
  EXPECT_EQ(DocumentMode(&ie8, 5, 11001), "0") << "the first mode stays";
  EXPECT_EQ(DocumentMode(&plain, 6, 0), "0") << "not a mode";
  EXPECT_EQ(DocumentMode(&plain, 7, 12345), "0") << "a number the engine does not know";

  ASSERT_EQ(ie8.Create(), 1);
  ASSERT_EQ(ie11.Create(), 1);
  ASSERT_EQ(plain.Create(), 1);
  EXPECT_EQ(EngineRead(&ie8), "8888");
  EXPECT_EQ(EngineRead(&ie11), "11001");
  EXPECT_EQ(EngineRead(&plain), stored) << "without a mode of its own, the stored default";
  EXPECT_EQ(StoredMode(), stored) << "nothing stored";

  // A second frame of the same process reads the same.
  CreateRequest second;
  second.session_id = 8;
  ASSERT_EQ(ie8.Create(second), 2);
  FakeRecord record;
  ASSERT_TRUE(ie8.fake.WaitForRecord(2, "emulation", 10000, &record));
  EXPECT_EQ(record.Field(0), "8888");

  EXPECT_TRUE(ie8.CloseAll({1, 2}));
  EXPECT_TRUE(ie11.CloseAll({1}));
  EXPECT_TRUE(plain.CloseAll({1}));
}
