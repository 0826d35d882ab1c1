// The IE developer tools and Internet Options through the real executable,
// with stand-ins in the tools prefix: the tools' class, the system's
// F12\F12AppFrame.dll and rundll32.exe, and an engine whose version the test
// chooses (a version resource in place of the system folder's mshtml.dll).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "devtools/dev_tools_site.h"
#include "tests/devtools/system_files.h"
#include "tests/fakes/devtools/fake_records.h"
#include "tests/iehost/fake_host.h"

namespace {

// Whether this class is registered decides what F12 does: with it the host makes the tools itself,
// without it a second copy of the program calls AttachTools. SetUp removes it, and the tests that
// want it register it again.
const wchar_t kToolsClass[] = L"{1A6FE369-F28C-4AD9-A3E6-2BCB50807CF1}";

// Any major version other than 10 and 11 gets the IE 8 file.
std::wstring EngineVersionFile(int major) {
  switch (major) {
    case 11: return WinePath(QUILLENT_IE11_DLL);
    case 10: return WinePath(QUILLENT_IE10_DLL);
    default: return WinePath(QUILLENT_IE8_DLL);
  }
}

// A start past the end gives an empty list, so a log that is too short shows up as a failed
// comparison and not as an invalid iterator. With nine records, Tail(all, 6) gives the last three.
std::vector<std::string> Tail(const std::vector<std::string>& all, size_t from) {
  return from < all.size() ? std::vector<std::string>(all.begin() + from, all.end())
                           : std::vector<std::string>();
}

// SetUp clears the logs before a host starts, so the record counts in each test begin at zero.
class DevTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRecords(FAKE_DEVTOOLS_LOG);
    ClearRecords(FAKE_ATTACHTOOLS_LOG);
    ClassRegistration::Remove(kToolsClass);
  }

  // The order matters: the engine file must be in place before the host starts, and frame 1 must
  // exist before its windows can be asked for. The assertions here return only from this helper,
  // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well. With server_window_too false,
  // server_window stays 0.
  void Open(int ie_major, bool server_window_too = true) {
    engine_.reset(new EngineOfVersion(EngineVersionFile(ie_major)));
    ASSERT_TRUE(engine_->ok()) << "mshtml.dll of version " << ie_major << " in place";
    ASSERT_TRUE(h.Start());
    ASSERT_EQ(h.Create(), 1);
    std::string window = h.fake.Command({"window", "1"});
    // The handle follows a three-character "ok" and tab, in hexadecimal. Text that is no number
    // parses as 0, which the IsWindow check then rejects.
    control = reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(window.c_str() + 3, nullptr, 16)));
    ASSERT_TRUE(::IsWindow(control));
    if (!server_window_too) return;
    std::string server = h.fake.Command({"ie_server", "1"});
    // Checked before parsing, since strtoul would turn an error text into some number without
    // complaint.
    ASSERT_EQ(server.substr(0, 3), "ok\t") << server;
    server_window = static_cast<UINT_PTR>(strtoul(server.c_str() + 3, nullptr, 16));
  }

  // An F12 key press in the page, through the host's message loop.
  void PressF12() {
    ::PostMessageW(control, WM_KEYDOWN, VK_F12, 0x00580001);
    ::PostMessageW(control, WM_KEYUP, VK_F12, 0xC0580001);
  }

  // Declared before h and so destroyed after it: the engine file stays in place until the host
  // object is gone.
  std::unique_ptr<EngineOfVersion> engine_;
  FakeHost h;
  HWND control = nullptr;
  UINT_PTR server_window = 0;
};

// Pairs an engine version with the interface the tools must be created for.
struct Generation {
  int ie_major;
  const char* iid;
};

// DevTools is already a Test, so the parameter comes in through WithParamInterface; TestWithParam
// would bring in a second Test base.
class DevToolsGenerations : public DevTools, public ::testing::WithParamInterface<Generation> {};

// The log only grows during the test, so each wait names a running total: 6 records after the
// first key press, 3 more for the second make 9, and 2 for the close make 11. Tail skips the
// records that were checked before.
TEST_P(DevToolsGenerations, OneSiteAndOneToolsObjectPerFrameClosedWithIt) {
  // Registered before Open, so the class is there when the host starts, and kept until the frames
  // are closed.
  ClassRegistration tools(kToolsClass, WinePath(QUILLENT_FAKE_DEVTOOLS_DLL));
  ASSERT_NO_FATAL_FAILURE(Open(GetParam().ie_major));
  // A second frame keeps the process alive when the first closes.
  CreateRequest other;
  other.session_id = 8;
  ASSERT_EQ(h.Create(other), 2);

  PressF12();
  ASSERT_TRUE(WaitForRecords(FAKE_DEVTOOLS_LOG, 6)) << "the first F12 made and showed the tools";
  std::string folder = Narrow(WinePath(QUILLENT_FAKE_DEVTOOLS_DIR).c_str());
  std::vector<std::string> first = ReadRecords(FAKE_DEVTOOLS_LOG);
  // The order is part of the check: the tools are created, then get the site, and have read the
  // browser and its page through it before they are shown.
  EXPECT_EQ(first, (std::vector<std::string>{
                       std::string("create\t") + GetParam().iid + "\t" + folder, "m1",
                       "browser\t0\thttp://example.test/start", "m7\t0", "m2\t1", "m9"}))
      << "made in the server's own folder for this engine's interface, given the site, shown";

  PressF12();
  ASSERT_TRUE(WaitForRecords(FAKE_DEVTOOLS_LOG, 9)) << "the second F12 showed them again";
  // Three records and no new "create" or "m1" mean that the frame kept its tools object and its
  // site.
  EXPECT_EQ(Tail(ReadRecords(FAKE_DEVTOOLS_LOG), 6), (std::vector<std::string>{"m7\t0", "m2\t1", "m9"}))
      << "the same tools object, no second site";

  h.Send("{\"action\":\"host_close\",\"frame_id\":1,\"session_id\":3}");
  h.Sync();
  ASSERT_TRUE(WaitForRecords(FAKE_DEVTOOLS_LOG, 11)) << "closing the frame closed the tools";
  EXPECT_EQ(Tail(ReadRecords(FAKE_DEVTOOLS_LOG), 9), (std::vector<std::string>{"m4", "released"}));
  EXPECT_TRUE(h.fake.WaitForRecord(1, "released", 10000)) << "the site let the browser go";
  ASSERT_TRUE(h.CloseAll({2}));
}

INSTANTIATE_TEST_SUITE_P(Engines, DevToolsGenerations,
                         ::testing::Values(Generation{11, "{181E3828-FE6E-4602-A327-786A76FDFB3A}"},
                                           Generation{10, "{059055DF-6BB0-402A-BA48-58BFA343719C}"}));

TEST_F(DevTools, ToolsThatRefuseTheSiteShowNothingAndAreShownWithoutItNextTime) {
  ClassRegistration tools(kToolsClass, WinePath(QUILLENT_FAKE_DEVTOOLS_DLL));
  ::SetEnvironmentVariableW(L"QUILLENT_FAKE_DEVTOOLS_FAIL_SITE", L"1");  // inherited by the host
  // The host takes its environment when Open starts it, so the variable is needed only around this
  // call. Clearing it afterwards keeps it from the hosts of later tests.
  ASSERT_NO_FATAL_FAILURE(Open(11));
  ::SetEnvironmentVariableW(L"QUILLENT_FAKE_DEVTOOLS_FAIL_SITE", nullptr);
  PressF12();
  ASSERT_TRUE(WaitForRecords(FAKE_DEVTOOLS_LOG, 3));
  h.fake.Command({"sleep", "300"});  // anything that would follow has run by now
  std::vector<std::string> first = ReadRecords(FAKE_DEVTOOLS_LOG);
  ASSERT_EQ(first.size(), 3u) << "nothing shown after method 1 failed";
  EXPECT_EQ(first[1], "m1");
  PressF12();
  ASSERT_TRUE(WaitForRecords(FAKE_DEVTOOLS_LOG, 6));
  // No second "create" and no second "m1": the object that refused the site is kept, and the next
  // key press goes straight to showing it.
  EXPECT_EQ(Tail(ReadRecords(FAKE_DEVTOOLS_LOG), 3), (std::vector<std::string>{"m7\t0", "m2\t1", "m9"}));
  ASSERT_TRUE(h.CloseAll({1}));
}

TEST_F(DevTools, WithoutTheToolsClassADevtoolsCopyAttachesFromOutside) {
  // No ClassRegistration here: SetUp removed the tools' class, which leads the host to the F12
  // library placed at this path.
  PlacedFile f12(SystemPath(L"F12\\F12AppFrame.dll"), WinePath(QUILLENT_FAKE_F12APPFRAME_DLL));
  ASSERT_TRUE(f12.ok());
  ASSERT_NO_FATAL_FAILURE(Open(11));
  PressF12();
  ASSERT_TRUE(WaitForRecords(FAKE_ATTACHTOOLS_LOG, 1)) << "a devtools-mode copy called AttachTools";
  std::vector<std::string> records = ReadRecords(FAKE_ATTACHTOOLS_LOG);
  // 64 characters are enough: with two ten-digit numbers the switches take 37 and the terminator.
  char expected_arg[64], expected_switches[64];
  // The window is written in hexadecimal for AttachTools but in decimal on the command line.
  // Window 500 is "1f4" here and "/h:500" in the switches.
  snprintf(expected_arg, sizeof(expected_arg), "%lu %lx", static_cast<unsigned long>(h.host.pid()),
           static_cast<unsigned long>(server_window));
  snprintf(expected_switches, sizeof(expected_switches), "/devtools /p:%lu /h:%lu",
           static_cast<unsigned long>(h.host.pid()), static_cast<unsigned long>(server_window));
  ASSERT_EQ(records.size(), 1u);
  // A record is a line of tab-separated fields. The first is the text AttachTools was given, the
  // last the show command, and the command line stands between them.
  EXPECT_EQ(records[0].substr(0, records[0].find('\t')), expected_arg);
  EXPECT_NE(records[0].find(expected_switches), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("quillent.exe"), std::string::npos) << "the program started itself";
  EXPECT_EQ(records[0].substr(records[0].rfind('\t') + 1), "0") << "show command 0";
  ASSERT_TRUE(h.CloseAll({1}));
}

TEST_F(DevTools, WithoutTheEnginesServerWindowTheCopyIsToldWindowZero) {
  PlacedFile f12(SystemPath(L"F12\\F12AppFrame.dll"), WinePath(QUILLENT_FAKE_F12APPFRAME_DLL));
  ASSERT_TRUE(f12.ok());
  // Passing false leaves out the ie_server command. Zero reads the same in decimal and
  // hexadecimal, so both forms below end in 0.
  ASSERT_NO_FATAL_FAILURE(Open(11, false));
  PressF12();
  ASSERT_TRUE(WaitForRecords(FAKE_ATTACHTOOLS_LOG, 1)) << "a devtools-mode copy called AttachTools";
  std::string record = ReadRecords(FAKE_ATTACHTOOLS_LOG)[0];
  std::string pid = std::to_string(h.host.pid());
  EXPECT_EQ(record.substr(0, record.find('\t')), pid + " 0");
  EXPECT_NE(record.find("/devtools /p:" + pid + " /h:0"), std::string::npos) << record;
  ASSERT_TRUE(h.CloseAll({1}));
}

// The devtools run mode on its own: what reaches AttachTools, by command line.
struct ModeCase {
  const wchar_t* args;
  const char* attach_text;  // null: AttachTools is not called
};

class DevtoolsMode : public DevTools, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DevtoolsMode, PassesProcessAndWindowToAttachTools) {
  PlacedFile f12(SystemPath(L"F12\\F12AppFrame.dll"), WinePath(QUILLENT_FAKE_F12APPFRAME_DLL));
  ASSERT_TRUE(f12.ok());
  // A process of its own, apart from the fixture's h: this mode is tested without a frame or a
  // chosen engine.
  HostProcess copy;
  ASSERT_TRUE(copy.Start(QuillentExePath(), GetParam().args));
  // The last command line does not select the devtools mode, and a copy running as the ordinary
  // host would go on waiting for requests while its input is open.
  copy.CloseInput();
  DWORD code = 0;
  ASSERT_TRUE(copy.Wait(30000, &code)) << "the mode ends";
  EXPECT_EQ(code, 1u);
  // Read without waiting, since the copy has ended and can log nothing more.
  std::vector<std::string> records = ReadRecords(FAKE_ATTACHTOOLS_LOG);
  if (!GetParam().attach_text) {
    // records[0] is evaluated only when the expectation fails, and then the list has at least one
    // element.
    EXPECT_TRUE(records.empty()) << records[0];
    return;
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(0, records[0].find('\t')), GetParam().attach_text);
}

// The window is given in decimal and arrives in hexadecimal: 500 becomes 1f4 and 3456 becomes d80.
// The second case shows that the switches are matched without regard to case, the third that
// /devtools after an extension origin does not start the mode.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, DevtoolsMode,
    ::testing::Values(ModeCase{L"/devtools /p:812 /h:500", "812 1f4"},
                      ModeCase{L"/DEVTOOLS /P:12 /H:3456", "12 d80"},
                      ModeCase{L"chrome-extension://abc/ /devtools /p:1 /h:2", nullptr}));

// What stands at "F12\F12AppFrame.dll": nothing, or a library without the
// "AttachTools" export. The mode ends with its usual code, never a fault.
struct MissingToolsCase {
  const char* name;
  const char* library;  // null: no file
};

void PrintTo(const MissingToolsCase& c, std::ostream* out) { *out << c.name; }

class DevtoolsModeWithoutTools : public DevTools, public ::testing::WithParamInterface<MissingToolsCase> {};

TEST_P(DevtoolsModeWithoutTools, EndsWithoutAMessageOrAFault) {
  PlacedFile f12(SystemPath(L"F12\\F12AppFrame.dll"),
                 GetParam().library ? WinePath(GetParam().library) : std::wstring());
  ASSERT_TRUE(f12.ok());
  HostProcess copy;
  // The input is left open here, unlike in the test above, so the mode has to end by itself.
  ASSERT_TRUE(copy.Start(QuillentExePath(), L"/devtools /p:812 /h:500"));
  DWORD code = 0;
  // A message box would keep the process alive until this wait runs out.
  ASSERT_TRUE(copy.Wait(30000, &code)) << "ended without waiting for anyone";
  // Shown in hexadecimal because a fault's exit code is an exception code, such as 0xc0000005 for
  // an access violation.
  EXPECT_EQ(code, 1u) << "ended with 0x" << std::hex << code;
  EXPECT_TRUE(ReadRecords(FAKE_ATTACHTOOLS_LOG).empty());
}

INSTANTIATE_TEST_SUITE_P(Libraries, DevtoolsModeWithoutTools,
                         ::testing::Values(MissingToolsCase{"NoF12AppFrame", nullptr},
                                           MissingToolsCase{"NoAttachToolsExport", QUILLENT_IE11_DLL}),
                         [](const ::testing::TestParamInfo<MissingToolsCase>& info) { return info.param.name; });

// Ends the process with the exception code as its exit code, after writing it to stderr, so the
// test run shows which fault it was.
LONG WINAPI EndOnFault(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "fault 0x%lx in the site\n", static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
  ::TerminateProcess(::GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  // Not reached, as TerminateProcess on the current process does not return; the signature needs a
  // value.
  return EXCEPTION_EXECUTE_HANDLER;
}

// A site the tools ask for a browser it does not hold: a failure, and no
// pointer to a browser.
TEST(DevToolsSite, WithoutABrowserGetBrowserFails) {
  // A fault ends this program at once (under Wine the debugger would hold
  // it until the test's time runs out).
  ::SetUnhandledExceptionFilter(EndOnFault);
  IEDevToolsSite* site = IEDevToolsSiteImpl::Create(nullptr);
  ASSERT_TRUE(site);
  // Starts as a non-null value that points to nothing usable, so a GetBrowser that fails without
  // clearing its output is noticed.
  IUnknown* browser = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(site->GetBrowser(&browser), E_FAIL);
  EXPECT_EQ(browser, nullptr);
  EXPECT_EQ(site->GetBrowser(nullptr), E_POINTER);
  site->Release();
  ::SetUnhandledExceptionFilter(nullptr);
}

class InternetOptions : public ::testing::Test {
 protected:
  void SetUp() override { ClearRecords(FAKE_RUNDLL32_LOG); }
  // Joins the reply's session and result into one string, so a single comparison covers both:
  // session 4 with result -1 gives "4 -1".
  std::string Ask(FakeHost* h) {
    h->Send(R"({"action":"host_ie_options","session_id":4})");
    std::string reply = h->NextAction("client_common_response");
    return Member(reply, "session_id") + " " + Member(reply, "ret");
  }
};

TEST_F(InternetOptions, StartsTheControlPanelThroughRundll32AndAnswersMinusOne) {
  PlacedFile rundll32(SystemPath(L"rundll32.exe"), WinePath(QUILLENT_STAND_IN_RUNDLL32));
  ASSERT_TRUE(rundll32.ok());
  DllOverride native(L"", L"rundll32.exe");  // or Wine starts its own
  FakeHost h;
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(Ask(&h), "4 -1");
  // The reply does not show that the started program has already written its record, so the log is
  // waited for.
  ASSERT_TRUE(WaitForRecords(FAKE_RUNDLL32_LOG, 1)) << "rundll32 was started";
  std::vector<std::string> records = ReadRecords(FAKE_RUNDLL32_LOG);
  ASSERT_EQ(records.size(), 1u);
  // The record holds the whole command line with the program's path in quotes, then a tab and the
  // show command, which is 10 for SW_SHOWDEFAULT.
  std::string expected = "\"" + Narrow(SystemPath(L"rundll32.exe").c_str()) +
                         "\" shell32.dll,Control_RunDLL inetcpl.cpl,,0\t" + std::to_string(SW_SHOWDEFAULT);
  EXPECT_EQ(records[0], expected);
  h.host.CloseInput();
  EXPECT_TRUE(h.host.Wait(20000, nullptr));
}

TEST_F(InternetOptions, WithoutRundll32StillAnswersMinusOne) {
  PlacedFile none(SystemPath(L"rundll32.exe"), L"");
  FakeHost h;
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(Ask(&h), "4 -1");
  h.host.CloseInput();
  EXPECT_TRUE(h.host.Wait(20000, nullptr));
  // Checked after the host has ended, when it can no longer start anything.
  EXPECT_TRUE(ReadRecords(FAKE_RUNDLL32_LOG).empty());
}

}  // namespace
