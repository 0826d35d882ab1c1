// WinINet with the program's hooks installed in this process: what the
// cookie calls report, the Set-Cookie capture of real responses from a
// loopback server, the request context and the connection limit.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <wininet.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iesettings/hook_export.h"
#include "network/cookie_report.h"
#include "network/module_address.h"
#include "network/wininet_hooks.h"
#include "tests/network/loopback_server.h"
#include "util/system_library.h"

namespace {

struct Report {
  std::wstring url;
  std::wstring values;
  bool http_only;
};

std::mutex g_lock;
std::vector<Report> g_reports;

void Record(const wchar_t* url, const wchar_t* values, bool http_only) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_reports.push_back({url, values, http_only});
}

std::vector<Report> TakeReports() {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<Report> out;
  out.swap(g_reports);
  return out;
}

class WinINetHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetCookieReporter(Record);
    InstallWinINetHooks();
    InstallWinINetHooks();  // a second call changes nothing
  }
  void SetUp() override { TakeReports(); }
};

TEST_F(WinINetHooks, AllElevenExportsArePatched) {
  HMODULE wininet = GetModuleHandleW(L"wininet.dll");
  ASSERT_TRUE(wininet);
  for (const char* name : {"InternetSetCookieA", "InternetSetCookieW", "InternetSetCookieExA", "InternetSetCookieExW",
                           "InternetSetStatusCallbackA", "HttpOpenRequestA", "HttpOpenRequestW", "InternetSetOptionA",
                           "InternetSetOptionW", "InternetOpenA", "InternetOpenW"}) {
    void* code = FollowForwardingStub(reinterpret_cast<void*>(GetProcAddress(wininet, name)));
    ASSERT_TRUE(code) << name;
    EXPECT_EQ(*static_cast<const uint8_t*>(code), 0xE9) << name << " starts with the jump to its replacement";
  }
}

TEST_F(WinINetHooks, SetCookieExWReportsTheTextAndTheHttpOnlyFlag) {
  const wchar_t url[] = L"http://cookies.test/path";
  InternetSetCookieExW(url, nullptr, L"plain=1; path=/", 0, 0);
  InternetSetCookieExW(url, nullptr, L"secret=2; path=/", INTERNET_COOKIE_HTTPONLY, 0);
  std::vector<Report> reports = TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].url, url);
  EXPECT_EQ(reports[0].values, L"plain=1; path=/");
  EXPECT_FALSE(reports[0].http_only);
  EXPECT_EQ(reports[1].values, L"secret=2; path=/");
  EXPECT_TRUE(reports[1].http_only);
}

TEST_F(WinINetHooks, EveryFormReportsOnceAndOnlyTheData) {
  InternetSetCookieW(L"http://cookies.test/", L"named", L"value=w");
  InternetSetCookieA("http://cookies.test/", nullptr, "a=1");
  InternetSetCookieExA("http://cookies.test/", nullptr, "caf\xC3\xA9=2", 0, 0);
  std::vector<Report> reports = TakeReports();
  ASSERT_EQ(reports.size(), 3u) << "an ANSI call that goes on to the wide one still reports once";
  EXPECT_EQ(reports[0].values, L"value=w");
  EXPECT_EQ(reports[1].values, L"a=1");
  EXPECT_EQ(reports[2].values, L"caf\u00e9=2") << "ANSI cookie texts are read as UTF-8";
}

TEST_F(WinINetHooks, MissingUrlOrDataReportsNothingButStillCallsTheSystem) {
  DWORD state = InternetSetCookieExW(nullptr, nullptr, L"x=1", 0, 0);
  EXPECT_EQ(state, static_cast<DWORD>(FALSE)) << "the system's own answer comes back";
  InternetSetCookieExW(L"http://cookies.test/", nullptr, nullptr, 0, 0);
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(WinINetHooks, ARejectedCookieIsReportedAndKeepsTheSystemsAnswer) {
  const wchar_t url[] = L"no-scheme-here";
  SetLastError(0);
  DWORD system_state = SystemInternetSetCookieExW()(url, nullptr, L"x=1", 0, 0);
  DWORD system_error = GetLastError();
  ASSERT_NE(system_error, 0u) << "the system names its reason";
  SetLastError(0);
  DWORD state = InternetSetCookieExW(url, nullptr, L"x=1", 0, 0);
  DWORD error = GetLastError();
  EXPECT_EQ(state, system_state);
  EXPECT_EQ(error, system_error) << "the report does not change the caller's last error";
  std::vector<Report> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].url, url);
}

// Wine's own Ex call refuses a cookie that names itself HttpOnly without
// the HTTP-only flag with COOKIE_STATE_REJECT, 5 (the test first makes sure
// of that): the plain setters answer FALSE for it, not the state number,
// and TRUE (1) for a cookie that was taken.
TEST_F(WinINetHooks, PlainSettersAnswerTrueOnlyForATakenCookie) {
  const wchar_t url[] = L"http://answers.test/";
  ASSERT_EQ(SystemInternetSetCookieExW()(url, nullptr, L"refused=1; HttpOnly", 0, 0), DWORD{COOKIE_STATE_REJECT})
      << "the refusal this test is built on";
  EXPECT_EQ(InternetSetCookieW(url, nullptr, L"refused=2; HttpOnly"), FALSE);
  EXPECT_EQ(InternetSetCookieA("http://answers.test/", nullptr, "refused=3; HttpOnly"), FALSE);
  EXPECT_EQ(InternetSetCookieW(url, nullptr, L"taken=1"), TRUE);
  EXPECT_EQ(InternetSetCookieA("http://answers.test/", nullptr, "taken=2"), TRUE);
  EXPECT_EQ(InternetSetCookieW(nullptr, nullptr, L"x=1"), FALSE) << "a failed call stays FALSE";
  // The Ex forms keep the state number.
  EXPECT_EQ(InternetSetCookieExW(url, nullptr, L"refused=4; HttpOnly", 0, 0), DWORD{COOKIE_STATE_REJECT});
  EXPECT_EQ(TakeReports().size(), 5u) << "refused cookies are reported all the same";
}

TEST_F(WinINetHooks, TheCookieIsStoredAsWithoutTheHook) {
  ASSERT_TRUE(InternetSetCookieW(L"http://stored.test/", nullptr, L"kept=yes"));
  wchar_t text[256];
  DWORD size = 256;
  ASSERT_TRUE(InternetGetCookieW(L"http://stored.test/", nullptr, text, &size));
  EXPECT_NE(std::wstring(text).find(L"kept=yes"), std::wstring::npos);
}

TEST_F(WinINetHooks, ConnectionLimitsAreFixedAtSix) {
  for (DWORD option : {DWORD{INTERNET_OPTION_MAX_CONNS_PER_SERVER}, DWORD{INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER}}) {
    DWORD ten = 10;
    ASSERT_TRUE(InternetSetOptionW(nullptr, option, &ten, sizeof(ten)));
    DWORD value = 0, size = sizeof(value);
    ASSERT_TRUE(InternetQueryOptionW(nullptr, option, &value, &size));
    EXPECT_EQ(value, 6u) << option;
    ten = 10;
    ASSERT_TRUE(InternetSetOptionA(nullptr, option, &ten, sizeof(ten)));
    ASSERT_TRUE(InternetQueryOptionA(nullptr, option, &value, &size));
    EXPECT_EQ(value, 6u) << option;
  }
}

HINTERNET OpenSession() {
  return InternetOpenW(L"quillent-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
}

DWORD_PTR ContextOf(HINTERNET handle) {
  DWORD_PTR context = 0;
  DWORD size = sizeof(context);
  if (!InternetQueryOptionW(handle, INTERNET_OPTION_CONTEXT_VALUE, &context, &size)) return 0;
  return context;
}

TEST_F(WinINetHooks, SessionsOpenedHereGetTheCookieCallback) {
  HINTERNET wide = OpenSession();
  HINTERNET ansi = InternetOpenA("quillent-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_TRUE(wide && ansi);
  for (HINTERNET session : {wide, ansi}) {
    // Setting a callback answers the one the handle had.
    EXPECT_EQ(InternetSetStatusCallbackW(session, nullptr), &CookieStatusCallback);
    InternetCloseHandle(session);
  }
}

TEST_F(WinINetHooks, RequestsWithoutAContextGetTheMarker) {
  HINTERNET session = OpenSession();
  ASSERT_TRUE(session);
  HINTERNET connect = InternetConnectW(session, L"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_TRUE(connect);
  HINTERNET unmarked = HttpOpenRequestW(connect, L"GET", L"/", nullptr, nullptr, nullptr, 0, 0);
  HINTERNET own = HttpOpenRequestW(connect, L"GET", L"/", nullptr, nullptr, nullptr, 0, 1234);
  HINTERNET ansi = HttpOpenRequestA(connect, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(unmarked && own && ansi);
  EXPECT_EQ(ContextOf(unmarked), REQUEST_CONTEXT_MARKER);
  EXPECT_EQ(ContextOf(own), 1234u);
  EXPECT_EQ(ContextOf(ansi), REQUEST_CONTEXT_MARKER);
  EXPECT_EQ(GetRequestUrl(unmarked), "http://127.0.0.1/");
  EXPECT_EQ(GetRequestUrl(connect), "") << "not a request handle";
  EXPECT_EQ(GetRequestUrl(session), "");
  for (HINTERNET h : {ansi, own, unmarked, connect, session}) InternetCloseHandle(h);
}

// A request's URL is decoded as the cookie texts are: UTF-8 where the
// bytes are valid UTF-8, else the ANSI code page (here 1252).
TEST_F(WinINetHooks, RequestUrlsOutsideAsciiKeepTheirCharacters) {
  HINTERNET session = OpenSession();
  ASSERT_TRUE(session);
  HINTERNET connect = InternetConnectW(session, L"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_TRUE(connect);
  struct Row {
    const char* path;
    const char* url;  // UTF-8
  };
  for (const Row& row : {Row{"/M\xC3\xBCller", "http://127.0.0.1/M\xC3\xBCller"},
                         Row{"/euro\xE2\x82\xAC", "http://127.0.0.1/euro\xE2\x82\xAC"},
                         Row{"/caf\xE9", "http://127.0.0.1/caf\xC3\xA9"}, Row{"/plain", "http://127.0.0.1/plain"}}) {
    HINTERNET request = HttpOpenRequestA(connect, "GET", row.path, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(request) << row.path;
    EXPECT_EQ(GetRequestUrl(request), row.url) << row.path;
    InternetCloseHandle(request);
  }
  InternetCloseHandle(connect);
  InternetCloseHandle(session);
}

// Sends one GET to the server through a session this program opened, so
// that the program's own status callback watches it.
bool Fetch(const LoopbackServer& server, const wchar_t* path, HINTERNET* request_out = nullptr) {
  HINTERNET session = OpenSession();
  if (!session) return false;
  HINTERNET connect = InternetConnectW(session, L"127.0.0.1", server.port(), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = connect ? HttpOpenRequestW(connect, L"GET", path, nullptr, nullptr, nullptr,
                                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                              : nullptr;
  bool ok = request && HttpSendRequestW(request, nullptr, 0, nullptr, 0);
  if (ok) {
    char body[64];
    DWORD read = 0;
    while (InternetReadFile(request, body, sizeof(body), &read) && read) {
    }
  }
  if (ok && request_out) {
    *request_out = request;
    return true;
  }
  if (request) InternetCloseHandle(request);
  if (connect) InternetCloseHandle(connect);
  InternetCloseHandle(session);
  return ok;
}

TEST_F(WinINetHooks, ResponseCookiesAreReportedInHeaderOrder) {
  LoopbackServer server(ResponseWithCookies({"one=1; path=/", "two=2; HttpOnly", "three=3; Max-Age=60"}));
  ASSERT_TRUE(server.ok());
  HINTERNET request = nullptr;
  ASSERT_TRUE(Fetch(server, L"/three", &request));
  std::vector<Report> reports = TakeReports();
  if (reports.empty()) {
    // Wine's WinINet stores response cookies without telling the status
    // callback (Windows sends INTERNET_STATUS_COOKIE_RECEIVED); give the
    // callback the notification Windows would have sent.
    CookieStatusCallback(request, REQUEST_CONTEXT_MARKER, INTERNET_STATUS_COOKIE_RECEIVED, nullptr, 0);
    reports = TakeReports();
  }
  InternetCloseHandle(request);
  ASSERT_EQ(reports.size(), 3u);
  const std::wstring url = server.Url(L"/three");
  EXPECT_EQ(reports[0].values, L"one=1; path=/");
  EXPECT_EQ(reports[1].values, L"two=2; HttpOnly");
  EXPECT_EQ(reports[2].values, L"three=3; Max-Age=60");
  for (const Report& r : reports) {
    EXPECT_EQ(r.url, url);
    EXPECT_FALSE(r.http_only) << "response headers are reported with the flag off";
  }
}

TEST_F(WinINetHooks, OverlongHeadersAreNeverReportedWhole) {
  // Wine's WinINet cuts a received header line to about 4 KB itself, so the
  // query succeeds with the cut text; Windows keeps the whole header and the
  // query fails, which ReadHeaders below shows.
  std::string big = "big=" + std::string(4996, 'x');
  LoopbackServer server(ResponseWithCookies({"first=1", big, "after=3"}));
  ASSERT_TRUE(server.ok());
  HINTERNET request = nullptr;
  ASSERT_TRUE(Fetch(server, L"/big", &request));
  TakeReports();
  CookieStatusCallback(request, REQUEST_CONTEXT_MARKER, INTERNET_STATUS_COOKIE_RECEIVED, nullptr, 0);
  std::vector<Report> reports = TakeReports();
  InternetCloseHandle(request);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].values, L"first=1");
  for (const Report& r : reports) EXPECT_LT(r.values.size(), 4096u);
}

// A response's Set-Cookie headers as Windows' HttpQueryInfoA hands them out.
std::vector<std::string> g_headers;
std::vector<DWORD> g_lengths_asked;

BOOL WINAPI WindowsLikeQuery(HINTERNET, DWORD what, LPVOID buffer, LPDWORD length, LPDWORD index) {
  g_lengths_asked.push_back(*length);
  if (what != HTTP_QUERY_SET_COOKIE || *index >= g_headers.size()) {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  const std::string& header = g_headers[*index];
  if (header.size() + 1 > *length) {
    *length = static_cast<DWORD>(header.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, header.c_str(), header.size() + 1);
  *length = static_cast<DWORD>(header.size());
  ++*index;
  return TRUE;
}

std::vector<std::wstring> g_read;

std::vector<std::wstring> ReadHeaders(const std::vector<std::string>& headers) {
  g_headers = headers;
  g_lengths_asked.clear();
  g_read.clear();
  ReadSetCookieHeaders(WindowsLikeQuery, nullptr, L"http://h/",
                       [](const wchar_t*, const wchar_t* header) { g_read.push_back(header); });
  return g_read;
}

TEST(ReadSetCookieHeaders, StopsAtTheFirstHeaderTooLongForTheBuffer) {
  std::string big = "big=" + std::string(4996, 'x');
  EXPECT_EQ(ReadHeaders({"first=1", big, "after=3"}), (std::vector<std::wstring>{L"first=1"}));
  // 4095 characters and the terminator fill the buffer exactly; one more
  // does not fit.
  std::string fits(4094, 'f');
  std::string too_long(4095, 'g');
  EXPECT_EQ(ReadHeaders({fits, "x=1"}).size(), 2u);
  EXPECT_EQ(ReadHeaders({too_long, "x=1"}).size(), 0u);
  for (DWORD asked : g_lengths_asked) EXPECT_EQ(asked, 4095u);
  EXPECT_EQ(ReadHeaders({"a=1", "b=2", "c=3"}), (std::vector<std::wstring>{L"a=1", L"b=2", L"c=3"}));
  EXPECT_TRUE(ReadHeaders({}).empty());
}

// A query that succeeds without moving its index on would hand out the same
// header for ever: it is reported once.
BOOL WINAPI StuckQuery(HINTERNET, DWORD, LPVOID buffer, LPDWORD length, LPDWORD) {
  static const char kHeader[] = "stuck=1";
  memcpy(buffer, kHeader, sizeof(kHeader));
  *length = sizeof(kHeader) - 1;
  return TRUE;
}

TEST(ReadSetCookieHeaders, AQueryThatDoesNotAdvanceGivesOneReport) {
  g_read.clear();
  ReadSetCookieHeaders(StuckQuery, nullptr, L"http://h/",
                       [](const wchar_t*, const wchar_t* header) { g_read.push_back(header); });
  EXPECT_EQ(g_read, (std::vector<std::wstring>{L"stuck=1"}));
}

// Header text is decoded like the ANSI setters' text: UTF-8 where it is
// valid, the ANSI code page (here 1252) otherwise.
TEST(ReadSetCookieHeaders, TextIsUtf8WhereValid) {
  EXPECT_EQ(ReadHeaders({"name=M\xC3\xBCller", "euro=\xE2\x82\xAC", "latin=caf\xE9", "plain=1"}),
            (std::vector<std::wstring>{L"name=M\u00fcller", L"euro=\u20ac", L"latin=caf\u00e9", L"plain=1"}));
}

TEST_F(WinINetHooks, ResponseCookiesOutsideAsciiKeepTheirCharacters) {
  LoopbackServer server(ResponseWithCookies({"name=M\xC3\xBCller; path=/"}));
  ASSERT_TRUE(server.ok());
  HINTERNET request = nullptr;
  ASSERT_TRUE(Fetch(server, L"/utf8", &request));
  TakeReports();
  // As above: Wine's WinINet does not notify the callback itself.
  CookieStatusCallback(request, REQUEST_CONTEXT_MARKER, INTERNET_STATUS_COOKIE_RECEIVED, nullptr, 0);
  std::vector<Report> reports = TakeReports();
  InternetCloseHandle(request);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].values, L"name=M\u00fcller; path=/");
  InternetSetCookieA("http://cookies.test/", nullptr, "name=M\xC3\xBCller");
  reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].values, L"name=M\u00fcller") << "the same cookie through the ANSI setter";
}

TEST_F(WinINetHooks, OtherNotificationsAndHandlesReportNothing) {
  LoopbackServer server(ResponseWithCookies({"one=1"}));
  HINTERNET request = nullptr;
  ASSERT_TRUE(Fetch(server, L"/other", &request));
  TakeReports();
  CookieStatusCallback(request, 1, INTERNET_STATUS_REQUEST_COMPLETE, nullptr, 0);
  CaptureSetCookieHeaders(nullptr);
  EXPECT_TRUE(TakeReports().empty());
  InternetCloseHandle(request);
}

// The engine registers its status callback from inside urlmon.dll. To make
// such a call here, a small thunk is written into unused space at the end of
// urlmon's code section (inside its image, where the return address of the
// hooked call then lies): it calls InternetSetStatusCallbackA with the
// caller's arguments and returns to the caller.
class UrlmonCaller {
 public:
  UrlmonCaller() {
    HMODULE urlmon = LoadSystemLibrary(L"urlmon.dll");
    HMODULE wininet = LoadSystemLibrary(L"wininet.dll");
    if (!urlmon || !wininet) return;
    target_ = reinterpret_cast<void*>(GetProcAddress(wininet, "InternetSetStatusCallbackA"));
    uint8_t* slack = Slack(urlmon, 32);
    if (!slack || !target_) return;
    uint8_t code[18];
    size_t n = 0;
    code[n++] = 0x58;  // pop eax: the caller's return address
    code[n++] = 0xA3;  // mov [return_cell_], eax
    Put(code, &n, &return_cell_);
    code[n++] = 0xFF;  // call [target_]: its return address is in urlmon
    code[n++] = 0x15;
    Put(code, &n, &target_);
    code[n++] = 0xFF;  // jmp [return_cell_]
    code[n++] = 0x25;
    Put(code, &n, &return_cell_);
    DWORD old = 0;
    if (!VirtualProtect(slack, sizeof(code), PAGE_EXECUTE_READWRITE, &old)) return;
    memcpy(slack, code, sizeof(code));
    VirtualProtect(slack, sizeof(code), old, &old);
    FlushInstructionCache(GetCurrentProcess(), slack, sizeof(code));
    thunk_ = reinterpret_cast<SetCallbackFn>(slack);
  }
  bool ok() const { return thunk_ != nullptr; }
  INTERNET_STATUS_CALLBACK Set(HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
    return thunk_(handle, callback);
  }

 private:
  using SetCallbackFn = INTERNET_STATUS_CALLBACK(WINAPI*)(HINTERNET, INTERNET_STATUS_CALLBACK);

  static void Put(uint8_t* code, size_t* n, const void* cell) {
    uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell));
    memcpy(code + *n, &address, 4);
    *n += 4;
  }
  // Zero-filled space between the end of an executable section's contents
  // and the end of its last page.
  static uint8_t* Slack(HMODULE module, size_t need) {
    uint8_t* base = reinterpret_cast<uint8_t*>(module);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const DWORD align = nt->OptionalHeader.SectionAlignment;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      if (!(section->Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
      DWORD used = (section->Misc.VirtualSize + 15) & ~15u;
      DWORD mapped = (section->Misc.VirtualSize + align - 1) & ~(align - 1);
      if (mapped >= used + need) return base + section->VirtualAddress + used;
    }
    return nullptr;
  }

  void* target_ = nullptr;
  void* return_cell_ = nullptr;
  SetCallbackFn thunk_ = nullptr;
};

struct Notification {
  HINTERNET handle;
  DWORD_PTR context;
  DWORD status;
  LPVOID info;
  DWORD length;
};
std::vector<Notification> g_engine_seen;

void CALLBACK EngineCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  g_engine_seen.push_back({handle, context, status, info, length});
}
void CALLBACK OtherEngineCallback(HINTERNET, DWORD_PTR, DWORD, LPVOID, DWORD) {}

INTERNET_STATUS_CALLBACK CallbackOf(HINTERNET handle) {
  INTERNET_STATUS_CALLBACK current = InternetSetStatusCallbackW(handle, nullptr);
  InternetSetStatusCallbackW(handle, current);
  return current;
}

TEST_F(WinINetHooks, TheEnginesCallbackIsWrappedAndMarkedRequestsAreKeptFromIt) {
  UrlmonCaller urlmon;
  if (!urlmon.ok()) GTEST_SKIP() << "no room in urlmon.dll's code section for the caller thunk";
  HINTERNET engine_session = InternetOpenW(L"engine", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_TRUE(engine_session);
  // Callers outside urlmon are left alone.
  InternetSetStatusCallbackA(engine_session, EngineCallback);
  EXPECT_EQ(CallbackOf(engine_session), &EngineCallback);

  urlmon.Set(engine_session, EngineCallback);
  EXPECT_EQ(CallbackOf(engine_session), &WrappedEngineCallback) << "urlmon's first callback is wrapped";
  urlmon.Set(engine_session, EngineCallback);
  EXPECT_EQ(CallbackOf(engine_session), &WrappedEngineCallback) << "and again when registered again";
  urlmon.Set(engine_session, OtherEngineCallback);
  EXPECT_EQ(CallbackOf(engine_session), &OtherEngineCallback) << "another callback goes through";
  urlmon.Set(engine_session, nullptr);
  EXPECT_EQ(CallbackOf(engine_session), nullptr);

  g_engine_seen.clear();
  int info = 7;
  WrappedEngineCallback(engine_session, 55, INTERNET_STATUS_REQUEST_COMPLETE, &info, sizeof(info));
  ASSERT_EQ(g_engine_seen.size(), 1u) << "notifications pass on unchanged";
  EXPECT_EQ(g_engine_seen[0].handle, engine_session);
  EXPECT_EQ(g_engine_seen[0].context, 55u);
  EXPECT_EQ(g_engine_seen[0].status, static_cast<DWORD>(INTERNET_STATUS_REQUEST_COMPLETE));
  EXPECT_EQ(g_engine_seen[0].info, &info);
  EXPECT_EQ(g_engine_seen[0].length, sizeof(info));
  WrappedEngineCallback(engine_session, REQUEST_CONTEXT_MARKER, INTERNET_STATUS_REQUEST_COMPLETE, &info, 4);
  EXPECT_EQ(g_engine_seen.size(), 1u) << "marked requests never reach the engine's callback";
  InternetCloseHandle(engine_session);

  // A response's cookies are reported, then the engine hears of them too.
  LoopbackServer server(ResponseWithCookies({"engine=1"}));
  HINTERNET request = nullptr;
  ASSERT_TRUE(Fetch(server, L"/engine", &request));
  TakeReports();
  WrappedEngineCallback(request, 9, INTERNET_STATUS_COOKIE_RECEIVED, nullptr, 0);
  std::vector<Report> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].values, L"engine=1");
  EXPECT_EQ(g_engine_seen.size(), 2u);
  InternetCloseHandle(request);
}

TEST(ModuleAddress, TellsWhichImageAnAddressIsIn) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  void* in_kernel32 = reinterpret_cast<void*>(GetProcAddress(kernel32, "GetTickCount"));
  EXPECT_TRUE(IsAddressInModule(L"kernel32.dll", in_kernel32));
  EXPECT_TRUE(IsAddressInModule(L"kernel32.dll", kernel32)) << "the base itself";
  EXPECT_FALSE(IsAddressInModule(L"wininet.dll", in_kernel32));
  EXPECT_FALSE(IsAddressInModule(L"no-such-module.dll", in_kernel32));
  EXPECT_FALSE(IsAddressInModule(L"kernel32.dll", nullptr));
  int local = 0;
  EXPECT_FALSE(IsAddressInModule(L"kernel32.dll", &local));
}

}  // namespace

namespace {

// The test server itself: a client that connects and sends nothing must not
// keep a test waiting for ever when its server goes.
TEST(LoopbackServerItself, AClientThatSendsNothingDoesNotHoldTheServer) {
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  auto server = std::make_unique<LoopbackServer>(ResponseWithCookies({}));
  ASSERT_TRUE(server->ok());
  SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server->port());
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const DWORD start = ::GetTickCount();
  while (server->accepted() == 0 && ::GetTickCount() - start < 10000) ::Sleep(10);
  ASSERT_EQ(server->accepted(), 1) << "the server did not take the connection within 10 s";

  std::atomic<bool> gone{false};
  std::thread ender([&] {
    server.reset();
    gone = true;
  });
  // Well below the server's own receive limit: the destruction itself must
  // let the client go.
  const DWORD waited = ::GetTickCount();
  while (!gone && ::GetTickCount() - waited < 3000) ::Sleep(10);
  const bool ended = gone;
  ::closesocket(client);  // lets an old server's receive end, so the thread can be joined
  ender.join();
  ::WSACleanup();
  EXPECT_TRUE(ended) << "the server's destruction waited for a client that sent nothing";
}

}  // namespace
