// host_group_policies through the pipe, with policy values written to the
// test prefix's HKEY_LOCAL_MACHINE. One host serves every case: nothing is
// cached, so each request reads the registry as it is now.
//
// A 32-bit Wine prefix has one registry view only: a key that exists in the
// 32-bit view alone cannot be made here, so the 64-bit view's refusal of it
// is not shown by these tests.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <cJSON.h>

#include "util/base64.h"

#include "tools/host_client/host_process.h"

namespace {

const char kPolicyKey[] = "SOFTWARE\\Policies\\quillent";

struct Value {
  const char* key;  // "" the policy key, else its subkey
  const char* name;
  DWORD type;
  std::string data;  // REG_DWORD: the decimal number
};

void ClearPolicies() { ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kPolicyKey); }

bool WritePolicies(const std::vector<Value>& values) {
  HKEY root = nullptr;
  if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr))
    return false;
  bool ok = true;
  for (const Value& v : values) {
    HKEY key = root;
    if (*v.key && ::RegCreateKeyExA(root, v.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)) {
      ok = false;
      continue;
    }
    LONG r;
    if (v.type == REG_DWORD) {
      DWORD n = static_cast<DWORD>(std::stoul(v.data));
      r = ::RegSetValueExA(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof(n));
    } else {
      r = ::RegSetValueExA(key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.data.c_str()),
                           static_cast<DWORD>(v.data.size() + 1));
    }
    ok = ok && r == ERROR_SUCCESS;
    if (key != root) ::RegCloseKey(key);
  }
  ::RegCloseKey(root);
  return ok;
}

struct PolicyCase {
  const char* name;
  std::vector<Value> values;
  std::string reply;  // the "ret" text
};

const char kEmptyOption[] = "{\n\t\"option\":\t{\n\t}\n}";

std::vector<PolicyCase> Cases() {
  const std::string long_text(1500, 'x');  // more than the 1024-byte data buffer
  return {
      {"SiteListAndItsRefreshInterval",
       {{"", "site_list", REG_SZ, "\\\\server\\share\\sites.xml"}, {"", "site_list_refresh", REG_DWORD, "30"}},
       "{\n\t\"option\":\t{\n\t\t\"site_list_refresh\":\t30,\n\t\t\"site_list\":\t"
       "\"\\\\\\\\server\\\\share\\\\sites.xml\"\n\t}\n}"},
      {"SiteListOnlyAsText", {{"", "site_list", REG_DWORD, "1"}}, kEmptyOption},
      {"OnlyShowBannerZero", {{"", "show_banner", REG_DWORD, "0"}},
       "{\n\t\"option\":\t{\n\t\t\"show_banner\":\t0\n\t}\n}"},
      {"OptionsInNameOrder",
       {{"", "sync_cookie", REG_DWORD, "1"}, {"", "auto_mode", REG_DWORD, "2"}},
       "{\n\t\"option\":\t{\n\t\t\"auto_mode\":\t2,\n\t\t\"sync_cookie\":\t1\n\t}\n}"},
      {"NameCaseMatters", {{"", "Show_Banner", REG_DWORD, "1"}, {"", "SHOW_BANNER", REG_DWORD, "1"}},
       kEmptyOption},
      {"OnlyDwordOptions",
       {{"", "show_banner", REG_SZ, "1"}, {"", "favicon", REG_BINARY, "1234"}, {"", "dev_tools", REG_DWORD, "1"}},
       "{\n\t\"option\":\t{\n\t\t\"dev_tools\":\t1\n\t}\n}"},
      {"UnknownNamesIgnored", {{"", "homepage", REG_DWORD, "1"}, {"", "", REG_DWORD, "3"}}, kEmptyOption},
      {"AllOptionsUnsigned",
       {{"", "show_banner", REG_DWORD, "4294967295"}, {"", "new_tab_ie_mode", REG_DWORD, "2147483648"},
        {"", "force_popup_tab", REG_DWORD, "7"}, {"", "favicon", REG_DWORD, "6"},
        {"", "dev_tools", REG_DWORD, "5"}, {"", "sync_cookie", REG_DWORD, "4"},
        {"", "compatible", REG_DWORD, "3"}, {"", "auto_mode", REG_DWORD, "2"}},
       "{\n\t\"option\":\t{\n\t\t\"auto_mode\":\t2,\n\t\t\"compatible\":\t3,\n\t\t\"dev_tools\":\t5,\n"
       "\t\t\"favicon\":\t6,\n\t\t\"force_popup_tab\":\t7,\n\t\t\"new_tab_ie_mode\":\t2147483648,\n"
       "\t\t\"show_banner\":\t4294967295,\n\t\t\"sync_cookie\":\t4\n\t}\n}"},
      {"RulesSortedWithoutDuplicates",
       {{"rules", "1", REG_SZ, "B"}, {"rules", "2", REG_SZ, "A"}, {"rules", "3", REG_SZ, "B"}},
       "{\n\t\"option\":\t{\n\t\t\"rules\":\t[\"A\", \"B\"]\n\t}\n}"},
      {"OptionsThenRulesThenExRules",
       {{"ex_rules", "x", REG_SZ, "*.intranet/*"}, {"rules", "r", REG_SZ, "http://a/\"q\""},
        {"", "favicon", REG_DWORD, "0"}},
       "{\n\t\"option\":\t{\n\t\t\"favicon\":\t0,\n\t\t\"rules\":\t[\"http://a/\\\"q\\\"\"],\n"
       "\t\t\"ex_rules\":\t[\"*.intranet/*\"]\n\t}\n}"},
      {"EmptyKey", {}, kEmptyOption},
      // A long value does not end the walk (up to 1,023 characters it once
      // did): what comes after it is read too. The names sort in the order
      // they are made, so the registry's order is the same whether it
      // follows names or creation.
      {"ALongValueDoesNotEndTheWalk",
       {{"", "auto_mode", REG_DWORD, "1"}, {"", "jumbo", REG_SZ, long_text}, {"", "sync_cookie", REG_DWORD, "1"}},
       "{\n\t\"option\":\t{\n\t\t\"auto_mode\":\t1,\n\t\t\"sync_cookie\":\t1\n\t}\n}"},
      {"ALongRuleIsARule",
       {{"rules", "a", REG_SZ, "A"}, {"rules", "b", REG_SZ, "http://" + long_text}, {"rules", "c", REG_SZ, "C"},
        {"ex_rules", "a", REG_SZ, "E"}},
       "{\n\t\"option\":\t{\n\t\t\"rules\":\t[\"A\", \"C\", \"http://" + long_text +
           "\"],\n\t\t\"ex_rules\":\t[\"E\"]\n\t}\n}"},
      // An enabled list: the policy key's marker says so, with or without
      // entries; Group Policy writes no value for an empty list.
      {"EnabledEmptyListIsAList",
       {{"", "rules_enabled", REG_DWORD, "1"}, {"", "ex_rules_enabled", REG_DWORD, "1"},
        {"ex_rules", "1", REG_SZ, "E"}},
       "{\n\t\"option\":\t{\n\t\t\"rules\":\t[],\n\t\t\"ex_rules\":\t[\"E\"]\n\t}\n}"},
      {"DisabledListIsNoList",
       {{"", "rules_enabled", REG_DWORD, "0"}, {"rules", "1", REG_SZ, "A"}, {"", "favicon", REG_DWORD, "1"}},
       "{\n\t\"option\":\t{\n\t\t\"favicon\":\t1\n\t}\n}"},
      // Without the marker (the older template): a list whose key holds
      // Group Policy's "**delvals." is the administrator's, an empty key not.
      {"DeleteValuesMarkerMakesAList",
       {{"rules", "**delvals.", REG_SZ, " "}},
       "{\n\t\"option\":\t{\n\t\t\"rules\":\t[]\n\t}\n}"},
  };
}

class GroupPolicies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ClearPolicies();
    host_ = new HostProcess;
    ASSERT_TRUE(host_->Start(QuillentExePath(), L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"));
  }
  static void TearDownTestSuite() {
    host_->CloseInput();
    DWORD code = 0;
    host_->Wait(30000, &code);
    delete host_;
    ClearPolicies();
  }
  void TearDown() override { ClearPolicies(); }

  static std::string Ask(int session_id) {
    std::string reply;
    if (!host_->Send("{\"action\":\"host_group_policies\",\"session_id\":" + std::to_string(session_id) + "}"))
      return "<not sent>";
    if (!host_->Receive(&reply)) return "<no reply>";
    EXPECT_EQ(JsonMember(reply, "action"), "client_common_response");
    EXPECT_EQ(JsonMember(reply, "session_id"), std::to_string(session_id));
    return JsonMember(reply, "ret");
  }

  // The "ret" of a request for one part; `raw` the whole reply.
  static std::string AskPart(int session_id, int part, std::string* raw) {
    if (!host_->Send("{\"action\":\"host_group_policies\",\"session_id\":" + std::to_string(session_id) +
                     ",\"part\":" + std::to_string(part) + "}"))
      return "<not sent>";
    if (!host_->Receive(raw)) return "<no reply>";
    EXPECT_EQ(JsonMember(*raw, "session_id"), std::to_string(session_id));
    return JsonMember(*raw, "ret");
  }

  static HostProcess* host_;
};

HostProcess* GroupPolicies::host_ = nullptr;

TEST_F(GroupPolicies, EachCaseAsTheExtensionReceivesIt) {
  int session = 100;
  for (const PolicyCase& c : Cases()) {
    ClearPolicies();
    ASSERT_TRUE(WritePolicies(c.values)) << c.name;
    EXPECT_EQ(Ask(++session), c.reply) << c.name;
  }
}

// Rules written as UTF-16, as the registry keeps every text.
bool WriteWideRules(const std::vector<std::wstring>& rules) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\quillent\\rules", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr))
    return false;
  bool ok = true;
  for (size_t i = 0; i < rules.size(); ++i) {
    const std::wstring name = L"r" + std::to_wstring(i);
    ok = ok && ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(rules[i].c_str()),
                                static_cast<DWORD>((rules[i].size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ::RegCloseKey(key);
  return ok;
}

TEST_F(GroupPolicies, RulesOutsideAsciiArriveAsUtf8) {
  ClearPolicies();
  // One rule in the ANSI code page (u-umlaut), one beyond it (CJK), one
  // beyond the 16-bit range (an emoji, a surrogate pair).
  ASSERT_TRUE(WriteWideRules({L"http://m\u00fcller.example/*", L"http://\u4f8b\u3048.example/*",
                              L"http://\U0001F600.example/*", L"http://plain.example/*"}));
  // The policy text carries each character as its UTF-8 bytes, sorted
  // byte-wise.
  EXPECT_EQ(Ask(20),
            "{\n\t\"option\":\t{\n\t\t\"rules\":\t[\"http://m\xC3\xBCller.example/*\", "
            "\"http://plain.example/*\", \"http://\xE4\xBE\x8B\xE3\x81\x88.example/*\", "
            "\"http://\xF0\x9F\x98\x80.example/*\"]\n\t}\n}");
}

// Far more rules than one message to the browser can carry. The whole
// text ("part" left out, as older extensions ask) is still answered
// "too_large"; asked for in parts, every part fits a message, names the
// options, and the parts together hold every rule and exception.
TEST_F(GroupPolicies, ListsTooLargeForOneMessageComeInParts) {
  ClearPolicies();
  std::vector<std::wstring> rules;
  for (int i = 0; i < 20000; ++i)
    rules.push_back(L"http://intranet-host-" + std::to_wstring(i) + L".corp.example/applications/*");
  ASSERT_TRUE(WriteWideRules(rules));
  ASSERT_TRUE(WritePolicies({{"", "sync_cookie", REG_DWORD, "0"}, {"", "dev_tools", REG_DWORD, "0"},
                             {"ex_rules", "1", REG_SZ, "http://intranet-host-7.corp.example/*"},
                             {"ex_rules", "2", REG_SZ, "*.public.example"}}));
  EXPECT_EQ(Ask(21), "too_large");

  std::set<std::string> got_rules, got_ex_rules;
  std::string digest;
  int parts = 1;
  for (int part = 0; part < parts; ++part) {
    std::string raw;
    const std::string ret = AskPart(30 + part, part, &raw);
    EXPECT_LE(raw.size(), 1048576u) << "part " << part;
    cJSON* answer = cJSON_Parse(ret.c_str());
    ASSERT_TRUE(cJSON_IsObject(answer)) << "part " << part << ": " << ret.substr(0, 200);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(answer, "part")->valueint, part);
    parts = cJSON_GetObjectItemCaseSensitive(answer, "parts")->valueint;
    const std::string d = cJSON_GetObjectItemCaseSensitive(answer, "digest")->valuestring;
    if (part == 0) digest = d;
    EXPECT_EQ(d, digest) << "part " << part;
    const cJSON* option = cJSON_GetObjectItemCaseSensitive(answer, "option");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(option, "sync_cookie")->valueint, 0) << "part " << part;
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(option, "dev_tools")->valueint, 0) << "part " << part;
    for (const char* list : {"rules", "ex_rules"}) {
      const cJSON* items = cJSON_GetObjectItemCaseSensitive(option, list);
      ASSERT_TRUE(cJSON_IsArray(items)) << list << " missing from part " << part;
      for (const cJSON* item = items->child; item; item = item->next)
        (std::string(list) == "rules" ? got_rules : got_ex_rules).insert(item->valuestring);
    }
    cJSON_Delete(answer);
  }
  EXPECT_GE(parts, 2);
  EXPECT_EQ(got_rules.size(), 20000u);
  EXPECT_EQ(got_ex_rules, (std::set<std::string>{"*.public.example", "http://intranet-host-7.corp.example/*"}));

  // The next request is answered as usual.
  ClearPolicies();
  ASSERT_TRUE(WritePolicies({{"", "favicon", REG_DWORD, "1"}}));
  EXPECT_EQ(Ask(22), "{\n\t\"option\":\t{\n\t\t\"favicon\":\t1\n\t}\n}");
  std::string raw;
  cJSON* small = cJSON_Parse(AskPart(23, 0, &raw).c_str());
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(small, "parts")->valueint, 1);
  cJSON_Delete(small);
}

// A value too long to be a rule (more than 8192 characters), or one that
// is no text, is left out with a note, and the walk goes on: the rules
// after it and every exception are read.
TEST_F(GroupPolicies, ValuesThatAreNoRulesAreNotedAndTheWalkGoesOn) {
  ClearPolicies();
  const std::string huge = "http://" + std::string(9000, 'h') + "/*";
  ASSERT_TRUE(WritePolicies({{"rules", "1", REG_SZ, "http://a.example/*"},
                             {"rules", "2", REG_SZ, huge},
                             {"rules", "3", REG_DWORD, "1"},
                             {"rules", "4", REG_SZ, "http://d.example/*"},
                             {"ex_rules", "1", REG_SZ, "http://a.example/private/*"},
                             {"ex_rules", "2", REG_SZ, "http://d.example/private/*"}}));
  const std::string ret = Ask(40);
  cJSON* answer = cJSON_Parse(ret.c_str());
  ASSERT_TRUE(cJSON_IsObject(answer)) << ret;
  const cJSON* option = cJSON_GetObjectItemCaseSensitive(answer, "option");
  auto items = [&](const char* list) {
    std::vector<std::string> out;
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(option, list);
    for (const cJSON* item = array ? array->child : nullptr; item; item = item->next) out.push_back(item->valuestring);
    return out;
  };
  EXPECT_EQ(items("rules"), (std::vector<std::string>{"http://a.example/*", "http://d.example/*"}));
  EXPECT_EQ(items("ex_rules"),
            (std::vector<std::string>{"http://a.example/private/*", "http://d.example/private/*"}));
  const cJSON* notes = cJSON_GetObjectItemCaseSensitive(answer, "notes");
  ASSERT_EQ(cJSON_GetArraySize(notes), 2) << ret;
  const cJSON* first = cJSON_GetArrayItem(notes, 0);
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(first, "list")->valuestring, "rules");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(first, "name")->valuestring, "2");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(first, "reason")->valuestring, "too_long");
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(first, "bytes")->valueint, static_cast<int>((huge.size() + 1) * 2));
  const cJSON* second = cJSON_GetArrayItem(notes, 1);
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(second, "name")->valuestring, "3");
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(second, "reason")->valuestring, "not_text");
  cJSON_Delete(answer);

  // An exception that cannot be read is noted under its list, so that the
  // extension can fail safe.
  ClearPolicies();
  ASSERT_TRUE(WritePolicies({{"rules", "1", REG_SZ, "http://a.example/*"}, {"ex_rules", "1", REG_SZ, huge},
                             {"ex_rules", "2", REG_SZ, "http://a.example/private/*"}}));
  const std::string second_ret = Ask(41);
  answer = cJSON_Parse(second_ret.c_str());
  notes = cJSON_GetObjectItemCaseSensitive(answer, "notes");
  ASSERT_EQ(cJSON_GetArraySize(notes), 1) << second_ret;
  EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(notes, 0), "list")->valuestring, "ex_rules");
  option = cJSON_GetObjectItemCaseSensitive(answer, "option");
  EXPECT_EQ(items("ex_rules"), (std::vector<std::string>{"http://a.example/private/*"}));
  cJSON_Delete(answer);
}

TEST_F(GroupPolicies, MissingPolicyKeyGivesAnEmptyText) {
  ClearPolicies();
  EXPECT_EQ(Ask(7), "");
  // Subkeys without the values of the key itself still count as a key.
  ASSERT_TRUE(WritePolicies({{"ex_rules", "1", REG_SZ, "x"}}));
  EXPECT_EQ(Ask(8), "{\n\t\"option\":\t{\n\t\t\"ex_rules\":\t[\"x\"]\n\t}\n}");
}

}  // namespace

namespace {

// host_site_list_file's answer, parsed; null when there is none.
cJSON* AskFile(HostProcess* host, int session_id, const std::string& extra = std::string()) {
  std::string reply;
  if (!host->Send("{\"action\":\"host_site_list_file\",\"session_id\":" + std::to_string(session_id) + extra + "}"))
    return nullptr;
  if (!host->Receive(&reply)) return nullptr;
  EXPECT_LT(reply.size(), 1048576u) << "within the browser's limit per message";
  return cJSON_Parse(JsonMember(reply, "ret").c_str());
}

std::string Text(cJSON* answer, const char* name) {
  cJSON* item = cJSON_GetObjectItemCaseSensitive(answer, name);
  return cJSON_IsString(item) ? item->valuestring : std::string();
}

double Number(cJSON* answer, const char* name) {
  cJSON* item = cJSON_GetObjectItemCaseSensitive(answer, name);
  return cJSON_IsNumber(item) ? item->valuedouble : -1;
}

std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string TempFile(const char* name, const std::string& bytes) {
  char dir[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  const std::string path = std::string(dir) + name;
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  return path;
}

}  // namespace

// The host reads the site list for the extension only from the file the
// policy names, in parts that each fit one message; nothing else.
TEST_F(GroupPolicies, TheSiteListFileOfThePolicyAndNoOther) {
  ClearPolicies();
  cJSON* none = AskFile(host_, 40);
  EXPECT_EQ(Text(none, "error"), "no site_list policy");
  cJSON_Delete(none);

  std::string list = "<site-list version=\"3\">\r\n";
  for (int i = 0; list.size() < 1200000; ++i) list += "<site url=\"s" + std::to_string(i) + ".example\"/>\r\n";
  list += "</site-list>\r\n";
  const std::string path = TempFile("quillent-sites.xml", list);
  const std::string other = TempFile("quillent-other.xml", "secret");
  ASSERT_TRUE(WritePolicies({{"", "site_list", REG_SZ, path}}));
  std::string got;
  for (int session = 41; got.size() < list.size() && session < 50; ++session) {
    // A member naming another file changes nothing.
    cJSON* part = AskFile(host_, session, ",\"offset\":" + std::to_string(got.size()) +
                                               ",\"path\":\"" + Escaped(other) + "\"");
    ASSERT_TRUE(part);
    EXPECT_EQ(Text(part, "path"), path);
    EXPECT_EQ(Number(part, "size"), static_cast<double>(list.size()));
    EXPECT_EQ(Number(part, "offset"), static_cast<double>(got.size()));
    const std::string data = Text(part, "data");
    ASSERT_FALSE(data.empty());
    got += Base64Decode(data.data(), data.size());
    cJSON_Delete(part);
  }
  EXPECT_EQ(got.size(), list.size()) << "three parts of at most 512 KiB";
  EXPECT_TRUE(got == list);
  cJSON* past = AskFile(host_, 51, ",\"offset\":99999999");
  EXPECT_EQ(Text(past, "error"), "offset past the end of the file");
  cJSON_Delete(past);

  const std::string big = TempFile("quillent-big.xml", std::string(5 * 1024 * 1024 + 1, ' '));
  ASSERT_TRUE(WritePolicies({{"", "site_list", REG_SZ, big}}));
  cJSON* too_big = AskFile(host_, 52);
  EXPECT_EQ(Text(too_big, "error"), "the file has 5242881 bytes; a site list may have at most 5242880");
  cJSON_Delete(too_big);

  const struct {
    std::string policy, error;
  } refused[] = {
      {"https://intranet.example/sites.xml", "the site_list policy is an address, not a file"},
      {"sites.xml", "the site_list policy is neither an http(s) address nor a local or UNC file path"},
      {"\\\\.\\pipe\\x", "the site_list policy is neither an http(s) address nor a local or UNC file path"},
      {path + ".missing", "cannot open the file (error 2)"},
  };
  int session = 60;
  for (const auto& r : refused) {
    ASSERT_TRUE(WritePolicies({{"", "site_list", REG_SZ, r.policy}}));
    cJSON* answer = AskFile(host_, ++session);
    EXPECT_EQ(Text(answer, "error"), r.error) << r.policy;
    EXPECT_EQ(Text(answer, "data"), "") << r.policy;
    cJSON_Delete(answer);
  }
  ::DeleteFileA(path.c_str());
  ::DeleteFileA(other.c_str());
  ::DeleteFileA(big.c_str());
}
