// host_update through the pipe, as the extension sends it, with a real
// host as the payload (this build with a block of data appended, so that it
// has a digest of its own); and the removal of leftovers at the next start.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tests/install/install_env.h"
#include "tests/install/update_lock_name.h"
#include "tools/host_client/host_process.h"
#include "util/file_ops.h"
#include "util/md5.h"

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

std::string Md5Of(const std::string& bytes) {
  KMD5 md5;
  md5.Update(bytes.data(), bytes.size());
  md5.Finish();
  return md5.hex();
}

// A message as it goes down the pipe: its length in four bytes, then itself.
std::string Frame(const std::string& body) {
  uint32_t length = static_cast<uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + body;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

FilePath BuiltPath(const wchar_t* name) {
  FilePath built(QuillentExePath());
  return built.ParentPath().Join(name);
}

// A real program that is no host: it ends at once with 42.
FilePath NotAHostPath() { return BuiltPath(L"tests\\install\\update_payload.exe"); }

// A block of data after the image, as a signature or an installer's
// archive would be: the loader never reads it.
std::string WithTrailingBlock(const std::string& program) { return program + std::string(64 * 1024, 'T'); }

std::set<std::wstring> TempFiles() {
  std::set<std::wstring> names;
  FileFinder finder(TempFolderPath(), false, FileFinder::kFiles, L"");
  for (FilePath p = finder.Next(); !p.empty(); p = finder.Next()) names.insert(p.value());
  return names;
}

// The program at `exe`, started as the browser starts it, answers a ping.
bool AnswersPing(const FilePath& exe) {
  HostProcess p;
  if (!p.Start(exe.value(), kOrigin) || !p.Send(R"({"action":"host_ping","session_id":3})")) return false;
  std::string reply;
  bool answered = p.Receive(&reply, 30000) && JsonMember(reply, "session_id") == "3";
  p.CloseInput();
  DWORD code = 0;
  return p.Wait(30000, &code) && answered;
}


class HostUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalAppDataMoved::Repair();
    RemoveInstallation();
    built_ = FilePath(QuillentExePath());
    built_digest_ = DigestOf(built_);
    built_bytes_ = ReadBytes(built_);
    ASSERT_FALSE(built_bytes_.empty());
    payload_ = WithTrailingBlock(built_bytes_);
    payload_digest_ = Md5Of(payload_);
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

  // The update's answer "-1", then the host's end once its input closes.
  void ExpectAnswerThenEnd(HostProcess* host) {
    std::string reply;
    ASSERT_TRUE(host->Receive(&reply, 120000)) << "no answer";
    EXPECT_EQ(JsonMember(reply, "ret"), "-1");
    host->CloseInput();
    DWORD code = 0;
    EXPECT_TRUE(host->Wait(30000, &code));
  }

  void UpdateFromBuiltHost(const std::string& base64, const std::string& version, const std::string& md5) {
    HostProcess host;
    ASSERT_TRUE(host.Start(built_.value(), kOrigin));
    Update(&host, base64, version, md5);
    host.CloseInput();
    DWORD code = 0;
    EXPECT_TRUE(host.Wait(30000, &code));
  }

  FilePath built_;
  std::string built_digest_;
  std::string built_bytes_;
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
    EXPECT_TRUE(AnswersPing(InstalledExePath())) << "the installed program is a host";
  } else {
    EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
    EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
  }
  // An update never rewrites the registration itself.
  EXPECT_EQ(ReadHostValue(L"last_update_time").number, kMarkerTime);
  EXPECT_EQ(ReadHostValue(nullptr).text, ManifestFilePath().value());
  EXPECT_EQ(ReadBytes(ManifestFilePath()), ExpectedManifest(InstalledExePath()));
  // The decoded copy is gone once the update is over, whatever its outcome,
  // and nothing of it stays beside the installed file.
  EXPECT_EQ(TempFiles(), temp_before_);
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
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

// The program is written while its request still arrives: with the last
// bytes of the request held back, the decoded file in the temporary folder
// already holds nearly all of it. The whole request then installs it, and
// nothing is left in the temporary folder.
TEST_F(HostUpdate, TheProgramIsWrittenWhileItsRequestArrives) {
  const std::string framed = Frame(UpdateRequest(Base64Encode(payload_), "2.30.0.0", payload_digest_, 77));
  const size_t held_back = 64;
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  ASSERT_TRUE(host.SendRaw(framed.data(), framed.size() - held_back));
  // Decoded bytes may wait in the host's buffer of 256 KiB before a write.
  const uint64_t expected = payload_.size() - 256 * 1024 - held_back;
  uint64_t largest = 0;
  const DWORD started = ::GetTickCount();
  while (largest < expected && ::GetTickCount() - started < 30000 &&
         ::WaitForSingleObject(host.process(), 50) == WAIT_TIMEOUT) {
    for (const std::wstring& name : TempFiles()) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (temp_before_.count(name) || !::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) continue;
      largest = std::max(largest, (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
  }
  ASSERT_GE(largest, expected) << "no decoded file of the program grew in the temporary folder within 30 s "
                                  "while the request's last bytes were held back";
  ASSERT_TRUE(host.SendRaw(framed.data() + framed.size() - held_back, held_back));
  ExpectAnswerThenEnd(&host);
  EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.30.0.0");
  EXPECT_EQ(TempFiles(), temp_before_);
}

// Requests whose program text is read differently from the bytes that
// came: what is installed is always what the parsed request says.
struct ShapeCase {
  const char* name;
  // The request's body from the payload's Base64, its digest and version.
  std::string (*body)(const std::string& base64, const std::string& md5);
  bool installs;
};

std::string EscapedSlashes(const std::string& base64, const std::string& md5) {
  std::string escaped;
  for (char c : base64) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  return UpdateRequest(escaped, "2.30.0.0", md5, 77);
}

// Only the last "/" is written "\/": the text read up to it has long been
// decoded by then, and is read from the request after all.
std::string AnEscapeNearTheEnd(const std::string& base64, const std::string& md5) {
  std::string escaped = base64;
  const size_t last = escaped.rfind('/');
  if (last != std::string::npos) escaped.insert(last, "\\");
  return UpdateRequest(escaped, "2.30.0.0", md5, 77);
}

std::string ActionLast(const std::string& base64, const std::string& md5) {
  return "{\"session_id\":77,\"version\":\"2.30.0.0\",\"md5\":\"" + md5 + "\",\"file_content\":\"" + base64 +
         "\",\"action\":\"host_update\"}";
}

// Member names are found regardless of case, the first one standing: the
// program is the other text, whose digest is not the one sent.
std::string AnEarlierNameInOtherCase(const std::string& base64, const std::string& md5) {
  return "{\"action\":\"host_update\",\"session_id\":77,\"version\":\"2.30.0.0\",\"md5\":\"" + md5 +
         "\",\"File_Content\":\"" + std::string(base64.size(), 'Q') + "\",\"file_content\":\"" + base64 + "\"}";
}

class UpdateShapes : public HostUpdate, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(UpdateShapes, InstallWhatTheParsedRequestSays) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  ASSERT_TRUE(host.Send(GetParam().body(Base64Encode(payload_), payload_digest_)));
  ExpectAnswerThenEnd(&host);
  EXPECT_EQ(DigestOf(InstalledExePath()), GetParam().installs ? payload_digest_ : built_digest_);
  EXPECT_EQ(TempFiles(), temp_before_);
}

INSTANTIATE_TEST_SUITE_P(Requests, UpdateShapes,
                         ::testing::Values(ShapeCase{"EscapedSlashes", EscapedSlashes, true},
                                           ShapeCase{"AnEscapeNearTheEnd", AnEscapeNearTheEnd, true},
                                           ShapeCase{"ActionLast", ActionLast, true},
                                           ShapeCase{"AnEarlierNameInOtherCase", AnEarlierNameInOtherCase, false}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.name);
                         });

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

// A payload ready to send: its bytes, their Base64, digest and version.
struct Offer {
  std::string bytes, base64, md5, version;
};

Offer MakeOffer(const std::string& bytes, const std::string& version) {
  return Offer{bytes, Base64Encode(bytes), Md5Of(bytes), version};
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The payload program with `count` bytes appended: still the same runnable
// program, but with a size and digest of its own.
std::string WithTail(const std::string& program, size_t count, char fill) {
  return program + std::string(count, fill);
}

// With no usable temporary folder the download goes beside the installed
// file, where a file moved aside and the staged copy go too, all named
// after it. Each update is still refused or carried out whole: the installed
// file is then exactly the new payload and "version" is its version, or
// both are as they were.
TEST_F(HostUpdate, WithoutATemporaryFolderTheFileAndItsVersionStayTogether) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  const std::wstring missing = TempFolderPath().Join(L"no such folder").value();
  HostProcess host;
  {
    wchar_t saved_tmp[MAX_PATH] = {}, saved_temp[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TMP", saved_tmp, MAX_PATH);
    ::GetEnvironmentVariableW(L"TEMP", saved_temp, MAX_PATH);
    ::SetEnvironmentVariableW(L"TMP", missing.c_str());
    ::SetEnvironmentVariableW(L"TEMP", missing.c_str());
    bool started = host.Start(InstalledExePath().value(), kOrigin);
    ::SetEnvironmentVariableW(L"TMP", saved_tmp);
    ::SetEnvironmentVariableW(L"TEMP", saved_temp);
    ASSERT_TRUE(started);
  }
  std::string installed = built_digest_;
  std::wstring registered = L"2.22.0.0";
  int replaced = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Offer offer = MakeOffer(WithTail(payload_, round + 1, 't'), "2.23.0." + std::to_string(round + 1));
    Update(&host, offer.base64, offer.version, offer.md5);
    const std::string digest = DigestOf(InstalledExePath());
    const std::wstring version = ReadHostValue(L"version").text;
    if (digest == offer.md5) {
      ++replaced;
      EXPECT_EQ(version, Wide(offer.version));
    } else {
      EXPECT_EQ(digest, installed) << "the installed file is neither the old one nor the new one";
      EXPECT_EQ(version, registered) << "a version recorded for a file that was not installed";
    }
    installed = digest;
    registered = version;
  }
  EXPECT_GT(replaced, 0);
  // The downloads written beside the installed file are gone; only the
  // running host's own file waits aside for a later start.
  EXPECT_EQ(CountMovedAside(), 1) << ListInstallFolder();
  EXPECT_EQ(ListInstallFolder().find(L"quillent.exe."), std::wstring::npos) << ListInstallFolder();
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
}

TEST_F(HostUpdate, ATargetThatCannotBeReplacedKeepsItsVersion) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  // Open without delete sharing: the installed file can be neither renamed,
  // nor replaced, nor deleted, and the replacement fails (code 9).
  HANDLE held = ::CreateFileW(InstalledExePath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  UpdateFromBuiltHost(Base64Encode(payload_), "2.23.0.0", payload_digest_);
  ::CloseHandle(held);
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
  EXPECT_EQ(TempFiles(), temp_before_);
}

// Hosts of several browser windows or profiles receive their updates at
// the same time.
TEST_F(HostUpdate, SeveralHostsUpdatingAtOnceLeaveOnePayloadAndItsVersion) {
  const int kHosts = 6, kRounds = 30;
  std::vector<Offer> offers;
  for (int i = 0; i < kHosts; ++i)
    offers.push_back(MakeOffer(WithTail(payload_, (i + 1) * 150000, static_cast<char>('a' + i)),
                               "2.23.0." + std::to_string(i + 1)));
  std::set<std::string> whole = {built_digest_};
  std::set<DWORD> whole_sizes = {static_cast<DWORD>(ReadBytes(built_).size())};
  for (const Offer& offer : offers) {
    whole.insert(offer.md5);
    whole_sizes.insert(static_cast<DWORD>(offer.bytes.size()));
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (int i = 0; i < kHosts; ++i) {
      hosts.emplace_back(new HostProcess);
      ASSERT_TRUE(hosts.back()->Start(InstalledExePath().value(), kOrigin));
    }
    std::string reply;
    for (auto& host : hosts) {  // every host serving before the updates go out
      ASSERT_TRUE(host->Send(R"({"action":"host_ping","session_id":1})"));
      ASSERT_TRUE(host->Receive(&reply, 60000)) << "no answer to a ping";
    }
    // Each host gets all of its request but the last byte; then the last
    // bytes go out together, so that the updates run at the same time.
    std::vector<std::string> frames;
    for (int i = 0; i < kHosts; ++i) {
      frames.push_back(Frame(UpdateRequest(offers[i].base64, offers[i].version, offers[i].md5, 77)));
      ASSERT_TRUE(hosts[i]->SendRaw(frames[i].data(), frames[i].size() - 1));
    }
    // Meanwhile the browser may start the installed file at any moment: it
    // must never find it half written. (While a running host's file is
    // being moved aside for the new one, the name is briefly free: a
    // running program's file cannot be replaced in one step.)
    std::atomic<bool> updating(true);
    std::atomic<int> torn(0);
    std::thread watcher([&] {
      while (updating) {
        // The size shows a file being written even to a watcher that may
        // not open it.
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (::GetFileAttributesExW(InstalledExePath().c_str(), GetFileExInfoStandard, &data) &&
            !whole_sizes.count(data.nFileSizeLow)) {
          ++torn;
        }
        std::string seen = DigestOf(InstalledExePath());
        if (!seen.empty() && !whole.count(seen)) ++torn;
      }
    });
    for (int i = 0; i < kHosts; ++i) EXPECT_TRUE(hosts[i]->SendRaw(&frames[i].back(), 1));
    for (auto& host : hosts) {
      EXPECT_TRUE(host->Receive(&reply, 120000)) << "no answer to host_update";
      EXPECT_EQ(JsonMember(reply, "ret"), "-1");
      host->CloseInput();
    }
    updating = false;
    watcher.join();
    EXPECT_EQ(torn, 0) << "times the installed file was seen half written";
    for (auto& host : hosts) {
      DWORD code = 0;
      EXPECT_TRUE(host->Wait(30000, &code)) << "a host did not end after its input closed";
    }
    const std::string digest = DigestOf(InstalledExePath());
    const std::wstring version = ReadHostValue(L"version").text;
    int installed = -1;
    for (int i = 0; i < kHosts; ++i)
      if (offers[i].md5 == digest) installed = i;
    ASSERT_GE(installed, 0) << "the installed file is none of the payloads";
    EXPECT_EQ(version, Wide(offers[installed].version)) << "the version of another payload";
  }
}

// Header fields of a PE image, by offset.
const size_t kPeOffsetField = 0x3c;
const size_t kMachineField = 4;            // from the PE signature
const size_t kCharacteristicsField = 22;   // from the PE signature
const size_t kSubsystemField = 24 + 68;    // from the PE signature

size_t PeOffset(const std::string& image) {
  uint32_t offset = 0;
  memcpy(&offset, image.data() + kPeOffsetField, sizeof(offset));
  return offset;
}

void Put16(std::string* image, size_t at, uint16_t value) { memcpy(&(*image)[at], &value, sizeof(value)); }

struct NotAProgram {
  const char* name;
  std::string (*make)(const std::string& program);
};

const NotAProgram kNotPrograms[] = {
    {"Text", [](const std::string&) { return std::string("twenty bytes of text"); }},
    {"NoDosSignature", [](const std::string& p) { std::string s = p; s[0] = 'N'; return s; }},
    {"NoPeSignature", [](const std::string& p) { std::string s = p; s[PeOffset(p)] = 'N'; return s; }},
    {"PeOffsetPastTheEnd",
     [](const std::string& p) {
       std::string s = p;
       uint32_t beyond = 0xfffffff0u;
       memcpy(&s[kPeOffsetField], &beyond, sizeof(beyond));
       return s;
     }},
    {"HeadersCutShort", [](const std::string& p) { return p.substr(0, PeOffset(p) + kSubsystemField); }},
    {"Amd64Machine", [](const std::string& p) { std::string s = p; Put16(&s, PeOffset(p) + kMachineField, 0x8664); return s; }},
    {"ConsoleSubsystem", [](const std::string& p) { std::string s = p; Put16(&s, PeOffset(p) + kSubsystemField, 3); return s; }},
    {"Library",
     [](const std::string& p) {
       std::string s = p;
       uint16_t flags = 0;
       memcpy(&flags, s.data() + PeOffset(p) + kCharacteristicsField, sizeof(flags));
       Put16(&s, PeOffset(p) + kCharacteristicsField, flags | 0x2000);
       return s;
     }},
};

TEST_F(HostUpdate, OnlyA32BitWindowsProgramIsInstalled) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  for (const NotAProgram& c : kNotPrograms) {
    SCOPED_TRACE(c.name);
    Offer offer = MakeOffer(c.make(payload_), "2.23.0.0");
    ASSERT_NE(offer.md5, payload_digest_);
    Update(&host, offer.base64, offer.version, offer.md5);
    EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
    EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
    EXPECT_EQ(TempFiles(), temp_before_) << "the refused copy is deleted";
    EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe") << "the refused copy is deleted";
  }
  // The program itself still is.
  Update(&host, Base64Encode(payload_), "2.23.0.0", payload_digest_);
  EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.23.0.0");
  EXPECT_EQ(TempFiles(), temp_before_);
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
}

// Another host's hold on "Local\quillent.host-update.<SID>", by a process
// of its own. The test keeps a handle to the lock as a host waiting for it
// would, so that it outlives a holder that ends.
class LockHolder {
 public:
  LockHolder() {
    const std::wstring name = UpdateLockName();
    lock_ = ::CreateMutexW(nullptr, FALSE, name.c_str());
  }
  ~LockHolder() {
    if (lock_) ::CloseHandle(lock_);
    if (process_) {
      ::TerminateProcess(process_, 0);
      ::WaitForSingleObject(process_, 10000);
      ::CloseHandle(process_);
    }
    if (held_) ::CloseHandle(held_);
  }

  // "hold" keeps the lock until this process ends or the holder is killed;
  // "abandon" ends with it held. True once the lock was taken.
  bool Take(const wchar_t* mode) {
    if (!lock_) return false;
    static int serial = 0;
    const std::wstring event = L"Local\\quillent-test-lock-held-" + std::to_wstring(::GetCurrentProcessId()) +
                               L"-" + std::to_wstring(++serial);
    held_ = ::CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    const std::wstring exe = BuiltPath(L"tests\\install\\lock_holder.exe").value();
    std::wstring command = L"\"" + exe + L"\" " + mode + L" " + event + L" " +
                           std::to_wstring(::GetCurrentProcessId());
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!held_ || !::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return false;
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    // Taken, or the holder ended without taking it.
    HANDLE either[] = {held_, process_};
    return ::WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
  }

  bool Ended(DWORD timeout_ms) { return ::WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0; }

 private:
  HANDLE lock_ = nullptr;
  HANDLE held_ = nullptr;
  HANDLE process_ = nullptr;
};

// Another host holds the lock for far longer than any bound here: the
// update gives up, the channel goes on, and nothing changes.
TEST_F(HostUpdate, AHeldLockStopsNeitherPingsNorTheEnd) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  LockHolder other;
  ASSERT_TRUE(other.Take(L"hold")) << "the holder could not take the lock";
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  ASSERT_TRUE(host.Send(UpdateRequest(Base64Encode(payload_), "2.23.0.0", payload_digest_, 77)));
  ASSERT_TRUE(host.Send(R"({"action":"host_ping","session_id":5})"));
  std::set<std::string> answered;
  std::string reply;
  for (int i = 0; i < 2 && host.Receive(&reply, 5000); ++i) {
    answered.insert(JsonMember(reply, "session_id"));
    if (JsonMember(reply, "session_id") == "77") {
      EXPECT_EQ(JsonMember(reply, "ret"), "-1");
    }
  }
  EXPECT_EQ(answered, (std::set<std::string>{"5", "77"})) << "answers within 5 s each while the lock is held";
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");

  // The browser leaves while an update waits: the host ends as it would
  // otherwise, and the update that was cut short changed nothing.
  ASSERT_TRUE(host.Send(UpdateRequest(Base64Encode(payload_), "2.23.0.0", payload_digest_, 78)));
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(5000, &code)) << "the host did not end within 5 s of its input closing";
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
}

// A host that died while updating left the lock abandoned: the next one
// takes it over.
TEST_F(HostUpdate, AnAbandonedLockIsTakenOver) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  ASSERT_TRUE(host.Send(R"({"action":"host_ping","session_id":5})"));
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply, 30000)) << "the host never served";
  LockHolder dead;
  ASSERT_TRUE(dead.Take(L"abandon")) << "the holder could not take the lock";
  ASSERT_TRUE(dead.Ended(10000)) << "the holder did not end";
  Update(&host, Base64Encode(payload_), "2.23.0.0", payload_digest_);
  EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.23.0.0");
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
}

uint32_t Read32At(const std::string& image, size_t at) {
  uint32_t v = 0;
  memcpy(&v, image.data() + at, sizeof(v));
  return v;
}

size_t HeadersSize(const std::string& image) { return Read32At(image, PeOffset(image) + 24 + 60); }

// Programs with valid headers that the loader would not run, or that run
// but are no host: none of them may take the installed host's place.
struct BrokenHost {
  const char* name;
  std::string (*make)(const std::string& host, const std::string& not_a_host);
};

const BrokenHost kBrokenHosts[] = {
    {"FirstFourKilobytes", [](const std::string& h, const std::string&) { return h.substr(0, 4096); }},
    {"HeadersThenZeros",
     [](const std::string& h, const std::string&) {
       return h.substr(0, HeadersSize(h)) + std::string(1536 * 1024, '\0');
     }},
    // Every section in the file, but no code: only a start tells.
    {"ZeroedPastFourKilobytes",
     [](const std::string& h, const std::string&) { return h.substr(0, 4096) + std::string(h.size() - 4096, '\0'); }},
    {"AProgramThatIsNoHost", [](const std::string&, const std::string& n) { return n; }},
};

// Wine ignores the error mode the host starts its trial with: a program that
// crashes gets the debugger and, by default, a crash dialog that keeps it
// (and its file) until someone closes it. Windows ends it at once, as Wine
// does without the dialog.
void NoCrashDialogs() {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return;
  }
  DWORD off = 0;
  ::RegSetValueExW(key, L"ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
  ::RegCloseKey(key);
}

TEST_F(HostUpdate, OnlyAProgramThatRunsAndAnswersIsInstalled) {
  NoCrashDialogs();
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  const std::string not_a_host = ReadBytes(NotAHostPath());
  ASSERT_FALSE(not_a_host.empty());
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  for (const BrokenHost& c : kBrokenHosts) {
    SCOPED_TRACE(c.name);
    Offer offer = MakeOffer(c.make(built_bytes_, not_a_host), "2.23.0.0");
    Update(&host, offer.base64, offer.version, offer.md5);
    EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
    EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
    EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
    EXPECT_EQ(TempFiles(), temp_before_);
  }
  // A real host with data after its image is one.
  Update(&host, Base64Encode(payload_), "2.23.0.0", payload_digest_);
  EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.23.0.0");
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
  EXPECT_TRUE(AnswersPing(InstalledExePath()));
}

// Processes whose program lies in the install folder.
int ProgramsRunningFromInstallFolder() {
  DWORD ids[4096];
  DWORD bytes = 0;
  if (!::EnumProcesses(ids, sizeof(ids), &bytes)) return -1;
  const std::wstring folder = InstallFolderPath().value() + L"\\";
  int count = 0;
  for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
    HANDLE p = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (!p) continue;
    wchar_t name[MAX_PATH] = {};
    if (::GetModuleFileNameExW(p, nullptr, name, MAX_PATH) && _wcsnicmp(name, folder.c_str(), folder.size()) == 0)
      ++count;
    ::CloseHandle(p);
  }
  return count;
}

// Nothing waits without bound on a trial that never answers: the update is
// refused once the bound has passed and the program is ended.
TEST_F(HostUpdate, ATrialThatNeverAnswersIsEndedAndRefused) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  const std::string hung = ReadBytes(BuiltPath(L"tests\\install\\hung_program.exe"));
  ASSERT_FALSE(hung.empty());
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  Offer offer = MakeOffer(hung, "2.23.0.0");
  ASSERT_TRUE(host.Send(UpdateRequest(offer.base64, offer.version, offer.md5, 77)));
  std::string reply;
  // The trial's bounds (10 s to answer, 5 s to end) and a margin.
  ASSERT_TRUE(host.Receive(&reply, 30000)) << "no answer to host_update within 30 s";
  EXPECT_EQ(JsonMember(reply, "ret"), "-1");
  EXPECT_EQ(ProgramsRunningFromInstallFolder(), 0) << "the trial program still runs";
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
}

// Every file in a folder, whatever the length of its path.
void DeleteFolderWithLongNames(const FilePath& folder) {
  WIN32_FIND_DATAW found;
  const std::wstring at = L"\\\\?\\" + folder.value() + L"\\";
  HANDLE search = ::FindFirstFileW((at + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      ::DeleteFileW((at + found.cFileName).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  DeletePath(folder, true);
}

// With an install path of 255 characters and no temporary folder, every
// name beside the installed file passes the path limit: nothing is made
// there that could not be deleted again.
TEST_F(HostUpdate, ALongInstallPathGetsNoFileItCannotDelete) {
  const FilePath normal = InstallFolderPath();
  const FilePath base = TempFolderPath().Join(L"long");
  const size_t tail = std::wstring(L"\\quillent\\quillent.exe").size();
  const std::wstring appdata = base.value() + L"\\" + std::wstring(255 - tail - base.length() - 1, L'a');
  ASSERT_TRUE(CreateDirectories(FilePath(appdata)));
  {
    LocalAppDataMoved moved(appdata);
    ASSERT_EQ(InstalledExePath().length(), 255u) << "the profile's folder did not move";
    ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
    const std::wstring missing = TempFolderPath().Join(L"no such folder").value();
    wchar_t saved_tmp[MAX_PATH] = {}, saved_temp[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TMP", saved_tmp, MAX_PATH);
    ::GetEnvironmentVariableW(L"TEMP", saved_temp, MAX_PATH);
    ::SetEnvironmentVariableW(L"TMP", missing.c_str());
    ::SetEnvironmentVariableW(L"TEMP", missing.c_str());
    HostProcess host;
    bool started = host.Start(built_.value(), kOrigin);
    ::SetEnvironmentVariableW(L"TMP", saved_tmp);
    ::SetEnvironmentVariableW(L"TEMP", saved_temp);
    ASSERT_TRUE(started);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      Update(&host, Base64Encode(payload_), "2.23.0.0", payload_digest_);
      EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
      EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
      EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
    }
    host.CloseInput();
    DWORD code = 0;
    EXPECT_TRUE(host.Wait(30000, &code));
    DeleteFolderWithLongNames(InstallFolderPath());
  }
  DeletePath(base, true);
  ASSERT_EQ(InstallFolderPath().value(), normal.value()) << "the profile's folder was not put back";
}

}  // namespace

namespace {

// ---- What a trial start may do ----

FilePath TrialPayloadPath(const wchar_t* mode) {
  return BuiltPath((std::wstring(L"tests\\install\\trial_payload_") + mode + L".exe").c_str());
}

// An engine of version 11 for every program of the prefix (the trial runs
// under a name of its own): a version resource as the system folder's
// mshtml.dll, read instead of Wine's built-in module. Undone on
// destruction.
class Engine11 {
 public:
  Engine11() {
    wchar_t dir[MAX_PATH] = {};
    ::GetSystemDirectoryW(dir, MAX_PATH);
    target_ = std::wstring(dir) + L"\\mshtml.dll";
    saved_ = target_ + L".quillent-saved";
    if (::GetFileAttributesW(saved_.c_str()) != INVALID_FILE_ATTRIBUTES)
      ::MoveFileExW(saved_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
    had_ = ::GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (had_ && !::MoveFileExW(target_.c_str(), saved_.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    std::wstring source = L"Z:" + std::wstring(QUILLENT_IE11_DLL, QUILLENT_IE11_DLL + strlen(QUILLENT_IE11_DLL));
    std::replace(source.begin(), source.end(), L'/', L'\\');
    ok_ = ::CopyFileW(source.c_str(), target_.c_str(), FALSE);
    const wchar_t kNative[] = L"native";
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kOverrides, L"mshtml", REG_SZ, kNative, sizeof(kNative));
  }
  ~Engine11() {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kOverrides, L"mshtml");
    ::DeleteFileW(target_.c_str());
    if (had_) ::MoveFileExW(saved_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  bool ok() const { return ok_; }

 private:
  static constexpr const wchar_t* kOverrides = L"Software\\Wine\\DllOverrides";
  std::wstring target_, saved_;
  bool had_ = false, ok_ = false;
};

const wchar_t kProgramKey[] = L"Software\\quillent";
const wchar_t kFeatureRoot[] = L"Software\\quillent\\Main\\FeatureControl";

// Every feature key with its values, one line each: "KEY name=value …".
std::wstring FeatureSettings(int* keys) {
  *keys = 0;
  HKEY root = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kFeatureRoot, 0, KEY_READ, &root) != ERROR_SUCCESS) return L"";
  std::vector<std::wstring> lines;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (::RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ++*keys;
    std::wstring line = name;
    HKEY feature = nullptr;
    if (::RegOpenKeyExW(root, name, 0, KEY_READ, &feature) == ERROR_SUCCESS) {
      std::vector<std::wstring> values;
      for (DWORD j = 0;; ++j) {
        wchar_t value_name[256];
        DWORD value_length = 256, type = 0, data = 0, size = sizeof(data);
        if (::RegEnumValueW(feature, j, value_name, &value_length, nullptr, &type, reinterpret_cast<BYTE*>(&data),
                            &size) != ERROR_SUCCESS) {
          break;
        }
        values.push_back(std::wstring(value_name) + L"=" + std::to_wstring(data));
      }
      std::sort(values.begin(), values.end());
      for (const std::wstring& v : values) line += L" " + v;
      ::RegCloseKey(feature);
    }
    lines.push_back(line);
  }
  ::RegCloseKey(root);
  std::sort(lines.begin(), lines.end());
  std::wstring out;
  for (const std::wstring& l : lines) out += l + L"\n";
  return out;
}

// The trial start of an update runs the new program under the staged
// copy's name: it must write none of the engine's settings, under that
// name or any other, and leave the user's document mode as it was.
TEST_F(HostUpdate, ATrialStartChangesNoSettings) {
  Engine11 engine;
  ASSERT_TRUE(engine.ok());
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  HostProcess host;
  ASSERT_TRUE(host.Start(InstalledExePath().value(), kOrigin));
  ASSERT_TRUE(host.Send(R"({"action":"host_set_emulation","session_id":4,"mode":11001})"));
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply, 30000));
  int keys = 0;
  const std::wstring before = FeatureSettings(&keys);
  ASSERT_EQ(keys, 36) << "the host's start wrote the table for IE 11";
  ASSERT_NE(before.find(L"FEATURE_BROWSER_EMULATION iexplore.exe=11001 quillent.exe=11001\n"), std::wstring::npos)
      << std::string(before.begin(), before.end());

  Update(&host, Base64Encode(payload_), "2.23.0.0", payload_digest_);
  EXPECT_EQ(DigestOf(InstalledExePath()), payload_digest_) << "the update went through its trial";
  const std::wstring after = FeatureSettings(&keys);
  EXPECT_EQ(after, before);
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);
}

// Whether a process of this name (its file name) runs.
bool ProgramRuns(const std::wstring& file_name) {
  DWORD ids[4096];
  DWORD bytes = 0;
  if (!::EnumProcesses(ids, sizeof(ids), &bytes)) return false;
  bool found = false;
  for (DWORD i = 0; i < bytes / sizeof(DWORD) && !found; ++i) {
    HANDLE p = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (!p) continue;
    wchar_t name[MAX_PATH] = {};
    if (::GetModuleFileNameExW(p, nullptr, name, MAX_PATH)) found = FilePath(name).FileName().value() == file_name;
    ::CloseHandle(p);
  }
  return found;
}

// The trial program runs, within `bound_ms`; false at once when the host
// that starts it has ended.
bool TrialStartsWithin(HostProcess* host, DWORD bound_ms) {
  const DWORD start = ::GetTickCount();
  while (!ProgramRuns(L"quillent.exe.new000")) {
    if (::GetTickCount() - start >= bound_ms || ::WaitForSingleObject(host->process(), 20) != WAIT_TIMEOUT)
      return ProgramRuns(L"quillent.exe.new000");
  }
  return true;
}

// Waits (bounded) until nothing runs from the install folder.
bool InstallFolderIdle(DWORD timeout_ms) {
  const DWORD start = ::GetTickCount();
  while (ProgramsRunningFromInstallFolder() != 0) {
    if (::GetTickCount() - start > timeout_ms) return false;
    ::Sleep(50);
  }
  return true;
}

// The browser closes the host's input while a trial waits on a program
// that shows a box and never answers, and kills the host 2 s later: the
// trial program goes with it (its job closes with the host's handles), and
// the next start removes its file.
TEST_F(HostUpdate, AKilledHostTakesItsTrialWithIt) {
  NoCrashDialogs();
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  Offer offer = MakeOffer(ReadBytes(TrialPayloadPath(L"box")), "2.23.0.0");
  ASSERT_FALSE(offer.bytes.empty());
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  ASSERT_TRUE(host.Send(UpdateRequest(offer.base64, offer.version, offer.md5, 77)));
  ASSERT_TRUE(TrialStartsWithin(&host, 30000)) << "the trial never started";
  ::Sleep(1000);
  host.CloseInput();
  ::Sleep(2000);
  host.Kill();
  DWORD code = 0;
  ASSERT_TRUE(host.Wait(10000, &code));
  EXPECT_TRUE(InstallFolderIdle(10000)) << "the trial program outlived its host";
  EXPECT_FALSE(ProgramRuns(L"quillent.exe.new000"));
  EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
  EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
  // What the killed host could not remove goes at the next start.
  HostProcess next;
  ASSERT_TRUE(next.Start(built_.value(), kOrigin));
  ASSERT_TRUE(next.Send(R"({"action":"host_ping","session_id":6})"));
  std::string reply;
  ASSERT_TRUE(next.Receive(&reply, 30000));
  EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
  next.CloseInput();
  EXPECT_TRUE(next.Wait(30000, &code));
}

// A program that answers well and starts a child of its own file: it is
// installed, and the child is ended with the trial, not left running from
// what became the installed file.
TEST_F(HostUpdate, WhatATrialStartsEndsWithIt) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  Offer offer = MakeOffer(ReadBytes(TrialPayloadPath(L"child")), "2.23.0.0");
  ASSERT_FALSE(offer.bytes.empty());
  UpdateFromBuiltHost(offer.base64, offer.version, offer.md5);
  EXPECT_EQ(DigestOf(InstalledExePath()), offer.md5) << "a program that answers well is installed";
  EXPECT_EQ(ProgramsRunningFromInstallFolder(), 0) << "the trial's child still runs";
  InstallFolderIdle(10000);  // a failed run leaves nothing running
}

// Programs that answer the ping but are no host all the same: they are
// refused, and nothing of them is left.
struct RefusedTrial {
  const char* name;
  const wchar_t* mode;
};

const RefusedTrial kRefusedTrials[] = {
    // It would crash each time the browser leaves.
    {"CrashesWhenItsInputCloses", L"crash"},
    // An answer to another request is no answer to the ping.
    {"AnswersAnotherSession", L"other_session"},
};

TEST_F(HostUpdate, ATrialThatAnswersButIsNoHostIsRefused) {
  NoCrashDialogs();
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  for (const RefusedTrial& c : kRefusedTrials) {
    SCOPED_TRACE(c.name);
    Offer offer = MakeOffer(ReadBytes(TrialPayloadPath(c.mode)), "2.23.0.0");
    ASSERT_FALSE(offer.bytes.empty());
    Update(&host, offer.base64, offer.version, offer.md5);
    EXPECT_EQ(DigestOf(InstalledExePath()), built_digest_);
    EXPECT_EQ(ReadHostValue(L"version").text, L"2.22.0.0");
    EXPECT_EQ(ListInstallFolder(), L"com.quillent.helper.json quillent.exe");
  }
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
}

}  // namespace

namespace {

// ---- An update and an uninstall at the same time ----

bool KeyPresent(const wchar_t* path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

// "nothing", "working" (registration, manifest, program, version and entry
// all there), or what a half installation has.
std::string InstallationState() {
  const bool key = KeyPresent(kHostKey), entry = KeyPresent(kUninstallEntryKey);
  const bool manifest = PathExists(ManifestFilePath()), exe = PathExists(InstalledExePath());
  const bool version = ReadHostValue(L"version").present, named = ReadHostValue(nullptr).present;
  if (!key && !entry && !manifest && !exe) return "nothing";
  if (key && entry && manifest && exe && version && named) return "working";
  return std::string("half:") + (key ? " key" : "") + (named ? " manifest-named" : "") + (version ? " version" : "") +
         (entry ? " entry" : "") + (manifest ? " manifest" : "") + (exe ? " program" : "");
}

// A host runs from the installed copy; the user removes quillent; that
// host then gets an update. The removal stands: nothing is installed again.
TEST_F(HostUpdate, AnUpdateAfterAnUninstallLeavesItUninstalled) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  HostProcess host;
  ASSERT_TRUE(host.Start(InstalledExePath().value(), kOrigin));
  ASSERT_TRUE(host.Send(R"({"action":"host_ping","session_id":5})"));
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply, 30000));
  InstallerRun removal = RunInstaller(built_.value(), L"/uninstall");
  ASSERT_TRUE(removal.box_shown);
  EXPECT_EQ(removal.box.caption, L"Uninstall Complete!");
  EXPECT_EQ(InstallationState(), "nothing");
  Update(&host, Base64Encode(payload_), "2.23.0.0", payload_digest_);
  EXPECT_EQ(InstallationState(), "nothing");
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
}

// The user removes quillent 1 s into an update's trial: one comes after the
// other, and the end is a working installation or nothing.
TEST_F(HostUpdate, AnUninstallDuringATrialWaitsForIt) {
  ASSERT_TRUE(InstallByHand(built_, kMarkerTime));
  Offer offer = MakeOffer(ReadBytes(TrialPayloadPath(L"slow")), "2.23.0.0");
  ASSERT_FALSE(offer.bytes.empty());
  HostProcess host;
  ASSERT_TRUE(host.Start(built_.value(), kOrigin));
  ASSERT_TRUE(host.Send(UpdateRequest(offer.base64, offer.version, offer.md5, 77)));
  ASSERT_TRUE(TrialStartsWithin(&host, 30000)) << "the trial never started";
  ::Sleep(1000);
  InstallerRun removal = RunInstaller(built_.value(), L"/uninstall");
  ASSERT_TRUE(removal.box_shown);
  EXPECT_EQ(removal.box.caption, L"Uninstall Complete!") << std::string(removal.box.text.begin(), removal.box.text.end());
  std::string reply;
  ASSERT_TRUE(host.Receive(&reply, 60000));
  EXPECT_EQ(JsonMember(reply, "session_id"), "77");
  EXPECT_EQ(InstallationState(), "nothing") << "the removal came after the update";
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code));
}

}  // namespace
