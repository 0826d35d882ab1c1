// The administrators' policy templates (policies/quillent.admx and its
// en-US texts) held to the program's policy table: every option, under the
// policy key, as the REG_DWORD the program reads, and the two rule lists in
// their subkeys. What the templates write, the real quillent.exe hands to
// the extension.
#include <gtest/gtest.h>

#include <windows.h>

#include <cJSON.h>
#include <tinyxml.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "iesettings/feature_table.h"
#include "iesettings/group_policies.h"
#include "tools/host_client/host_process.h"

namespace {

// The text is relative to HKEY_LOCAL_MACHINE and has no root name in front, so it serves both as
// the subkey of the registry calls and as the value expected in the template's "key" attributes.
const char kPolicyKey[] = "SOFTWARE\\Policies\\quillent";

// Wine maps Z: to the root of the Unix file system, so "/src/policies" becomes "Z:\src\policies".
// The path must be absolute: without its leading slash the result would be relative to the drive's
// current folder.
std::string WinePath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// One policy of the template that sets an option.
struct OptionPolicy {
  std::string policy, key, value_name;
  std::string enabled_kind, disabled_kind;  // the element inside enabledValue / disabledValue
  std::string enabled, disabled;            // their "value" attributes
};

// One list policy: where its entries go, and the value that says whether
// it is enabled.
struct ListPolicy {
  std::string policy, key, value_name, list_key, list_id, presentation;
  std::string enabled_kind, disabled_kind, enabled, disabled;
  // Records only that the attribute is there, as valuePrefix="" is enough to have the entries
  // numbered. Without it, Group Policy names each value after its own text.
  bool has_value_prefix = false;
};

// One policy whose value is an element the administrator fills in: a text
// (REG_SZ) or a decimal (REG_DWORD).
struct ElementPolicy {
  std::string policy, key, value_name, kind, id, presentation;
};

// A policy that chooses its option's number from a drop-down list.
struct EnumPolicy {
  std::string policy, key, value_name, enum_id, presentation;
  std::vector<std::string> values;  // the items' decimal values, in order
  std::vector<std::string> names;   // their $(string.x) ids
  bool required = false;
  std::string disabled_key, disabled_value_name, disabled_kind, disabled;  // its disabledList item
};

struct Templates {
  bool loaded = false;
  std::vector<OptionPolicy> options;
  std::vector<ListPolicy> lists;
  std::vector<EnumPolicy> enums;
  std::vector<ElementPolicy> elements;
  std::map<std::string, std::string> boxes;                // ADML presentation id -> its textBox/decimalTextBox refId
  std::set<std::string> string_refs, presentation_refs;  // $(string.x), $(presentation.x) used by the ADMX
  std::set<std::string> strings;                           // ids of the ADML's string table
  std::map<std::string, std::string> list_boxes;           // ADML presentation id -> its listBox refId
  std::map<std::string, std::string> drop_downs;           // ADML presentation id -> its dropdownList refId
  std::map<std::string, std::string> texts;                // ADML string id -> its text
};

// A null element and a missing attribute both give "", so lookups can be chained without checks
// between them. The pointer belongs to the document and must be copied before that goes away.
const char* Attr(const TiXmlElement* e, const char* name) {
  const char* value = e ? e->Attribute(name) : nullptr;
  return value ? value : "";
}

// The id inside "$(kind.id)", or "" when the text is not such a reference.
std::string Reference(const std::string& text, const std::string& kind) {
  const std::string head = "$(" + kind + ".";
  // A text shorter than the head just compares unequal. The head ends in '.', so a closing ')'
  // must lie beyond it and the length below cannot wrap. "$(string.Foo)" has 13 characters and a
  // head of 9, which leaves 13 - 9 - 1 = 3, "Foo".
  if (text.compare(0, head.size(), head) != 0 || text.empty() || text.back() != ')') return std::string();
  return text.substr(head.size(), text.size() - head.size() - 1);
}

// Visits `e`, which must not be null, and then everything below it. An attribute counts only when
// its whole value is a reference, and repeated references collapse in the sets.
void CollectReferences(const TiXmlElement* e, Templates* t) {
  for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
    std::string s = Reference(a->ValueStr(), "string");
    if (!s.empty()) t->string_refs.insert(s);
    std::string p = Reference(a->ValueStr(), "presentation");
    if (!p.empty()) t->presentation_refs.insert(p);
  }
  for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) CollectReferences(c, t);
}

// The single element child of `parent`'s child `name`, as kind and value.
void ValueOf(const TiXmlElement* policy, const char* name, std::string* kind, std::string* value) {
  const TiXmlElement* holder = policy->FirstChildElement(name);
  const TiXmlElement* v = holder ? holder->FirstChildElement() : nullptr;
  // The outputs stay untouched, hence empty, when the element is missing; the type and number
  // checks then report the policy.
  if (!v) return;
  *kind = v->ValueStr();
  *value = Attr(v, "value");
}

Templates LoadTemplates() {
  Templates t;
  TiXmlDocument admx, adml;
  const std::string dir = WinePath(QUILLENT_POLICY_DIR);
  if (!admx.LoadFile(dir + "\\quillent.admx")) {
    ADD_FAILURE() << "quillent.admx: " << admx.ErrorDesc() << " at line " << admx.ErrorRow();
    return t;
  }
  if (!adml.LoadFile(dir + "\\en-US\\quillent.adml")) {
    ADD_FAILURE() << "quillent.adml: " << adml.ErrorDesc() << " at line " << adml.ErrorRow();
    return t;
  }
  const TiXmlElement* root = admx.RootElement();
  EXPECT_EQ(root->ValueStr(), "policyDefinitions");
  EXPECT_STREQ(Attr(root, "xmlns"), "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions");
  CollectReferences(root, &t);
  const TiXmlElement* policies = root->FirstChildElement("policies");
  for (const TiXmlElement* p = policies ? policies->FirstChildElement("policy") : nullptr; p;
       p = p->NextSiblingElement("policy")) {
    EXPECT_STREQ(Attr(p, "class"), "Machine") << Attr(p, "name") << ": the program reads HKEY_LOCAL_MACHINE";
    const TiXmlElement* elements = p->FirstChildElement("elements");
    const TiXmlElement* list = elements ? elements->FirstChildElement("list") : nullptr;
    if (list) {
      ListPolicy l;
      l.policy = Attr(p, "name");
      l.key = Attr(p, "key");
      l.value_name = Attr(p, "valueName");
      l.list_key = *Attr(list, "key") ? Attr(list, "key") : l.key;
      l.list_id = Attr(list, "id");
      l.presentation = Reference(Attr(p, "presentation"), "presentation");
      l.has_value_prefix = list->Attribute("valuePrefix") != nullptr;
      ValueOf(p, "enabledValue", &l.enabled_kind, &l.enabled);
      ValueOf(p, "disabledValue", &l.disabled_kind, &l.disabled);
      t.lists.push_back(l);
      continue;
    }
    const TiXmlElement* field = elements ? elements->FirstChildElement("text") : nullptr;
    if (!field && elements) field = elements->FirstChildElement("decimal");
    if (field) {
      ElementPolicy e;
      e.policy = Attr(p, "name");
      e.key = Attr(p, "key");
      e.value_name = Attr(field, "valueName");
      e.kind = field->ValueStr();
      e.id = Attr(field, "id");
      e.presentation = Reference(Attr(p, "presentation"), "presentation");
      t.elements.push_back(e);
      continue;
    }
    const TiXmlElement* choice = elements ? elements->FirstChildElement("enum") : nullptr;
    if (choice) {
      EnumPolicy e;
      e.policy = Attr(p, "name");
      e.key = *Attr(choice, "key") ? Attr(choice, "key") : Attr(p, "key");
      e.value_name = Attr(choice, "valueName");
      e.enum_id = Attr(choice, "id");
      e.required = std::string(Attr(choice, "required")) == "true";
      e.presentation = Reference(Attr(p, "presentation"), "presentation");
      EXPECT_STREQ(Attr(p, "valueName"), "") << e.policy << ": the mode is the element's value alone";
      for (const TiXmlElement* item = choice->FirstChildElement("item"); item;
           item = item->NextSiblingElement("item")) {
        std::string kind, value;
        ValueOf(item, "value", &kind, &value);
        EXPECT_EQ(kind, "decimal") << e.policy;
        e.values.push_back(value);
        e.names.push_back(Reference(Attr(item, "displayName"), "string"));
      }
      const TiXmlElement* disabled = p->FirstChildElement("disabledList");
      const TiXmlElement* item = disabled ? disabled->FirstChildElement("item") : nullptr;
      if (item) {
        e.disabled_key = Attr(item, "key");
        e.disabled_value_name = Attr(item, "valueName");
        ValueOf(item, "value", &e.disabled_kind, &e.disabled);
      }
      t.enums.push_back(e);
      continue;
    }
    OptionPolicy o;
    o.policy = Attr(p, "name");
    o.key = Attr(p, "key");
    o.value_name = Attr(p, "valueName");
    ValueOf(p, "enabledValue", &o.enabled_kind, &o.enabled);
    ValueOf(p, "disabledValue", &o.disabled_kind, &o.disabled);
    t.options.push_back(o);
  }
  const TiXmlElement* resources = adml.RootElement()->FirstChildElement("resources");
  const TiXmlElement* table = resources ? resources->FirstChildElement("stringTable") : nullptr;
  for (const TiXmlElement* s = table ? table->FirstChildElement("string") : nullptr; s;
       s = s->NextSiblingElement("string")) {
    EXPECT_TRUE(s->GetText() && *s->GetText()) << "string " << Attr(s, "id") << " is empty";
    t.strings.insert(Attr(s, "id"));
    t.texts[Attr(s, "id")] = s->GetText() ? s->GetText() : "";
  }
  const TiXmlElement* presentations = resources ? resources->FirstChildElement("presentationTable") : nullptr;
  for (const TiXmlElement* p = presentations ? presentations->FirstChildElement("presentation") : nullptr; p;
       p = p->NextSiblingElement("presentation")) {
    const TiXmlElement* box = p->FirstChildElement("listBox");
    if (box) t.list_boxes[Attr(p, "id")] = Attr(box, "refId");
    for (const char* kind : {"textBox", "decimalTextBox"}) {
      const TiXmlElement* field = p->FirstChildElement(kind);
      if (field) t.boxes[Attr(p, "id")] = Attr(field, "refId");
    }
    const TiXmlElement* drop_down = p->FirstChildElement("dropdownList");
    if (drop_down) t.drop_downs[Attr(p, "id")] = Attr(drop_down, "refId");
  }
  t.loaded = true;
  return t;
}

// The registry type an enabledValue / disabledValue element writes.
DWORD RegistryTypeOf(const std::string& kind) {
  if (kind == "decimal") return REG_DWORD;
  if (kind == "longDecimal") return REG_QWORD;
  if (kind == "string") return REG_SZ;
  // An unknown kind, or the empty one left by a missing element, ends here and so differs from any
  // real value type.
  return REG_NONE;
}

// The number of a decimal element's "value"; false when it holds none.
bool Decimal(const std::string& text, DWORD* value) {
  // Ten digits are enough for the largest DWORD, 4294967295, and few enough that std::stoull
  // cannot overflow and throw. Signs and spaces are refused as well.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) return false;
  const unsigned long long n = std::stoull(text);
  // Ten digits can still be too many: 9999999999 passes the length check and is turned away here.
  if (n > 0xFFFFFFFFull) return false;
  *value = static_cast<DWORD>(n);
  return true;
}

// The list member of the host's answer that a list key fills: its last
// path segment ("rules", "ex_rules").
std::string ListMember(const std::string& key) { return key.substr(key.find_last_of('\\') + 1); }

TEST(PolicyTemplates, EveryOptionOfTheProgramsTableAndBothRuleLists) {
  const Templates t = LoadTemplates();
  ASSERT_TRUE(t.loaded);
  const PolicySet table;
  std::set<std::string> covered;
  for (const OptionPolicy& o : t.options) {
    auto found = table.options.find(o.value_name);
    if (found == table.options.end()) {
      ADD_FAILURE() << o.policy << " sets \"" << o.value_name << "\", which the program ignores";
      continue;
    }
    EXPECT_TRUE(covered.insert(o.value_name).second) << "two policies set " << o.value_name;
    EXPECT_EQ(o.key, kPolicyKey) << o.policy;
    EXPECT_EQ(RegistryTypeOf(o.enabled_kind), found->second.registry_type) << o.policy << " enabled";
    EXPECT_EQ(RegistryTypeOf(o.disabled_kind), found->second.registry_type) << o.policy << " disabled";
    EXPECT_NE(o.enabled, o.disabled) << o.policy;
  }
  for (const EnumPolicy& e : t.enums) {
    auto found = table.options.find(e.value_name);
    if (found == table.options.end()) {
      ADD_FAILURE() << e.policy << " sets \"" << e.value_name << "\", which the program ignores";
      continue;
    }
    EXPECT_TRUE(covered.insert(e.value_name).second) << "two policies set " << e.value_name;
    EXPECT_EQ(e.key, kPolicyKey) << e.policy;
    EXPECT_TRUE(e.required) << e.policy << ": enabled always writes a mode";
    // Disabled writes 0, the option's "off", as the other options' policies do.
    EXPECT_EQ(e.disabled_key, kPolicyKey) << e.policy;
    EXPECT_EQ(e.disabled_value_name, e.value_name) << e.policy;
    EXPECT_EQ(RegistryTypeOf(e.disabled_kind), found->second.registry_type) << e.policy;
    EXPECT_EQ(e.disabled, "0") << e.policy;
    auto drop_down = t.drop_downs.find(e.presentation);
    ASSERT_NE(drop_down, t.drop_downs.end()) << e.policy << " has no drop-down list in the ADML";
    EXPECT_EQ(drop_down->second, e.enum_id) << e.policy;
  }
  for (const ElementPolicy& e : t.elements) covered.insert(e.value_name);
  for (const auto& option : table.options)
    EXPECT_TRUE(covered.count(option.first)) << "no policy sets the program's option " << option.first;

  std::set<std::string> list_keys;
  for (const ListPolicy& l : t.lists) {
    list_keys.insert(l.list_key);
    const PolicyList* row = nullptr;
    for (const PolicyList& list : table.lists)
      if (list.key == l.list_key) row = &list;
    ASSERT_NE(row, nullptr) << l.policy << " writes " << l.list_key << ", which the program does not read";
    // Enabled and disabled are told apart by a value of the policy key: an
    // enabled list with no entries writes no value of its own.
    EXPECT_EQ(l.key, kPolicyKey) << l.policy;
    EXPECT_EQ(l.value_name, row->marker) << l.policy;
    EXPECT_EQ(RegistryTypeOf(l.enabled_kind), static_cast<DWORD>(REG_DWORD)) << l.policy;
    EXPECT_EQ(l.enabled, "1") << l.policy;
    EXPECT_EQ(RegistryTypeOf(l.disabled_kind), static_cast<DWORD>(REG_DWORD)) << l.policy;
    EXPECT_EQ(l.disabled, "0") << l.policy;
    EXPECT_TRUE(l.has_value_prefix) << l.policy << ": entries are written as values named 1, 2, …";
    auto box = t.list_boxes.find(l.presentation);
    ASSERT_NE(box, t.list_boxes.end()) << l.policy << " has no presentation in the ADML";
    EXPECT_EQ(box->second, l.list_id) << l.policy << ": the list box edits another element";
  }
  EXPECT_EQ(list_keys, (std::set<std::string>{std::string(kPolicyKey) + "\\rules",
                                              std::string(kPolicyKey) + "\\ex_rules"}));

  for (const std::string& id : t.string_refs) EXPECT_TRUE(t.strings.count(id)) << "no ADML string " << id;
  for (const std::string& id : t.presentation_refs)
    EXPECT_TRUE(t.list_boxes.count(id) || t.drop_downs.count(id) || t.boxes.count(id)) << "no ADML presentation " << id;
}

// The site list's two policies: its address or path as a text (REG_SZ,
// "site_list", which the program hands on as a string) and its refresh
// interval as a decimal (REG_DWORD, an option of the program's table).
TEST(PolicyTemplates, TheSiteListAndItsRefreshInterval) {
  const Templates t = LoadTemplates();
  ASSERT_TRUE(t.loaded);
  const PolicySet table;
  std::map<std::string, std::string> kinds;
  for (const ElementPolicy& e : t.elements) {
    EXPECT_EQ(e.key, kPolicyKey) << e.policy;
    kinds[e.value_name] = e.kind;
    auto box = t.boxes.find(e.presentation);
    ASSERT_NE(box, t.boxes.end()) << e.policy << " has no presentation in the ADML";
    EXPECT_EQ(box->second, e.id) << e.policy << ": the box edits another element";
    if (e.kind == "decimal") {
      auto found = table.options.find(e.value_name);
      ASSERT_NE(found, table.options.end()) << e.value_name;
      EXPECT_EQ(found->second.registry_type, static_cast<uint32_t>(REG_DWORD));
    }
  }
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"site_list", "text"}, {"site_list_refresh", "decimal"}}));
}

// The administrator chooses the document mode among the engine's own
// numbers, the same list quillent.exe stores, each with a name.
TEST(PolicyTemplates, TheDocumentModesAreTheEnginesOwn) {
  const Templates t = LoadTemplates();
  ASSERT_TRUE(t.loaded);
  ASSERT_EQ(t.enums.size(), 1u);
  const EnumPolicy& e = t.enums[0];
  EXPECT_EQ(e.value_name, "compatible");
  std::vector<std::string> engine;
  for (size_t i = 0; i < kEmulationModeCount; ++i) engine.push_back(std::to_string(kEmulationModes[i].value));
  EXPECT_EQ(e.values, engine);
  for (size_t i = 0; i < e.names.size(); ++i) {
    const std::string& text = t.texts.count(e.names[i]) ? t.texts.at(e.names[i]) : std::string();
    EXPECT_NE(text.find("IE "), std::string::npos) << e.values[i] << " has no readable name: " << text;
    EXPECT_NE(text.find("(" + e.values[i] + ")"), std::string::npos) << e.values[i] << ": " << text;
  }
}

// The texts speak to administrators: no request of the protocol, no member
// of a message.
TEST(PolicyTemplates, TheTextsUseNoProtocolWords) {
  const Templates t = LoadTemplates();
  ASSERT_TRUE(t.loaded);
  for (const auto& text : t.texts) {
    for (const char* word : {"host_", "client_", "\"f12\"", "\"banner\"", "session_id", "frame_id"})
      EXPECT_EQ(text.second.find(word), std::string::npos) << text.first << " says " << word;
  }
}

// Removes the key with its values and the list subkeys. The result is ignored because the key may
// not exist yet.
void ClearPolicies() { ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kPolicyKey); }

// RegSetKeyValueA creates a missing key, so writing works straight after ClearPolicies.
bool WriteDword(const std::string& key, const std::string& name, DWORD value) {
  return ::RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), REG_DWORD, &value, sizeof(value)) ==
         ERROR_SUCCESS;
}

// The size of REG_SZ data includes the terminating null: "*.corp.example" has 14 characters and is
// stored as 15 bytes.
bool WriteText(const std::string& key, const std::string& name, const std::string& text) {
  return ::RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), REG_SZ, text.c_str(),
                           static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Failures come back as marker texts instead of a reply, so they show up in the message of the
// caller's assertion.
std::string AskPolicies(HostProcess* host, int session_id) {
  std::string reply;
  if (!host->Send("{\"action\":\"host_group_policies\",\"session_id\":" + std::to_string(session_id) + "}"))
    return "<not sent>";
  if (!host->Receive(&reply)) return "<no reply>";
  return reply;
}

// The template's values, written as the Group Policy client writes them
// (every policy enabled with two entries in each list, enabled with empty
// lists, or every policy disabled), reach the extension as the
// administrator meant them: an enabled list, even an empty one, is in the
// answer (the extension locks it); a disabled one is not.
TEST(PolicyTemplates, WhatTheTemplatesWriteTheHostHandsOn) {
  const Templates t = LoadTemplates();
  ASSERT_TRUE(t.loaded);
  ASSERT_FALSE(t.options.empty());
  HostProcess host;
  ASSERT_TRUE(host.Start(QuillentExePath(), L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"));
  const std::vector<std::string> entries = {"intranet.example", "*.corp.example", "http://old.example/app/*"};
  struct State {
    const char* name;
    bool enabled;
    bool with_entries;
  };
  int session = 300;
  for (const State& state : {State{"enabled", true, true}, State{"enabled, empty lists", true, false},
                             State{"disabled", false, false}}) {
    ClearPolicies();
    std::map<std::string, DWORD> written;
    for (const OptionPolicy& o : t.options) {
      DWORD value = 0;
      ASSERT_TRUE(Decimal(state.enabled ? o.enabled : o.disabled, &value)) << o.policy << " writes no number";
      ASSERT_TRUE(WriteDword(o.key, o.value_name, value)) << o.policy;
      written[o.value_name] = value;
    }
    for (const EnumPolicy& e : t.enums) {
      DWORD value = 0;
      ASSERT_FALSE(e.values.empty()) << e.policy;
      ASSERT_TRUE(Decimal(state.enabled ? e.values.back() : e.disabled, &value)) << e.policy;
      ASSERT_TRUE(WriteDword(state.enabled ? e.key : e.disabled_key, e.value_name, value)) << e.policy;
      written[e.value_name] = value;
    }
    for (const ListPolicy& l : t.lists) {
      DWORD marker = 0;
      ASSERT_TRUE(Decimal(state.enabled ? l.enabled : l.disabled, &marker)) << l.policy;
      ASSERT_TRUE(WriteDword(l.key, l.value_name, marker)) << l.policy;
      // The list's key is made, its values deleted ("**delvals."), then
      // the entries written.
      HKEY key = nullptr;
      ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, l.list_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                ERROR_SUCCESS);
      ::RegCloseKey(key);
      for (size_t i = 0; state.with_entries && i < entries.size(); ++i)
        ASSERT_TRUE(WriteText(l.list_key, std::to_string(i + 1), entries[i])) << l.policy;
    }

    const std::string reply = AskPolicies(&host, ++session);
    const std::string ret = JsonMember(reply, "ret");
    cJSON* answer = cJSON_Parse(ret.c_str());
    cJSON* option = cJSON_GetObjectItemCaseSensitive(answer, "option");
    ASSERT_TRUE(cJSON_IsObject(option)) << reply;
    for (const auto& w : written) {
      cJSON* value = cJSON_GetObjectItemCaseSensitive(option, w.first.c_str());
      ASSERT_TRUE(cJSON_IsNumber(value)) << w.first << " missing from " << ret;
      EXPECT_EQ(static_cast<DWORD>(value->valuedouble), w.second) << w.first;
    }
    for (const ListPolicy& l : t.lists) {
      cJSON* list = cJSON_GetObjectItemCaseSensitive(option, ListMember(l.list_key).c_str());
      if (!state.enabled) {
        EXPECT_EQ(list, nullptr) << state.name << ": a disabled " << l.policy << " is no list: " << ret;
        continue;
      }
      ASSERT_TRUE(cJSON_IsArray(list)) << state.name << ": " << ListMember(l.list_key) << " missing from " << ret;
      std::set<std::string> got;
      for (cJSON* item = list->child; item; item = item->next)
        if (cJSON_IsString(item)) got.insert(item->valuestring);
      EXPECT_EQ(got, state.with_entries ? std::set<std::string>(entries.begin(), entries.end())
                                        : std::set<std::string>())
          << state.name << ": " << l.policy;
    }
    cJSON_Delete(answer);
  }
  ClearPolicies();
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code)) << "the host did not end within 30 s of its input closing";
}

}  // namespace
