// host_update through the pipe, as the extension sends it, with a real
// executable as the payload; and the removal of leftovers at the next start.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <set>

#include "tests/install/install_env.h"
#include "tools/host_client/host_process.h"
#include "util/file_ops.h"

namespace {

const DWORD kMarkerTime = 12345;
const wchar_t kOrigin[] = L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/";

std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::string UpdateRequest(const std::string& base64, const std::string& version, const std::string& md5,
                          int session_id) {
  return "{\"action\":\"host_update\",\"session_id\":" + std::to_string(session_id) +
         ",\"version\":\"" + version + "\",\"md5\":\"" + md5 + "\",\"file_content\":\"" + base64 + "\"}";
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

FilePath PayloadPath() {
  FilePath built(QuillentExePath());
  return built.ParentPath().Join(L"tests\\install\\update_payload.exe");
}

std::set<std::wstring> TempFiles() {
  std::set<std::wstring> names;
  FileFinder finder(TempFolderPath(), false, FileFinder::kFiles, L"");
  for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) names.insert(p.value());
  return names;
}

DWORD RunAndWait(const FilePath& exe) {
  HostProcess p;
  if (!p.Start(exe.value(), L"")) return 0xffffffff;
  DWORD code = 0xffffffff;
  p.Wait(30000, &code);
  return code;
}

class HostUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveInstallation();
    built_ = FilePath(QuillentExePath());
    built_digest_ = DigestOf(built_);
    payload_ = ReadBytes(PayloadPath());
    ASSERT_FALSE(payload_.empty()) << "payload program missing";
    payload_digest_ = DigestOf(PayloadPath());
    temp_before_ = TempFiles();
  }
  void TearDown() override {
    RemoveInstallation();
    // Decoded copies the host left in the temporary folder.
    for (const std::wstring& name : TempFiles())
      if (!temp_before_.count(name)) ::DeleteFileW(name.c_str());
  }

  // Sends one host_update to a host started from `exe` and expects "-1".
  void Update(HostProcess* host, const std::string& base64, const std::string& version,
              const std::string& md5) {
    ASSERT_TRUE(host->Send(UpdateRequest(base64, version, md5, 77)));
    std::string reply;
    ASSERT_TRUE(host->Receive(&reply, 120000)) << "no answer";
    EXPECT_EQ(JsonMember(reply, "action"), "client_common_response");
    EXPECT_EQ(JsonMember(reply, "session_id"), "77");
    EXPECT_EQ(JsonMember(reply, "ret"), "-1");
    EXPECT_EQ(JsonMember(reply, "version"), "2.22.0.0");
  }

  void UpdateFromBuiltHost(const std::string& base64, const std::string& version, const std::string& md5) {
    HostProcess host;
    ASSERT_TRUE(host.Start(built_.value(), kOrigin));
    Update(&host, base64, version, md5);
    host.CloseInput();
    DWORD code = 0;
    EXPECT_TRUE(host.Wait(30000, &code));
  }

  int NewTempFilesWithDigest(const std::string& digest) {
    int n = 0;
    for (const std::wstring& name : TempFiles())
      if (!temp_before_.count(name) && DigestOf(FilePath(name)) == digest) ++n;
    return n;
  }

  FilePath built_;
  std::string built_digest_;
  std::string payload_;
  std::string payload_digest_;
  std::set<std::wstring> temp_before_;
};

struct OfferCase {
  const char* name;
  const char* version;
  enum Digest { kRight, kRightUpperCase, kWrong } digest;
  bool replaces;
};

class UpdateOffers : public HostUpdate, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(UpdateOffers, ReplaceOnlyAVerifiedOtherVersion) {
  const OfferCase& c = GetParam();
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  std::string md5 = c.digest == OfferCase::kWrong ? std::string(32, '0')
                    : c.digest == OfferCase::kRightUpperCase ? Upper(payload_digest_)
                                                              : payload_digest_;
  UpdateFromBuiltHost(Base64Encode(payload_), c.version, md5);

  if (c.replaces) {
    EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_);
    EXPECT_EQ(ReadHostValue(L"version").text, std::wstring(c.version, c.version + strlen(c.version)));
    EXPECT_EQ(RunAndWait(InstalledExePath()), 42u) << "the new program is the one installed";
  } else {
    EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
    EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
  }
  // An update never rewrites the registration itself.
  EXPECT_EQ(ReadHostValue(L"last_update_time").number, kMarkerTime);
  EXPECT_EQ(ReadHostValue(nullptr).text, ManifestFilePath().value());
  EXPECT_EQ(ReadBytes(ManifestFilePath()), ExpectedManifest(InstalledExePath()));
  // The decoded copy stays in the temporary folder; none is made for an
  // equal version.
  EXPECT_EQ(NewTempFilesWithDigest(payload_digest_), strcmp(c.version, "2.22.0.0") == 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, UpdateOffers,
    ::testing::Values(OfferCase{"EqualVersion", "2.22.0.0", OfferCase::kRight, false},
                      OfferCase{"UpperCaseDigest", "2.23.0.1", OfferCase::kRightUpperCase, true},
                      OfferCase{"WrongDigest", "2.23.0.1", OfferCase::kWrong, false},
                      OfferCase{"OlderVersion", "1.0.0.0", OfferCase::kRight, true}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return std::string(info.param.name); });

TEST_F(HostUpdate, APayloadThatDecodesToNothingIsNeverInstalled) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  const std::string empty_md5 = "d41d8cd98f00b204e9800998ecf8427e";  // the digest of no bytes
  UpdateFromBuiltHost("", "2.23.0.1", empty_md5);
  UpdateFromBuiltHost("@@@", "2.23.0.1", empty_md5);
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
}

TEST_F(HostUpdate, MissingRegistrationIsInstalledFirstThenReplaced) {
  UpdateFromBuiltHost(Base64Encode(payload_), "2.30.0.0", payload_digest_);
  EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.30.0.0");
  EXPECT_EQ(ReadHostValue(nullptr).text, ManifestFilePath().value());
  EXPECT_EQ(ReadHostValue(L"extension_id").text, L"aknbjelhdpcgfimoknaebhjdgplcfmie");
  EXPECT_EQ(ReadHostValue(L"last_update_time").type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(ReadBytes(ManifestFilePath()), ExpectedManifest(InstalledExePath()));
}

TEST_F(HostUpdate, InstalledHostReplacesItselfAndLeftoversGoAtTheNextStart) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  {
    HostProcess installed;
    ASSERT_TRUE(installed.Start(InstalledExePath().value(), kOrigin));
    Update(&installed, Base64Encode(payload_), "2.23.0.0", payload_digest_);
    EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_);
    EXPECT_EQ(CountMovedAside(), 1) << ListInstallFolder();
    // Still the old program, still serving.
    ASSERT_TRUE(installed.Send(R"({"action":"host_ping","session_id":5})"));
    std::string reply;
    ASSERT_TRUE(installed.Receive(&reply));
    EXPECT_EQ(JsonMember(reply, "session_id"), "5");
    installed.CloseInput();
    DWORD code = 0;
    ASSERT_TRUE(installed.Wait(30000, &code));
  }
  ASSERT_TRUE(WriteBytes(InstallFolderPath().Join(L"quillent.exe.bak"), "old"));
  ASSERT_TRUE(WriteBytes(InstallFolderPath().Join(L"notes.txt"), "kept"));
  ASSERT_TRUE(CreateDirectories(InstallFolderPath().Join(L"quillent.exe.d")));

  HostProcess next;
  ASSERT_TRUE(next.Start(built_.value(), kOrigin));
  ASSERT_TRUE(next.Send(R"({"action":"host_ping","session_id":6})"));
  std::string reply;
  ASSERT_TRUE(next.Receive(&reply));
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json notes.txt quillent.exe quillent.exe.d");
  EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_);
  next.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(next.Wait(30000, &code));
}

// Large payloads arrive in one message; the host decodes them piecewise and
// must answer and keep serving without exhausting its 32-bit address space.
struct LargeCase {
  const char* name;
  char fill;      // the Base64 text is made of this character
  size_t extra;   // characters past a multiple of four
};

class LargePayload : public HostUpdate, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargePayload, IsAnsweredAndLeavesTheInstalledFile) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  const size_t size = 50 * 1000 * 1000;
  std::string base64(size + GetParam().extra, GetParam().fill);
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  Update(&host, base64, "2.23.0.0", std::string(32, 'a'));
  ASSERT_TRUE(host.Send(R"({"action":"host_ping","session_id":8})"));
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply)) << "the host stopped serving";
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  if (::GetProcessMemoryInfo(host.process(), &memory, sizeof(memory)) && memory.PeakWorkingSetSize) {
    RecordProperty("peak_working_set_mb", static_cast<int>(memory.PeakWorkingSetSize >> 20));
    EXPECT_LT(memory.PeakWorkingSetSize, static_cast<SIZE_T>(1024) * 1024 * 1024);
  }
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
}

INSTANTIATE_TEST_SUITE_P(Payloads, LargePayload,
                         ::testing::Values(LargeCase{"ValidBase64", 'Q', 0}, LargeCase{"OutsideTheAlphabet", '!', 0},
                                           LargeCase{"LengthNotAMultipleOfFour", 'Q', 3}),
                         [](const ::testing::TestParamInfo<LargeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
