// Machine-wide policy values for the extension, under HKEY_LOCAL_MACHINE
// "SOFTWARE\Policies\quillent" (64-bit registry view): the known options
// (REG_DWORD values) and two lists of rule texts, the REG_SZ values of the
// subkeys "rules" and "ex_rules". The host does not act on them; it hands
// them to the extension as one JSON text, or in parts that each fit one
// message to the browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct PolicyOption {
  std::string name;
  uint32_t registry_type = 0;
  uint32_t value = 0;
  bool present = false;
};

// One list of rule texts. It is set (the administrator's list, locked in
// the extension even when empty) when the policy key's REG_DWORD `marker`
// (written by the template's list policy) is not 0; without a marker, when
// its key holds any value (the older template's way) or Group Policy's
// "**delvals." marker.
struct PolicyList {
  std::string name;    // its member in the text, the last part of its key
  std::string key;     // under HKEY_LOCAL_MACHINE
  std::string marker;  // the REG_DWORD of the policy key
  std::set<std::string> items;
  bool set = false;
};

// A value of a list that could not be taken: named, with why.
struct PolicyNote {
  std::string list;
  std::string name;    // the value's name, cut to kNoteNameChars characters
  std::string reason;  // "too_long", "not_text" or "unreadable"
  uint32_t bytes = 0;  // the value's size, when known
};

// The longest rule text taken, in UTF-16 units; a longer value is skipped
// with a note.
constexpr size_t kMaxRuleChars = 8192;
// Notes kept in the text; further ones are only counted.
constexpr size_t kMaxNotes = 32;
constexpr size_t kNoteNameChars = 64;

struct PolicySet {
  // The known options and lists, fresh for every read, ordered by name
  // byte-wise.
  PolicySet();
  std::map<std::string, PolicyOption> options;
  std::vector<PolicyList> lists;  // "rules", then "ex_rules"
  std::vector<PolicyNote> notes;
  size_t notes_left_out = 0;
  // "site_list": the Enterprise Mode site list's http(s) address or file path.
  std::string site_list;

  PolicyList* List(const std::string& name);
  void Note(const PolicyNote& note);
};

// {"option": {<present options>, "site_list": "...", "rules": [...], "ex_rules": [...]},
//  "notes": [...]} by cJSON's formatted printer; a list only when set,
// "notes" only when there are any.
std::string RenderPolicies(const PolicySet& policies);

// Part `part` (0, 1, …) of the policies: the options and notes, the slice
// of the lists' items that belongs to this part (every set list is named,
// its slice maybe empty), "part", "parts" and "digest" (MD5 of the whole
// text, the same in every part of one reading). Every part fits a reply to
// the browser; a part past the last holds no items.
std::string RenderPolicyPart(const PolicySet& policies, int part);

// Reads the registry into `policies`; false when the policy key cannot be
// opened.
bool ReadPolicySet(PolicySet* policies);

// Reads the registry into a fresh set and renders it; false, with the text
// empty, when the policy key cannot be opened.
bool ReadGroupPolicies(std::string* text);
