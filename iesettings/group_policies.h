// Machine-wide policy values for the extension, under HKEY_LOCAL_MACHINE
// "SOFTWARE\Policies\quillent" (64-bit registry view): the known options
// (REG_DWORD values) and two lists of rule texts, the REG_SZ values of the
// subkeys "rules" and "ex_rules". The host does not act on them; it hands
// them to the extension as one JSON text.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

struct PolicyOption {
  std::string name;
  uint32_t registry_type = 0;
  uint32_t value = 0;
  bool present = false;
};

struct PolicySet {
  // The known options, fresh for every read, ordered by name byte-wise.
  PolicySet();
  std::map<std::string, PolicyOption> options;
  std::set<std::string> rules;
  std::set<std::string> ex_rules;
  // "site_list": the Enterprise Mode site list's http(s) address or file path.
  std::string site_list;
};

// {"option": {<present options>, "site_list": "...", "rules": [...], "ex_rules": [...]}}
// by cJSON's formatted printer; the site list and the lists only when not empty.
std::string RenderPolicies(const PolicySet& policies);

// Reads the registry into a fresh set and renders it; false, with the text
// empty, when the policy key cannot be opened.
bool ReadGroupPolicies(std::string* text);
