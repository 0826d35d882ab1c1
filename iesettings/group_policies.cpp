#include "iesettings/group_policies.h"

#include <windows.h>

#include <cJSON.h>

#include <cstring>

#include "controller/manager_services.h"
#include "util/json_text.h"
#include "util/scoped_reg_key.h"
#include "util/utf8.h"

namespace {

const wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\quillent";
const wchar_t kRulesKey[] = L"SOFTWARE\\Policies\\quillent\\rules";
const wchar_t kExRulesKey[] = L"SOFTWARE\\Policies\\quillent\\ex_rules";
const REGSAM kPolicyAccess = KEY_READ | KEY_WOW64_64KEY;

const char* const kOptionNames[] = {"auto_mode",       "compatible",      "sync_cookie", "dev_tools",
                                    "favicon",         "force_popup_tab", "new_tab_ie_mode",
                                    "show_banner",     "site_list_refresh"};
// The Enterprise Mode site list's address or file path (REG_SZ).
const char kSiteListName[] = "site_list";

bool OpenPolicyKey(const wchar_t* path, ScopedRegKey* key) {
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, kPolicyAccess, key->receive()) == ERROR_SUCCESS;
}

// Calls `visit(name, type, data, size)` for each value, in the registry's
// order, with the name in UTF-8. The registry's texts are UTF-16: read in
// the ANSI code page, a rule outside it would lose its characters. The
// buffers hold 1024 characters each, so that every text the ANSI walk took
// is taken here too. A value whose name or data does not fit ends the walk,
// as does any other error; what was visited stays.
template <typename Visit>
void ForEachValue(HKEY key, Visit visit) {
  wchar_t name[1024];
  wchar_t data[1024];
  for (DWORD index = 0;; ++index) {
    DWORD name_chars = 1024;
    DWORD data_size = sizeof(data);
    DWORD type = 0;
    if (::RegEnumValueW(key, index, name, &name_chars, nullptr, &type, reinterpret_cast<BYTE*>(data),
                        &data_size) != ERROR_SUCCESS)
      return;
    visit(WideToUtf8(std::wstring(name, name_chars)), type, data, data_size);
  }
}

// The text of a REG_SZ value in UTF-8, up to its first NUL.
std::string RegistryText(const wchar_t* data, DWORD size) {
  const size_t chars = size / sizeof(wchar_t);
  return WideToUtf8(std::wstring(data, wcsnlen(data, chars)));
}

void ReadOptions(HKEY key, PolicySet* policies) {
  ForEachValue(key, [policies](const std::string& name, DWORD type, const wchar_t* data, DWORD size) {
    if (name == kSiteListName) {
      if (type == REG_SZ) policies->site_list = RegistryText(data, size);
      return;
    }
    auto found = policies->options.find(name);
    if (found == policies->options.end() || found->second.registry_type != type) return;
    uint32_t value = 0;
    std::memcpy(&value, data, size < sizeof(value) ? size : sizeof(value));
    found->second.value = value;
    found->second.present = true;
  });
}

void ReadRules(const wchar_t* path, std::set<std::string>* rules) {
  ScopedRegKey key;
  if (!OpenPolicyKey(path, &key)) return;
  ForEachValue(key.get(), [rules](const std::string&, DWORD type, const wchar_t* data, DWORD size) {
    if (type == REG_SZ) rules->insert(RegistryText(data, size));
  });
}

void AddList(cJSON* object, const char* name, const std::set<std::string>& items) {
  if (items.empty()) return;
  cJSON* array = cJSON_AddArrayToObject(object, name);
  if (!array) return;
  for (const std::string& item : items) cJSON_AddItemToArray(array, cJSON_CreateString(item.c_str()));
}

}  // namespace

PolicySet::PolicySet() {
  for (const char* name : kOptionNames) {
    PolicyOption option;
    option.name = name;
    option.registry_type = REG_DWORD;
    options[name] = option;
  }
}

std::string RenderPolicies(const PolicySet& policies) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return std::string();
  cJSON* option = cJSON_AddObjectToObject(root, "option");
  if (option) {
    for (const auto& entry : policies.options) {
      if (entry.second.present)
        cJSON_AddNumberToObject(option, entry.first.c_str(), static_cast<double>(entry.second.value));
    }
    if (!policies.site_list.empty()) cJSON_AddStringToObject(option, kSiteListName, policies.site_list.c_str());
    AddList(option, "rules", policies.rules);
    AddList(option, "ex_rules", policies.ex_rules);
  }
  return PrintAndRelease(root);
}

bool ReadGroupPolicies(std::string* text) {
  text->clear();
  ScopedRegKey key;
  if (!OpenPolicyKey(kPolicyKey, &key)) return false;
  PolicySet policies;
  ReadOptions(key.get(), &policies);
  ReadRules(kRulesKey, &policies.rules);
  ReadRules(kExRulesKey, &policies.ex_rules);
  *text = RenderPolicies(policies);
  return true;
}

std::string ReadGroupPoliciesText() {
  std::string text;
  ReadGroupPolicies(&text);
  return text;
}
