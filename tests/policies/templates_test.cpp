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

#include "iesettings/group_policies.h"
#include "tools/host_client/host_process.h"

namespace {

const char kPolicyKey[] = "SOFTWARE\\Policies\\quillent";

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

// One policy whose value is an element the administrator fills in: a text
// (REG_SZ) or a decimal (REG_DWORD).
struct ElementPolicy {
  std::string policy, key, value_name, kind, id, presentation;
};

// One list policy: where its entries go.
struct ListPolicy {
  std::string policy, key, list_key, list_id, presentation;
  bool has_value_prefix = false;
};

struct Templates {
  bool loaded = false;
  std::vector<OptionPolicy> options;
  std::vector<ListPolicy> lists;
  std::vector<ElementPolicy> elements;
  std::set<std::string> presentations;                     // ids of the ADML's presentations
  std::map<std::string, std::string> boxes;                // ADML presentation id -> its textBox/decimalTextBox refId
  std::set<std::string> string_refs, presentation_refs;  // $(string.x), $(presentation.x) used by the ADMX
  std::set<std::string> strings;                           // ids of the ADML's string table
  std::map<std::string, std::string> list_boxes;           // ADML presentation id -> its listBox refId
};

const char* Attr(const TiXmlElement* e, const char* name) {
  const char* value = e ? e->Attribute(name) : nullptr;
  return value ? value : "";
}

// The id inside "$(kind.id)", or "" when the text is not such a reference.
std::string Reference(const std::string& text, const std::string& kind) {
  const std::string head = "$(" + kind + ".";
  if (text.compare(0, head.size(), head) != 0 || text.empty() || text.back() != ')') return std::string();
  return text.substr(head.size(), text.size() - head.size() - 1);
}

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
    const TiXmlElement* field = elements ? elements->FirstChildElement() : nullptr;
    if (field && !list) {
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
    if (list) {
      ListPolicy l;
      l.policy = Attr(p, "name");
      l.key = Attr(p, "key");
      l.list_key = *Attr(list, "key") ? Attr(list, "key") : l.key;
      l.list_id = Attr(list, "id");
      l.presentation = Reference(Attr(p, "presentation"), "presentation");
      l.has_value_prefix = list->Attribute("valuePrefix") != nullptr;
      t.lists.push_back(l);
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
  }
  const TiXmlElement* presentations = resources ? resources->FirstChildElement("presentationTable") : nullptr;
  for (const TiXmlElement* p = presentations ? presentations->FirstChildElement("presentation") : nullptr; p;
       p = p->NextSiblingElement("presentation")) {
    t.presentations.insert(Attr(p, "id"));
    const TiXmlElement* box = p->FirstChildElement("listBox");
    if (box) t.list_boxes[Attr(p, "id")] = Attr(box, "refId");
    for (const char* kind : {"textBox", "decimalTextBox"}) {
      const TiXmlElement* field = p->FirstChildElement(kind);
      if (field) t.boxes[Attr(p, "id")] = Attr(field, "refId");
    }
  }
  t.loaded = true;
  return t;
}

// The registry type an enabledValue / disabledValue element writes.
DWORD RegistryTypeOf(const std::string& kind) {
  if (kind == "decimal") return REG_DWORD;
  if (kind == "longDecimal") return REG_QWORD;
  if (kind == "string") return REG_SZ;
  return REG_NONE;
}

// The number of a decimal element's "value"; false when it holds none.
bool Decimal(const std::string& text, DWORD* value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) return false;
  const unsigned long long n = std::stoull(text);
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
  for (const ElementPolicy& e : t.elements) covered.insert(e.value_name);
  for (const auto& option : table.options)
    EXPECT_TRUE(covered.count(option.first)) << "no policy sets the program's option " << option.first;

  std::set<std::string> list_keys;
  for (const ListPolicy& l : t.lists) {
    list_keys.insert(l.list_key);
    EXPECT_EQ(l.key, l.list_key) << l.policy;
    EXPECT_TRUE(l.has_value_prefix) << l.policy << ": entries are written as values named 1, 2, …";
    auto box = t.list_boxes.find(l.presentation);
    ASSERT_NE(box, t.list_boxes.end()) << l.policy << " has no presentation in the ADML";
    EXPECT_EQ(box->second, l.list_id) << l.policy << ": the list box edits another element";
  }
  EXPECT_EQ(list_keys, (std::set<std::string>{std::string(kPolicyKey) + "\\rules",
                                              std::string(kPolicyKey) + "\\ex_rules"}));

  for (const std::string& id : t.string_refs) EXPECT_TRUE(t.strings.count(id)) << "no ADML string " << id;
  for (const std::string& id : t.presentation_refs)
    EXPECT_TRUE(t.presentations.count(id)) << "no ADML presentation " << id;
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

void ClearPolicies() { ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kPolicyKey); }

bool WriteDword(const std::string& key, const std::string& name, DWORD value) {
  return ::RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), REG_DWORD, &value, sizeof(value)) ==
         ERROR_SUCCESS;
}

bool WriteText(const std::string& key, const std::string& name, const std::string& text) {
  return ::RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), REG_SZ, text.c_str(),
                           static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

std::string AskPolicies(HostProcess* host, int session_id) {
  std::string reply;
  if (!host->Send("{\"action\":\"host_group_policies\",\"session_id\":" + std::to_string(session_id) + "}"))
    return "<not sent>";
  if (!host->Receive(&reply)) return "<no reply>";
  return reply;
}

// The template's values, written as the Group Policy client writes them
// (every option enabled, or every option disabled, and two entries in each
// list), reach the extension unchanged.
TEST(PolicyTemplates, WhatTheTemplatesWriteTheHostHandsOn) {
  const Templates t = LoadTemplates();
  ASSERT_TRUE(t.loaded);
  ASSERT_FALSE(t.options.empty());
  HostProcess host;
  ASSERT_TRUE(host.Start(QuillentExePath(), L"chrome-extension://aknbjelhdpcgfimoknaebhjdgplcfmie/"));
  const std::vector<std::string> entries = {"intranet.example", "*.corp.example", "http://old.example/app/*"};
  int session = 300;
  for (bool enabled : {true, false}) {
    ClearPolicies();
    std::map<std::string, DWORD> written;
    for (const OptionPolicy& o : t.options) {
      DWORD value = 0;
      ASSERT_TRUE(Decimal(enabled ? o.enabled : o.disabled, &value)) << o.policy << " writes no number";
      ASSERT_TRUE(WriteDword(o.key, o.value_name, value)) << o.policy;
      written[o.value_name] = value;
    }
    for (const ListPolicy& l : t.lists)
      for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_TRUE(WriteText(l.list_key, std::to_string(i + 1), entries[i])) << l.policy;

    const std::string reply = AskPolicies(&host, ++session);
    const std::string ret = JsonMember(reply, "ret");
    cJSON* answer = cJSON_Parse(ret.c_str());
    cJSON* option = cJSON_GetObjectItemCaseSensitive(answer, "option");
    ASSERT_TRUE(cJSON_IsObject(option)) << reply;
    for (const OptionPolicy& o : t.options) {
      cJSON* value = cJSON_GetObjectItemCaseSensitive(option, o.value_name.c_str());
      ASSERT_TRUE(cJSON_IsNumber(value)) << o.value_name << " missing from " << ret;
      EXPECT_EQ(static_cast<DWORD>(value->valuedouble), written[o.value_name]) << o.value_name;
    }
    for (const ListPolicy& l : t.lists) {
      cJSON* list = cJSON_GetObjectItemCaseSensitive(option, ListMember(l.list_key).c_str());
      ASSERT_TRUE(cJSON_IsArray(list)) << ListMember(l.list_key) << " missing from " << ret;
      std::set<std::string> got;
      for (cJSON* item = list->child; item; item = item->next)
        if (cJSON_IsString(item)) got.insert(item->valuestring);
      EXPECT_EQ(got, std::set<std::string>(entries.begin(), entries.end())) << l.policy;
    }
    cJSON_Delete(answer);
  }
  ClearPolicies();
  host.CloseInput();
  DWORD code = 0;
  EXPECT_TRUE(host.Wait(30000, &code)) << "the host did not end within 30 s of its input closing";
}

}  // namespace
