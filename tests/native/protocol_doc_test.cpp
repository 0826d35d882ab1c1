// docs/protocol.md against the program: its request tables against the
// request table and the parsers (which members each parser reads, in which
// order, their types, which are required and what the optional ones default
// to), its message tables and exact examples against the message builders,
// and its outgoing limit against the channel's. Built with the linker
// wrapping cJSON_GetObjectItem, so that the test sees every member a parser
// looks up.
#include <gtest/gtest.h>

#include <cJSON.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "channel/client_messages.h"
#include "channel/native_message.h"
#include "channel/request_parsers.h"
#include "tests/native/recording_delegate.h"

namespace {

// Reads the protocol document once into sections and table rows, then compares them with what the
// program does. For requests, the tables are turned into JSON with good, wrong, empty or missing
// members, fed straight to the parsers, and judged by the recorded delegate calls and member
// lookups. For messages, the values of the documented example go through the matching builder,
// which must reproduce the example's text. This pointer links the lookup wrapper to the Parse call
// in progress; it is null outside one, and then nothing is recorded.
std::vector<std::string>* g_lookups = nullptr;

}  // namespace

extern "C" cJSON* __real_cJSON_GetObjectItem(const cJSON* object, const char* name);
// With the linker's wrap option, calls from other object files to cJSON_GetObjectItem arrive here
// and the __real_ name reaches the library. Both need C linkage and must stay outside the unnamed
// namespace, or the linker would not find them by these names.
extern "C" cJSON* __wrap_cJSON_GetObjectItem(const cJSON* object, const char* name) {
  if (g_lookups && name) g_lookups->push_back(name);
  return __real_cJSON_GetObjectItem(object, name);
}

namespace {

// ------------------------------------------------------------ the document

struct Row {
  std::string name;  // the member, without its backticks
  std::vector<std::string> cells;
};

struct Section {
  std::string group;  // the "## " heading it is under
  std::string name;   // the "### `name`" heading
  std::vector<Row> rows;
  std::string example;  // the first code block, exactly
  bool has_example = false;
};

// Strips spaces alone; tabs and carriage returns stay. A text of nothing but spaces gives an empty
// string, since no first character is found.
std::string Trim(const std::string& text) {
  size_t a = text.find_first_not_of(' ');
  size_t b = text.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// Expects a line that starts with a pipe. "| a | b |" gives "a" and "b": the leading pipe is cut
// off first, and nothing follows the last one, so no empty cell is added. Empty cells in the
// middle are kept, so columns do not shift.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line.substr(1));
  std::string cell;
  while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
  return cells;
}

// Gives the text between the first two backticks, or an empty string when there are fewer than
// two.
std::string Backticked(const std::string& text) {
  size_t a = text.find('`');
  size_t b = a == std::string::npos ? a : text.find('`', a + 1);
  return b == std::string::npos ? std::string() : text.substr(a + 1, b - a - 1);
}

struct Document {
  std::vector<Section> sections;
  std::vector<std::vector<std::string>> all_rows;  // every table row, for the framing rules
  bool read = false;

  // The pointers refer to elements of sections, so they hold as long as the document is neither
  // changed nor destroyed. Document order is kept.
  std::vector<const Section*> Group(const std::string& group) const {
    std::vector<const Section*> out;
    for (const Section& s : sections)
      if (s.group == group) out.push_back(&s);
    return out;
  }
};

// Goes through the file line by line with two pieces of state: whether it is inside a code block,
// and which section is being filled. Lines in a code block are not examined for headings or
// tables. A file that cannot be opened gives an empty document with read left false.
Document ReadDocument() {
  Document doc;
  std::ifstream file(QUILLENT_PROTOCOL_DOC, std::ios::binary);
  if (!file) return doc;
  doc.read = true;
  std::string line, group;
  Section* current = nullptr;
  bool in_code = false;
  std::string code;
  while (std::getline(file, line)) {
    if (in_code) {
      if (line.rfind("```", 0) == 0) {
        in_code = false;
        // Later code blocks of the same section are ignored, as are blocks outside a section.
        if (current && !current->has_example) {
          // Drops the newline added after the last line, so the example can be compared exactly
          // with built text. The test for empty keeps size() - 1 from wrapping around.
          current->example = code.empty() ? code : code.substr(0, code.size() - 1);
          current->has_example = true;
        }
      } else {
        code += line + "\n";
      }
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      in_code = true;
      code.clear();
    } else if (line.rfind("## ", 0) == 0) {
      group = line.substr(3);
      // Tables between a group heading and its first named section go into all_rows alone.
      current = nullptr;
    } else if (line.rfind("### `", 0) == 0) {
      doc.sections.push_back(Section{group, Backticked(line), {}, {}, false});
      // Growing the vector may move its elements, so the pointer is taken again after each
      // push_back; the previous one is not used any more.
      current = &doc.sections.back();
    } else if (line.rfind("|", 0) == 0) {
      std::vector<std::string> cells = Cells(line);
      doc.all_rows.push_back(cells);
      // Header and separator rows do not start with a backtick and so do not become members.
      if (current && !cells.empty() && cells[0].rfind("`", 0) == 0) {
        current->rows.push_back(Row{Backticked(cells[0]), cells});
      }
    }
  }
  return doc;
}

// Read at the first call and shared by the tests, so the section pointers handed out stay valid
// until the program ends.
const Document& Doc() {
  static const Document doc = ReadDocument();
  return doc;
}

const char kRequests[] = "Requests";
const char kMessages[] = "Messages from the host";

// ------------------------------------------------------------ requests

struct Member {
  std::string name;
  std::string type;     // "number", "string", "string, not empty", "boolean"
  bool required = false;
  std::string fallback;  // the default as a JSON literal
};

// Column two is the type and column three the rule. "default -1" yields the fallback -1, the text
// after the eight characters of "default ". A rule of another form leaves the member neither
// required nor with a fallback, which the members test reports.
std::vector<Member> MembersOf(const Section& section) {
  std::vector<Member> members;
  for (const Row& row : section.rows) {
    Member m;
    m.name = row.name;
    m.type = row.cells.size() > 1 ? row.cells[1] : "";
    std::string rule = row.cells.size() > 2 ? row.cells[2] : "";
    m.required = rule == "required";
    if (rule.rfind("default ", 0) == 0) m.fallback = rule.substr(8);
    members.push_back(m);
  }
  return members;
}

// A value of the member's type that is not its default; `i` keeps values
// of different members apart.
std::string GoodValue(const Member& m, size_t i) {
  if (m.type == "number") return std::to_string(100 + i);
  // A boolean without a fallback, that is a required one, gets true.
  if (m.type == "boolean") return m.fallback == "true" ? "false" : "true";
  return "\"v" + std::to_string(i) + "\"";
}

// The literals are near misses: a number in quotes, 0 for a boolean, a bare number for a string. A
// parser that converts between types would take them and fail the tests.
std::string WrongValue(const Member& m) {
  if (m.type == "number") return "\"12\"";
  if (m.type == "boolean") return "0";
  return "12";
}

using Values = std::map<std::string, std::string>;  // member -> JSON literal; absent: left out

// Writes the action first, then the members in table order, leaving out those absent from values.
// For host_back with frame_id 100 the result is {"action":"host_back","frame_id":100}. Nothing is
// escaped, so names and literals must already be valid JSON.
std::string Json(const std::string& action, const std::vector<Member>& members, const Values& values) {
  std::string json = "{\"action\":\"" + action + "\"";
  for (const Member& m : members) {
    auto it = values.find(m.name);
    if (it != values.end()) json += ",\"" + m.name + "\":" + it->second;
  }
  return json + "}";
}

struct Parsed {
  std::vector<std::string> calls;
  std::vector<std::string> lookups;
};

// Calls the parser directly instead of going through Dispatch, so the lookups are those made by
// the parser itself. An unknown action or bad JSON gives no calls, the same result as a dropped
// request; tests that expect a drop therefore rely on others to show that the full request is
// taken.
Parsed Parse(const std::string& action, const std::string& json) {
  Parsed out;
  const RequestRoute* route = FindRequestRoute(action.c_str());
  cJSON* message = cJSON_Parse(json.c_str());
  if (!route || !message) {
    cJSON_Delete(message);
    return out;
  }
  RecordingDelegate delegate;
  g_lookups = &out.lookups;
  bool accepted = false;
  route->parser(message, &delegate, &accepted);
  // The pointer leads to a local variable, so it is cleared before returning; otherwise a later
  // lookup would write to a dead vector.
  g_lookups = nullptr;
  cJSON_Delete(message);
  out.calls = delegate.calls;
  return out;
}

class RequestReference : public ::testing::TestWithParam<std::string> {
 protected:
  // Must return a reference even when the section is missing. It records a failure, which does not
  // stop the test, and hands back an empty section that outlives the call.
  const Section& section() {
    for (const Section* s : Doc().Group(kRequests))
      if (s->name == GetParam()) return *s;
    ADD_FAILURE() << GetParam() << " is not in the reference";
    static const Section none;
    return none;
  }
};

std::vector<std::string> ProgramActions() {
  std::vector<std::string> names;
  for (const char* name : RequestActionNames()) names.push_back(name);
  return names;
}

// Compares the lists as they stand, so a missing, extra, repeated or reordered section fails.
TEST(ProtocolReference, ListsTheProgramsRequestsInItsOrder) {
  ASSERT_TRUE(Doc().read) << "cannot read " << QUILLENT_PROTOCOL_DOC;
  std::vector<std::string> documented;
  for (const Section* s : Doc().Group(kRequests)) documented.push_back(s->name);
  EXPECT_EQ(documented, ProgramActions());
}

TEST_P(RequestReference, MembersAreTheOnesTheParserReadsInItsOrder) {
  const std::vector<Member> members = MembersOf(section());
  Values all;
  std::vector<std::string> names;
  for (size_t i = 0; i < members.size(); ++i) {
    all[members[i].name] = GoodValue(members[i], i);
    names.push_back(members[i].name);
  }
  Parsed parsed = Parse(GetParam(), Json(GetParam(), members, all));
  // The comparison covers order and repetition: a parser that looks up a member twice fails, as
  // does one that reads an undocumented member.
  EXPECT_EQ(parsed.lookups, names) << "members the parser reads";
  EXPECT_EQ(parsed.calls.size(), 1u) << "a request with every documented member is taken";
  for (const Member& m : members) {
    EXPECT_TRUE(m.type == "number" || m.type == "string" || m.type == "string, not empty" || m.type == "boolean")
        << m.name << ": type \"" << m.type << "\"";
    // True when exactly one of the two holds. A documented default of "" still counts as a
    // fallback, because the literal is two quote characters long.
    EXPECT_TRUE(m.required != !m.fallback.empty()) << m.name << ": either required or with a default";
  }
}

TEST_P(RequestReference, RequiredMembersDropTheRequestWhenMissingOrOfAnotherType) {
  const std::vector<Member> members = MembersOf(section());
  Values all;
  for (size_t i = 0; i < members.size(); ++i) all[members[i].name] = GoodValue(members[i], i);
  for (const Member& m : members) {
    if (!m.required) continue;
    // Each variant starts from the complete request and changes one member, so a drop can be put
    // down to that member.
    Values without = all, wrong = all, empty = all;
    without.erase(m.name);
    wrong[m.name] = WrongValue(m);
    EXPECT_TRUE(Parse(GetParam(), Json(GetParam(), members, without)).calls.empty()) << m.name << " missing";
    EXPECT_TRUE(Parse(GetParam(), Json(GetParam(), members, wrong)).calls.empty()) << m.name << " of another type";
    empty[m.name] = "\"\"";
    // The empty string is sent for members of all types but judged for strings alone; for a number
    // or boolean it would be one more wrong type.
    bool dropped_when_empty = Parse(GetParam(), Json(GetParam(), members, empty)).calls.empty();
    if (m.type == "string, not empty") EXPECT_TRUE(dropped_when_empty) << m.name << " empty";
    if (m.type == "string") EXPECT_FALSE(dropped_when_empty) << m.name << " empty";
  }
}

TEST_P(RequestReference, OptionalMembersTakeTheDocumentedDefault) {
  const std::vector<Member> members = MembersOf(section());
  Values all;
  for (size_t i = 0; i < members.size(); ++i) all[members[i].name] = GoodValue(members[i], i);
  for (const Member& m : members) {
    if (m.required) continue;
    Values without = all, given_default = all, wrong = all;
    without.erase(m.name);
    given_default[m.name] = m.fallback;
    wrong[m.name] = WrongValue(m);
    // The call made without the member is the yardstick for the three comparisons below. With a
    // default of -1, leaving it out, giving -1 and giving a string must produce the same call,
    // while 100 must not.
    std::vector<std::string> left_out = Parse(GetParam(), Json(GetParam(), members, without)).calls;
    ASSERT_EQ(left_out.size(), 1u) << m.name << " left out";
    EXPECT_EQ(Parse(GetParam(), Json(GetParam(), members, given_default)).calls, left_out)
        << m.name << ": left out is not the same as given " << m.fallback;
    EXPECT_EQ(Parse(GetParam(), Json(GetParam(), members, wrong)).calls, left_out)
        << m.name << ": another type does not give the default";
    // Without this check, a parser that ignored the member would pass the comparisons above.
    EXPECT_NE(Parse(GetParam(), Json(GetParam(), members, all)).calls, left_out)
        << m.name << ": a value other than the default changes nothing";
  }
}

TEST_P(RequestReference, ExampleIsATakenRequestOfDocumentedMembers) {
  const Section& s = section();
  ASSERT_TRUE(s.has_example) << "no example";
  cJSON* example = cJSON_Parse(s.example.c_str());
  ASSERT_NE(example, nullptr) << "the example is not JSON: " << s.example;
  std::vector<std::string> names;
  for (const Member& m : MembersOf(s)) names.push_back(m.name);
  // Walks the example's members in the order written. The action is compared with the test's
  // parameter because the request tables do not list it.
  for (const cJSON* item = example->child; item; item = item->next) {
    if (std::string(item->string) == "action") {
      EXPECT_STREQ(item->valuestring, GetParam().c_str());
    } else {
      EXPECT_NE(std::find(names.begin(), names.end(), item->string), names.end())
          << item->string << " is not a documented member";
    }
  }
  cJSON_Delete(example);
  EXPECT_EQ(Parse(GetParam(), s.example).calls.size(), 1u) << "the example is dropped: " << s.example;
}

// The cases come from the program's own list, so an action absent from the document still gets
// tests, and they fail.
INSTANTIATE_TEST_SUITE_P(Requests, RequestReference, ::testing::ValuesIn(ProgramActions()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ------------------------------------------------------------ messages

struct Example {
  const cJSON* root;
  std::string Text(const char* name) const {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    return cJSON_IsString(item) ? item->valuestring : "<missing " + std::string(name) + ">";
  }
  std::wstring Wide(const char* name) const { return Utf8ToWide(Text(name)); }
  int Number(const char* name) const {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    return cJSON_IsNumber(item) ? item->valueint : -12345;
  }
  bool Bool(const char* name) const { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(root, name)); }
};

// Each builder, given the values of a documented example.
const std::map<std::string, std::function<std::string(const Example&)>>& Builders() {
  static const std::map<std::string, std::function<std::string(const Example&)>> builders = {
      {"client_common_response", [](const Example& e) { return BuildCommonResponse(e.Number("session_id"), e.Text("ret")); }},
      {"client_cookie_sync",
       [](const Example& e) {
         return BuildCookieSync(e.Text("url"), e.Text("values"), e.Bool("httpOnly"), e.Number("frame_id"));
       }},
      {"client_new_window",
       [](const Example& e) {
         NewWindowInfo info;
         info.url = e.Wide("url");
         info.features = e.Wide("features");
         info.popup = e.Bool("popup");
         info.new_frame_id = e.Number("new_frame_id");
         return BuildNewWindow(info, e.Text("cookie"), e.Number("frame_id"), e.Text("port"));
       }},
      {"client_new_tab",
       [](const Example& e) {
         // The temporary wide string lives until the full expression ends, so its pointer is still
         // good while the builder runs.
         return BuildNewTab(e.Wide("url").c_str(), e.Number("frame_id"), e.Text("port"), e.Bool("force_ie"));
       }},
      {"client_before_navigate",
       [](const Example& e) {
         return BuildBeforeNavigate(e.Bool("main_frame"), e.Wide("url").c_str(), e.Number("frame_id"));
       }},
      {"client_back", [](const Example& e) { return BuildBack(e.Number("frame_id")); }},
      {"client_forward", [](const Example& e) { return BuildForward(e.Number("frame_id")); }},
      {"client_attach_state", [](const Example& e) { return BuildAttachState(e.Number("state"), e.Number("frame_id")); }},
      {"client_title_change",
       [](const Example& e) { return BuildTitleChange(e.Wide("title").c_str(), e.Number("frame_id")); }},
      {"client_leave_current_tab",
       [](const Example& e) { return BuildLeaveCurrentTab(e.Wide("url"), e.Number("frame_id")); }},
      {"client_close_tab", [](const Example& e) { return BuildCloseTab(e.Wide("url"), e.Number("frame_id")); }},
  };
  return builders;
}

std::vector<std::string> BuiltMessages() {
  std::vector<std::string> names;
  for (const auto& entry : Builders()) names.push_back(entry.first);
  return names;
}

const char* JsonType(const cJSON* item) {
  if (cJSON_IsString(item)) return "string";
  if (cJSON_IsNumber(item)) return "number";
  if (cJSON_IsBool(item)) return "boolean";
  return "other";
}

TEST(ProtocolReference, ListsEveryMessageTheHostBuilds) {
  ASSERT_TRUE(Doc().read) << "cannot read " << QUILLENT_PROTOCOL_DOC;
  std::vector<std::string> documented;
  for (const Section* s : Doc().Group(kMessages)) documented.push_back(s->name);
  // The builders' names come out sorted, so the document's order is put aside here, unlike for
  // requests.
  std::sort(documented.begin(), documented.end());
  EXPECT_EQ(documented, BuiltMessages());
}

class MessageReference : public ::testing::TestWithParam<std::string> {};

TEST_P(MessageReference, TableExampleAndBuilderAgree) {
  const Section* section = nullptr;
  for (const Section* s : Doc().Group(kMessages))
    if (s->name == GetParam()) section = s;
  ASSERT_NE(section, nullptr) << GetParam() << " is not in the reference";
  ASSERT_TRUE(section->has_example) << "no example";
  cJSON* root = cJSON_Parse(section->example.c_str());
  ASSERT_NE(root, nullptr) << "the example is not JSON";
  std::vector<std::string> table, example;
  // Both lists hold entries such as "frame_id: number", so one comparison covers names, types and
  // order. The message tables must list the action too, because the example's members include it.
  for (const Row& row : section->rows) table.push_back(row.name + ": " + (row.cells.size() > 1 ? row.cells[1] : ""));
  for (const cJSON* item = root->child; item; item = item->next)
    example.push_back(std::string(item->string) + ": " + JsonType(item));
  EXPECT_EQ(table, example) << "the table and the example list other members, types or orders";
  Example values{root};
  EXPECT_EQ(values.Text("action"), GetParam());
  // The builder given the example's values writes exactly the example.
  EXPECT_EQ(Builders().at(GetParam())(values), section->example);
  cJSON_Delete(root);
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageReference, ::testing::ValuesIn(BuiltMessages()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ------------------------------------------------------------ framing

TEST(ProtocolReference, AnswersWithoutMemoryAreTheRequestTables) {
  std::map<std::string, std::string> documented, program;
  for (const auto& cells : Doc().all_rows) {
    // Picks the answer table out by its shape: two cells, the first starting with a `host_ name.
    // Rows of the request tables that have more columns do not match.
    if (cells.size() == 2 && cells[0].rfind("`host_", 0) == 0) documented[Backticked(cells[0])] = cells[1];
  }
  for (const std::string& action : ProgramActions()) {
    const RequestRoute* route = FindRequestRoute(action.c_str());
    // A null text means the request gets no answer and has no row. An empty text is an answer and
    // appears in the table as two quote characters.
    if (route && route->unanswered) program[action] = "\"" + std::string(route->unanswered) + "\"";
  }
  EXPECT_EQ(documented, program);
}

TEST(ProtocolReference, OutgoingLimitIsTheChannels) {
  std::string limit;
  for (const auto& cells : Doc().all_rows) {
    // If several rows carry the label, the last one counts. The cell must hold plain decimal
    // digits, since it is compared as text; a thousands separator or unit would fail.
    if (cells.size() > 1 && cells[0] == "largest message the host writes, in bytes") limit = cells[1];
  }
  ASSERT_FALSE(limit.empty()) << "no row \"largest message the host writes, in bytes\"";
  EXPECT_EQ(limit, std::to_string(NativeMessage::kMaxOutgoing));
}

TEST(ProtocolReference, KeptMemberLimitIsTheChannels) {
  std::string limit;
  for (const auto& cells : Doc().all_rows) {
    if (cells.size() > 1 && cells[0] == "longest member kept of a message read past, in bytes") limit = cells[1];
  }
  // Also catches a reworded label, which would otherwise leave an empty limit and a less clear
  // message.
  ASSERT_FALSE(limit.empty()) << "no row \"longest member kept of a message read past, in bytes\"";
  EXPECT_EQ(limit, std::to_string(NativeMessage::kKeptMember));
}

}  // namespace
