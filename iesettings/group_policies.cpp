#include "iesettings/group_policies.h"

#include <windows.h>

#include <cJSON.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "channel/client_messages.h"
#include "controller/manager_services.h"
#include "util/json_text.h"
#include "util/md5.h"
#include "util/scoped_reg_key.h"
#include "util/utf8.h"

namespace {

const wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\quillent";
const REGSAM kPolicyAccess = KEY_READ | KEY_WOW64_64KEY;

// One row per option: its value name in the policy key, a REG_DWORD.
const char* const kOptionNames[] = {"auto_mode",       "compatible",      "sync_cookie", "dev_tools",
                                    "favicon",         "force_popup_tab", "new_tab_ie_mode",
                                    "show_banner",     "site_list_refresh"};
// The Enterprise Mode site list's address or file path (REG_SZ).
const char kSiteListName[] = "site_list";

// One row per list: its member in the text, its subkey, and the REG_DWORD
// of the policy key that says whether the administrator set it.
struct ListRow {
  const char* name;
  const wchar_t* key;
  const char* marker;
};
const ListRow kListRows[] = {
    {"rules", L"SOFTWARE\\Policies\\quillent\\rules", "rules_enabled"},
    {"ex_rules", L"SOFTWARE\\Policies\\quillent\\ex_rules", "ex_rules_enabled"},
};

// The longest value name the registry holds, in characters.
constexpr DWORD kMaxValueNameChars = 16383;
// The options are numbers, the site list's address a text of up to 1023
// characters: a larger value is none of them.
constexpr DWORD kOptionDataBytes = 2048;
constexpr DWORD kRuleDataBytes = (kMaxRuleChars + 1) * sizeof(wchar_t);

bool OpenPolicyKey(const wchar_t* path, ScopedRegKey* key) {
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, kPolicyAccess, key->receive()) == ERROR_SUCCESS;
}

// Calls `visit(name, type, data, size)` for each value, in the registry's
// order, with the name in UTF-8 (the registry's texts are UTF-16: read in
// the ANSI code page, a rule outside it would lose its characters). A value
// larger than `max_data` bytes, or one that cannot be read, is passed to
// `skipped(name, type, reason, bytes)` and the walk goes on with the next.
template <typename Visit, typename Skipped>
void ForEachValue(HKEY key, DWORD max_data, Visit visit, Skipped skipped) {
  DWORD count = 0;
  if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
    count = 0;
  std::vector<wchar_t> name(kMaxValueNameChars + 1);
  // Room for a terminator after the largest text taken.
  std::vector<wchar_t> data(max_data / sizeof(wchar_t) + 2);
  for (DWORD index = 0;; ++index) {
    DWORD name_chars = static_cast<DWORD>(name.size());
    DWORD data_size = max_data;
    DWORD type = 0;
    const LONG status = ::RegEnumValueW(key, index, name.data(), &name_chars, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data.data()), &data_size);
    if (status == ERROR_NO_MORE_ITEMS) return;
    if (status == ERROR_SUCCESS) {
      data[data_size / sizeof(wchar_t)] = 0;
      visit(WideToUtf8(std::wstring(name.data(), name_chars)), type, data.data(), data_size);
      continue;
    }
    // Asked again without its data: the name, type and size of the value.
    name_chars = static_cast<DWORD>(name.size());
    DWORD needed = 0;
    type = REG_NONE;
    const bool named =
        ::RegEnumValueW(key, index, name.data(), &name_chars, nullptr, &type, nullptr, &needed) == ERROR_SUCCESS;
    skipped(named ? WideToUtf8(std::wstring(name.data(), name_chars)) : std::string(), type,
            status == ERROR_MORE_DATA ? "too_long" : "unreadable", named ? needed : 0);
    // A key whose every read fails is left after its last value.
    if (index > count) return;
  }
}

// The text of a REG_SZ value up to its first NUL, in UTF-16.
std::wstring RegistryText(const wchar_t* data, DWORD size) {
  const size_t chars = size / sizeof(wchar_t);
  return std::wstring(data, wcsnlen(data, chars));
}

std::string NoteName(const std::string& name) {
  std::wstring wide = Utf8ToWide(name.c_str());
  if (wide.size() <= kNoteNameChars) return name;
  size_t cut = kNoteNameChars;
  if (wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;  // not half a surrogate pair
  return WideToUtf8(wide.substr(0, cut));
}

void ReadOptions(HKEY key, PolicySet* policies, std::map<std::string, uint32_t>* markers) {
  ForEachValue(
      key, kOptionDataBytes,
      [policies, markers](const std::string& name, DWORD type, const wchar_t* data, DWORD size) {
        if (name == kSiteListName) {
          if (type == REG_SZ) policies->site_list = WideToUtf8(RegistryText(data, size));
          return;
        }
        uint32_t value = 0;
        std::memcpy(&value, data, size < sizeof(value) ? size : sizeof(value));
        for (const ListRow& row : kListRows)
          if (name == row.marker && type == REG_DWORD) (*markers)[row.name] = value;
        auto found = policies->options.find(name);
        if (found == policies->options.end() || found->second.registry_type != type) return;
        found->second.value = value;
        found->second.present = true;
      },
      [](const std::string&, DWORD, const char*, DWORD) {});
}

// Reads one list; true when its key holds any value (rule or not).
bool ReadList(const ListRow& row, PolicySet* policies, PolicyList* list) {
  ScopedRegKey key;
  if (!OpenPolicyKey(row.key, &key)) return false;
  bool any = false;
  auto note = [policies, &row](const std::string& name, const char* reason, DWORD bytes) {
    PolicyNote n;
    n.list = row.name;
    n.name = NoteName(name);
    n.reason = reason;
    n.bytes = bytes;
    policies->Note(n);
  };
  ForEachValue(
      key.get(), kRuleDataBytes,
      [&](const std::string& name, DWORD type, const wchar_t* data, DWORD size) {
        any = true;
        // Group Policy's own markers ("**delvals.", which some tools leave
        // in the key of an enabled list, "**del.x") are no rules, but they
        // do say that the list was written.
        if (name.compare(0, 2, "**") == 0) return;
        if (type != REG_SZ) return note(name, "not_text", size);
        const std::wstring text = RegistryText(data, size);
        if (text.size() > kMaxRuleChars) return note(name, "too_long", size);
        list->items.insert(WideToUtf8(text));
      },
      [&](const std::string& name, DWORD, const char* reason, DWORD bytes) {
        any = true;
        note(name, reason, bytes);
      });
  return any;
}

void AddList(cJSON* object, const char* name, std::set<std::string>::const_iterator begin,
             std::set<std::string>::const_iterator end) {
  cJSON* array = cJSON_AddArrayToObject(object, name);
  if (!array) return;
  for (auto item = begin; item != end; ++item) cJSON_AddItemToArray(array, cJSON_CreateString(item->c_str()));
}

// The options, then every set list with the items [from, to) of the lists
// taken one after the other.
cJSON* RenderBody(const PolicySet& policies, size_t from, size_t to) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return nullptr;
  cJSON* option = cJSON_AddObjectToObject(root, "option");
  if (option) {
    for (const auto& entry : policies.options) {
      if (entry.second.present)
        cJSON_AddNumberToObject(option, entry.first.c_str(), static_cast<double>(entry.second.value));
    }
    if (!policies.site_list.empty()) cJSON_AddStringToObject(option, kSiteListName, policies.site_list.c_str());
    size_t start = 0;
    for (const PolicyList& list : policies.lists) {
      const size_t size = list.items.size();
      if (list.set) {
        size_t a = from > start ? from - start : 0;
        size_t b = to > start ? to - start : 0;
        if (a > size) a = size;
        if (b > size) b = size;
        if (b < a) b = a;
        auto first = list.items.begin();
        std::advance(first, a);
        auto last = first;
        std::advance(last, b - a);
        AddList(option, list.name.c_str(), first, last);
      }
      start += list.set ? size : 0;
    }
  }
  if (!policies.notes.empty() || policies.notes_left_out) {
    cJSON* notes = cJSON_AddArrayToObject(root, "notes");
    for (const PolicyNote& n : policies.notes) {
      cJSON* item = cJSON_CreateObject();
      if (!item) continue;
      cJSON_AddStringToObject(item, "list", n.list.c_str());
      cJSON_AddStringToObject(item, "name", n.name.c_str());
      cJSON_AddStringToObject(item, "reason", n.reason.c_str());
      cJSON_AddNumberToObject(item, "bytes", n.bytes);
      cJSON_AddItemToArray(notes, item);
    }
    if (policies.notes_left_out)
      cJSON_AddNumberToObject(root, "notes_left_out", static_cast<double>(policies.notes_left_out));
  }
  return root;
}

// What one text adds to a reply when it is an item of a part: its JSON
// string, escaped again as part of the reply's "ret" string, and the ", "
// before it.
size_t ItemCost(const std::string& item) {
  cJSON* inner = cJSON_CreateString(item.c_str());
  char* inner_text = inner ? cJSON_PrintUnformatted(inner) : nullptr;
  cJSON_Delete(inner);
  if (!inner_text) return SIZE_MAX / 4;
  cJSON* outer = cJSON_CreateString(inner_text);
  cJSON_free(inner_text);
  char* outer_text = outer ? cJSON_PrintUnformatted(outer) : nullptr;
  cJSON_Delete(outer);
  if (!outer_text) return SIZE_MAX / 4;
  // Less the outer quotes, which the reply has once; plus ", ".
  const size_t cost = std::strlen(outer_text) - 2 + 2;
  cJSON_free(outer_text);
  return cost;
}

std::string RenderPartText(const PolicySet& policies, size_t from, size_t to, int part, int parts,
                           const std::string& digest) {
  cJSON* root = RenderBody(policies, from, to);
  if (!root) return std::string();
  cJSON_AddNumberToObject(root, "part", part);
  cJSON_AddNumberToObject(root, "parts", parts);
  cJSON_AddStringToObject(root, "digest", digest.c_str());
  return PrintAndRelease(root);
}

}  // namespace

PolicySet::PolicySet() {
  for (const char* name : kOptionNames) {
    PolicyOption option;
    option.name = name;
    option.registry_type = REG_DWORD;
    options[name] = option;
  }
  for (const ListRow& row : kListRows) {
    PolicyList list;
    list.name = row.name;
    list.key = WideToUtf8(row.key);
    list.marker = row.marker;
    lists.push_back(list);
  }
}

PolicyList* PolicySet::List(const std::string& name) {
  for (PolicyList& list : lists)
    if (list.name == name) return &list;
  return nullptr;
}

void PolicySet::Note(const PolicyNote& note) {
  if (notes.size() < kMaxNotes)
    notes.push_back(note);
  else
    ++notes_left_out;
}

std::string RenderPolicies(const PolicySet& policies) {
  cJSON* root = RenderBody(policies, 0, SIZE_MAX);
  return root ? PrintAndRelease(root) : std::string();
}

std::string RenderPolicyPart(const PolicySet& policies, int part) {
  const std::string whole = RenderPolicies(policies);
  KMD5 md5;
  md5.Update(whole.data(), whole.size());
  md5.Finish();
  const std::string digest = md5.hex();

  // The room left for items in a reply of the longest session and part
  // numbers, after the options and notes.
  const std::string empty = RenderPartText(policies, 0, 0, INT_MAX, INT_MAX, digest);
  const size_t header = BuildCommonResponse(INT_MIN, empty).size();
  const size_t room = kMaxOutgoingMessage > header + 64 ? kMaxOutgoingMessage - header - 64 : 0;

  // Cut the items, in order, into parts that fit; every reading cuts the
  // same items the same way.
  std::vector<size_t> starts = {0};
  size_t used = 0;
  size_t index = 0;
  for (const PolicyList& list : policies.lists) {
    if (!list.set) continue;
    for (const std::string& item : list.items) {
      const size_t cost = ItemCost(item);
      if (used + cost > room && index > starts.back()) {
        starts.push_back(index);
        used = 0;
      }
      used += cost;
      ++index;
    }
  }
  const int parts = static_cast<int>(starts.size());
  if (part < 0 || part >= parts) return RenderPartText(policies, index, index, part, parts, digest);
  const size_t to = part + 1 < parts ? starts[part + 1] : index;
  return RenderPartText(policies, starts[part], to, part, parts, digest);
}

bool ReadPolicySet(PolicySet* policies) {
  ScopedRegKey key;
  if (!OpenPolicyKey(kPolicyKey, &key)) return false;
  std::map<std::string, uint32_t> markers;
  ReadOptions(key.get(), policies, &markers);
  for (const ListRow& row : kListRows) {
    PolicyList* list = policies->List(row.name);
    const bool any = ReadList(row, policies, list);
    auto marker = markers.find(row.name);
    list->set = marker != markers.end() ? marker->second != 0 : any;
  }
  return true;
}

bool ReadGroupPolicies(std::string* text) {
  text->clear();
  PolicySet policies;
  if (!ReadPolicySet(&policies)) return false;
  *text = RenderPolicies(policies);
  return true;
}

std::string ReadGroupPoliciesText(int part) {
  if (part < 0) {
    std::string text;
    ReadGroupPolicies(&text);
    return text;
  }
  PolicySet policies;
  if (!ReadPolicySet(&policies)) return std::string();
  return RenderPolicyPart(policies, part);
}
